// Memory of the virtual PC: conventional memory as one 1 MiB array addressed by linear
// address, device-owned regions (frame buffers) at their physical addresses, and the DOS
// memory that DPMI 0100h hands out.
#pragma once

#include <cstdint>

constexpr uint32_t MEM_CONVENTIONAL_SIZE = 0x100000;

// Clears conventional memory and the DOS allocator, removes every device region.
void mem_reset();
uint8_t* mem_conventional();

// A device region: `size` bytes of host memory seen at physical address `physical`
// (e.g. a linear frame buffer). DPMI 0800h maps it; mem_linear reaches it.
void mem_add_region(uint32_t physical, uint32_t size, uint8_t* host);
void mem_remove_region(uint32_t physical);
// Replaces part of conventional memory with device memory (a bank window); null restores.
void mem_set_window(uint32_t linear, uint32_t size, uint8_t* host);

// DOS memory in paragraphs: returns the segment, or 0 when it does not fit (then
// *largest gets the largest free block in paragraphs).
uint16_t mem_dos_alloc(uint32_t paragraphs, uint32_t* largest);
bool mem_dos_free(uint16_t segment);
uint32_t mem_dos_free_paragraphs();
