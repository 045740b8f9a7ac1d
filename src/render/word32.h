// Unaligned 32-bit access for the pixel kernels: four 8-bit pixels per word, leftmost in the
// lowest byte. memcpy compiles to a single load or store.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
