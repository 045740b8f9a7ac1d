#include "machine/memory.h"

#include "platform/platform.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

std::vector<uint8_t> conventional(MEM_CONVENTIONAL_SIZE);

struct region_t {
    uint32_t size;
    uint8_t* host;
};
std::map<uint32_t, region_t> regions;  // by physical (= linear) address
std::map<uint32_t, region_t> windows;  // inside conventional memory

// DOS memory: the free paragraphs between the program's low memory and the VGA window.
constexpr uint32_t DOS_FIRST_SEGMENT = 0x1000;
constexpr uint32_t DOS_END_SEGMENT = 0xA000;
std::map<uint16_t, uint32_t> dos_blocks;  // segment -> paragraphs, in use

}  // namespace

void mem_reset() {
    std::fill(conventional.begin(), conventional.end(), 0);
    regions.clear();
    windows.clear();
    dos_blocks.clear();
}

uint8_t* mem_conventional() { return conventional.data(); }

void mem_add_region(uint32_t physical, uint32_t size, uint8_t* host) { regions[physical] = {size, host}; }

void mem_remove_region(uint32_t physical) { regions.erase(physical); }

void mem_set_window(uint32_t linear, uint32_t size, uint8_t* host) {
    if (host)
        windows[linear] = {size, host};
    else
        windows.erase(linear);
}

static void* find_in(const std::map<uint32_t, region_t>& map, uint64_t linear, uint64_t size) {
    auto it = map.upper_bound(uint32_t(linear));
    if (it == map.begin()) return nullptr;
    --it;
    uint64_t offset = linear - it->first;
    if (offset + size > it->second.size) return nullptr;
    return it->second.host + offset;
}

void* mem_linear(uint32_t linear, uint32_t size) {
    uint64_t end = uint64_t(linear) + size;
    if (end <= MEM_CONVENTIONAL_SIZE) {
        if (void* w = find_in(windows, linear, size)) return w;
        // A range that only partly overlaps a window is not plain memory.
        for (const auto& [base, win] : windows)
            if (linear < uint64_t(base) + win.size && end > base) return nullptr;
        return conventional.data() + linear;
    }
    return find_in(regions, linear, size);
}

uint16_t mem_dos_alloc(uint32_t paragraphs, uint32_t* largest) {
    // First fit over the gaps between blocks in use, the last gap ending at the window.
    uint32_t at = DOS_FIRST_SEGMENT;
    uint32_t best = 0;
    auto next = dos_blocks.begin();
    while (true) {
        uint32_t gap_end = next == dos_blocks.end() ? DOS_END_SEGMENT : next->first;
        uint32_t gap = gap_end - at;
        if (paragraphs > 0 && gap >= paragraphs) {
            dos_blocks[uint16_t(at)] = paragraphs;
            std::memset(conventional.data() + at * 16, 0, paragraphs * 16);
            return uint16_t(at);
        }
        best = std::max(best, gap);
        if (next == dos_blocks.end()) break;
        at = next->first + next->second;
        ++next;
    }
    if (largest) *largest = best;
    return 0;
}

bool mem_dos_free(uint16_t segment) { return dos_blocks.erase(segment) == 1; }

uint32_t mem_dos_free_paragraphs() {
    uint32_t used = 0;
    for (const auto& [segment, length] : dos_blocks) used += length;
    return DOS_END_SEGMENT - DOS_FIRST_SEGMENT - used;
}
