/*
 * Turns linear addresses into host pointers and keeps account of DOS blocks and extended memory.
 * mem_find looks below 1 MiB in the windows first and then in the conventional array, and above it
 * in the device regions. DOS blocks lie in that same array, recorded by start segment, while
 * extended memory is only a size set against the growth of the process heap.
 */
#include "machine/memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>

namespace {

// DOS memory: the free paragraphs between the program's low memory and the VGA window.
constexpr uint32_t DOS_FIRST_SEGMENT = 0x1000;
constexpr uint32_t DOS_END_SEGMENT = 0xA000;

// Takes the last entry that starts at or below linear and requires the whole range to end inside
// it. With an entry at 0xA0000 of 0x10000 bytes, two bytes at 0xAFFFF reach offset 0x10001 and
// give null.
uint8_t* find_in(const std::map<uint32_t, mem_region_t>& map, uint64_t linear, uint64_t size) {
    auto it = map.upper_bound(uint32_t(linear));
    if (it == map.begin()) return nullptr;
    --it;
    uint64_t offset = linear - it->first;
    if (offset + size > it->second.size) return nullptr;
    return it->second.host + offset;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_SANITIZER_HEAP 1
#endif
#endif

#ifdef VELMORA_SANITIZER_HEAP
// The sanitizer runtime's allocator replaces malloc's arenas; it counts its own bytes.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
static uint64_t heap_in_use() { return __sanitizer_get_current_allocated_bytes(); }
#else
// Bytes handed out by malloc, from the arenas and as separate mappings.
static uint64_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
}
#endif

void mem_reset(memory_t* mem) {
    std::fill(mem->conventional.begin(), mem->conventional.end(), 0);
    mem->regions.clear();
    mem->windows.clear();
    mem->dos_blocks.clear();
}

uint8_t* mem_conventional(memory_t* mem) { return mem->conventional.data(); }

void mem_add_region(memory_t* mem, uint32_t physical, uint32_t size, uint8_t* host) {
    mem->regions[physical] = {size, host};
}

void mem_remove_region(memory_t* mem, uint32_t physical) { mem->regions.erase(physical); }

void mem_set_window(memory_t* mem, uint32_t linear, uint32_t size, uint8_t* host) {
    if (host)
        mem->windows[linear] = {size, host};
    else
        mem->windows.erase(linear);
}

uint8_t* mem_find(memory_t* mem, uint32_t linear, uint32_t size) {
    // Summed in 64 bits, so a range near 4 GiB cannot wrap round and pass for conventional memory.
    uint64_t end = uint64_t(linear) + size;
    if (end <= MEM_CONVENTIONAL_SIZE) {
        if (uint8_t* w = find_in(mem->windows, linear, size)) return w;
        // A range that only partly overlaps a window is not plain memory.
        for (const auto& [base, win] : mem->windows)
            if (linear < uint64_t(base) + win.size && end > base) return nullptr;
        return mem->conventional.data() + linear;
    }
    return find_in(mem->regions, linear, size);
}

uint16_t mem_dos_alloc(memory_t* mem, uint32_t paragraphs, uint32_t* largest) {
    // First fit over the gaps between blocks in use, the last gap ending at the window.
    uint32_t at = DOS_FIRST_SEGMENT;
    uint32_t best = 0;
    auto next = mem->dos_blocks.begin();
    while (true) {
        uint32_t gap_end = next == mem->dos_blocks.end() ? DOS_END_SEGMENT : next->first;
        uint32_t gap = gap_end - at;
        // A request for 0 paragraphs never fits, so it walks every gap and only reports the
        // largest. The map is ordered by segment, which is what makes the gaps come in address
        // order.
        if (paragraphs > 0 && gap >= paragraphs) {
            mem->dos_blocks[uint16_t(at)] = paragraphs;
            std::memset(mem->conventional.data() + at * 16, 0, paragraphs * 16);
            return uint16_t(at);
        }
        best = std::max(best, gap);
        if (next == mem->dos_blocks.end()) break;
        at = next->first + next->second;
        ++next;
    }
    if (largest) *largest = best;
    return 0;
}

// Only the exact start segment of a block in use frees it; an address inside a block, or a second
// free, returns false.
bool mem_dos_free(memory_t* mem, uint16_t segment) { return mem->dos_blocks.erase(segment) == 1; }

void mem_set_extended(memory_t* mem, uint32_t bytes) {
    mem->extended_size = bytes;
    mem->heap_at_start = heap_in_use();
}

uint32_t mem_extended_size(const memory_t* mem) { return mem->extended_size; }

uint32_t mem_extended_free(const memory_t* mem) {
    uint64_t now = heap_in_use();
    // A heap smaller than at the start counts as no use rather than wrapping to a huge number, and
    // growth beyond the size reports 0 free.
    uint64_t used = now > mem->heap_at_start ? now - mem->heap_at_start : 0;
    return used >= mem->extended_size ? 0 : uint32_t(mem->extended_size - used);
}
