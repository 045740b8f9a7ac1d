// Pixel formulas and word access shared by the 1x kernels (convert.cpp) and the 2x kernels
// (conv2x.cpp). The "MMX" kernels are written with SSE2, which every x86-64 processor has;
// they give exactly the integer kernels' results (grey excepted, by its own weighting).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace __pxm_conv {

// Unaligned word access: surfaces and frame buffers give no alignment promise.
inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint64_t ld64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void st64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline __m128i ld128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void st128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i ld64v(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void st64v(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// ARGB8888 channel conversions: plain truncation.
inline uint32_t to565(uint32_t p) {
    return ((p >> 3) & 0x1F) | ((p & 0xFC00) >> 5) | ((p & 0xF80000) >> 8);
}
inline uint32_t to555(uint32_t p) {
    return ((p >> 3) & 0x1F) | ((p & 0xF800) >> 6) | ((p & 0xF80000) >> 9);
}
inline uint32_t toabgr(uint32_t p) {
    return (p & 0xFF00FF00) | (((p >> 16) | (p << 16)) & 0x00FF00FF);
}
// Two pixels of a 64-bit word at once.
inline uint64_t toabgr2(uint64_t p) {
    return (p & 0xFF00FF00FF00FF00ull) | ((p >> 16) & 0x000000FF000000FFull) |
           ((p << 16) & 0x00FF000000FF0000ull);
}
// Grey of the plain and planar kernels: at most 253.
inline uint32_t grey(uint32_t p) {
    return (((p >> 16) & 0xFF) >> 2) + (((p >> 8) & 0xFF) >> 1) + ((p & 0xFF) >> 2);
}
// Two 16-bit pixels in one word.
inline uint32_t rgb565_to_1555(uint32_t v) { return ((v & 0xFFC0FFC0) >> 1) | (v & 0x001F001F); }
inline uint32_t argb1555_to_565(uint32_t v) { return ((v & 0x7FE07FE0) << 1) | (v & 0x001F001F); }

// Four ARGB8888 pixels to four 16-bit values in 32-bit lanes.
inline __m128i v565(__m128i p) {
    const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x1F));
    const __m128i g = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xFC00)), 5);
    const __m128i r = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xF80000)), 8);
    return _mm_or_si128(_mm_or_si128(b, g), r);
}
inline __m128i v555(__m128i p) {
    const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x1F));
    const __m128i g = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xF800)), 6);
    const __m128i r = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xF80000)), 9);
    return _mm_or_si128(_mm_or_si128(b, g), r);
}
// Eight 16-bit values from two registers of 32-bit lanes; the sign extension keeps the
// signed pack from saturating values of 0x8000 and above.
inline __m128i vpack16(__m128i a, __m128i b) {
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}
// Grey of the MMX kernels, luminance weights out of 256 (white stays 255): four values in
// 16-bit lanes 0..3 of the result (b holds pixels 4..7 in 4..7).
inline __m128i vgrey(__m128i a, __m128i b) {
    const __m128i m = _mm_set1_epi32(0xFF);
    const __m128i bl = _mm_packs_epi32(_mm_and_si128(a, m), _mm_and_si128(b, m));
    const __m128i gr = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), m),
                                       _mm_and_si128(_mm_srli_epi32(b, 8), m));
    const __m128i rd = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), m),
                                       _mm_and_si128(_mm_srli_epi32(b, 16), m));
    // The weighted sum stays below 65536, so 16-bit lanes hold it exactly.
    __m128i s = _mm_mullo_epi16(bl, _mm_set1_epi16(18));
    s = _mm_add_epi16(s, _mm_mullo_epi16(gr, _mm_set1_epi16(184)));
    s = _mm_add_epi16(s, _mm_mullo_epi16(rd, _mm_set1_epi16(54)));
    return _mm_srli_epi16(s, 8);
}

// Ordered-dither offsets as byte adds (B, G, R, 0) for even and odd pixels; the pattern
// alternates with bit 0 of the lines-left count.
struct dither_t {
    uint32_t even[2], odd[2];
};
constexpr dither_t DITHER_555 = {{0x00050601, 0x00030205}, {0x00000000, 0x00070403}};
constexpr dither_t DITHER_565 = {{0x00050301, 0x00030105}, {0x00000000, 0x00070203}};

// Lanes even, odd, even, odd: pixel 0 of a group is even.
inline __m128i vdither(const dither_t& d, uintptr_t param) {
    const int e = static_cast<int>(d.even[param & 1]);
    const int o = static_cast<int>(d.odd[param & 1]);
    return _mm_set_epi32(o, e, o, e);
}

}  // namespace __pxm_conv
