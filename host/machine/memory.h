// Memory of the virtual PC: conventional memory as one 1 MiB array addressed by linear
// address, device-owned regions (frame buffers) at their physical addresses, windows of
// device memory in place of part of conventional memory, the DOS memory that DPMI 0100h
// and INT 21h hand out, and the extended memory DPMI 0500h reports.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

constexpr uint32_t MEM_CONVENTIONAL_SIZE = 0x100000;

struct mem_region_t {
    uint32_t size;
    uint8_t* host;
};

struct memory_t {
    std::vector<uint8_t> conventional = std::vector<uint8_t>(MEM_CONVENTIONAL_SIZE);
    std::map<uint32_t, mem_region_t> regions;  // by physical (= linear) address
    std::map<uint32_t, mem_region_t> windows;  // inside conventional memory
    std::map<uint16_t, uint32_t> dos_blocks;   // DOS memory in use: segment -> paragraphs
    uint32_t extended_size = 0;                // bytes above the first MiB
    uint64_t heap_at_start = 0;                // the process heap when the size was set
};

// Clears conventional memory and the DOS allocator, removes every region and window.
void mem_reset(memory_t* mem);
uint8_t* mem_conventional(memory_t* mem);

// A device region: `size` bytes of host memory seen at physical address `physical`
// (e.g. a linear frame buffer). DPMI 0800h maps it; mem_find reaches it.
void mem_add_region(memory_t* mem, uint32_t physical, uint32_t size, uint8_t* host);
void mem_remove_region(memory_t* mem, uint32_t physical);
// Replaces part of conventional memory with device memory (a bank window); null restores.
void mem_set_window(memory_t* mem, uint32_t linear, uint32_t size, uint8_t* host);
// `size` bytes at a linear address, or null when the range is not one piece of memory
// (the platform's mem_linear).
uint8_t* mem_find(memory_t* mem, uint32_t linear, uint32_t size);

// DOS memory in paragraphs: returns the segment, or 0 when it does not fit (then
// *largest gets the largest free block in paragraphs).
uint16_t mem_dos_alloc(memory_t* mem, uint32_t paragraphs, uint32_t* largest);
bool mem_dos_free(memory_t* mem, uint16_t segment);

// Extended memory, the RAM above the first MiB. The DOS extender's heap is the host
// process's heap, so what the process holds on it beyond what it held when the size was
// set counts as used. machine_init sets the size from the host options.
void mem_set_extended(memory_t* mem, uint32_t bytes);
uint32_t mem_extended_size(const memory_t* mem);
// The largest block the extender could hand out now: the size less the heap's growth.
uint32_t mem_extended_free(const memory_t* mem);
