// Doubling kernels: every source pixel written twice side by side, with the same values as
// the 1x kernels of convert.cpp; and the line drivers that write every line twice.
#include "pixmora/convert.h"
#include "pixmora/convert_local.h"

using namespace __pxm_conv;

namespace {

// Every 32-bit word twice: 32-byte source blocks, then the remaining whole words (also
// doubled, so the line keeps its length); a last partial word is not a pixel and stays.
pxm_conv_end_t double_words(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // Multiplying by 0x100000001 puts the word in both halves of the 64-bit store: 0x11223344
    // becomes 0x1122334411223344.
    for (uint32_t blocks = bytes / 32; blocks; --blocks, s += 32, d += 64)
        for (int i = 0; i < 8; ++i) st64(d + 8 * i, ld32(s + 4 * i) * 0x100000001ull);
    for (uint32_t words = (bytes % 32) / 4; words; --words, s += 4, d += 8)
        st64(d, ld32(s) * 0x100000001ull);
    // The pointers show how far the kernel really got, and the line driver goes on from them: 46
    // bytes make one block and three words, so they are src + 44 and dst + 88.
    return {s, d};
}

// The same with 16-byte source blocks in vector registers.
pxm_conv_end_t double_words_mmx(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t blocks = bytes / 16; blocks; --blocks, s += 16, d += 32) {
        const __m128i v = ld128(s);
        // Interleaving the register with itself turns p0 p1 p2 p3 into p0 p0 p1 p1 here and into
        // p2 p2 p3 p3 for the upper store.
        st128(d, _mm_unpacklo_epi32(v, v));
        st128(d + 16, _mm_unpackhi_epi32(v, v));
    }
    for (uint32_t words = (bytes % 16) / 4; words; --words, s += 4, d += 8) {
        const uint32_t v = ld32(s);
        st32(d, v);
        st32(d + 4, v);
    }
    return {s, d};
}

// Pairs of ARGB8888 pixels doubled to four 16-bit pixels; the left copy of each source
// pixel gets the even offsets, the right copy the odd ones.
template <__m128i (*conv)(__m128i)>
pxm_conv_end_t to16_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count, __m128i offs) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // An odd last pixel is dropped: 7 pixels count as 6, done as one step of four and the pair
    // below, 24 bytes read and 24 written.
    uint32_t n = count & ~1u;
    for (; n >= 4; n -= 4, s += 16, d += 16) {
        const __m128i v = ld128(s);
        // The pixels are doubled before the offsets are added, so the two copies of one pixel can
        // end in different 16-bit values. The addition saturates; a wrapping one would turn a
        // channel near 0xFF dark.
        const __m128i a = conv(_mm_adds_epu8(_mm_unpacklo_epi32(v, v), offs));
        const __m128i b = conv(_mm_adds_epu8(_mm_unpackhi_epi32(v, v), offs));
        st128(d, vpack16(a, b));
    }
    // n is 0 or 2 here. The 8-byte load keeps the read inside the last pair.
    if (n) {
        const __m128i v = ld64v(s);
        const __m128i a = conv(_mm_adds_epu8(_mm_unpacklo_epi32(v, v), offs));
        st64v(d, vpack16(a, a));
        s += 8;
        d += 8;
    }
    return {s, d};
}

// One 16-bit value twice in a word.
inline uint32_t twice16(uint32_t v) { return (v & 0xFFFF) * 0x10001u; }
// Two bytes of v (0..255 each) as b0 b0 b1 b1.
inline uint32_t twice8(uint32_t b0, uint32_t b1) { return b0 * 0x0101u | b1 * 0x01010000u; }

}  // namespace

// ---- Doubled copies ----

pxm_conv_end_t pxm_memcpy_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    // count is taken as bytes here; the 32bpp variants below take pixels.
    return double_words(src, dst, count);
}
pxm_conv_end_t pxm_mmx_memcpy_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return double_words_mmx(src, dst, count);
}
// Pixels are rounded down to a multiple of four before they become bytes: 7 pixels give 4, so 16
// bytes are read and 32 written.
pxm_conv_end_t pxm_memcpy_32bpp_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return double_words(src, dst, (count & ~3u) * 4);
}
pxm_conv_end_t pxm_mmx_memcpy_32bpp_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return double_words_mmx(src, dst, (count & ~3u) * 4);
}

// Works on pairs of pixels, so an odd last one is left out: 5 pixels read 8 bytes and write 16.
pxm_conv_end_t pxm_convert_16bpp_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 4, d += 8) {
        const uint32_t v = ld32(s);
        // The left pixel is in the low half of the word. twice16 masks its argument, so v can be
        // passed without clearing the right pixel first.
        st32(d, twice16(v));
        st32(d + 4, twice16(v >> 16));
    }
    return {s, d};
}

// Works on groups of four indices; up to three at the end of the line are not converted.
pxm_conv_end_t pxm_convert_index8_2x(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 4; g; --g, s += 4, d += 8) {
        const uint32_t v = ld32(s);
        // Bytes 01 02 03 04 give the words 0x02020101 and 0x04040303, which lie in memory as 01 01
        // 02 02 03 03 04 04.
        st32(d, twice8(v & 0xFF, (v >> 8) & 0xFF));
        st32(d + 4, twice8((v >> 16) & 0xFF, v >> 24));
    }
    return {s, d};
}

// ---- Truecolour conversions ----

pxm_conv_end_t pxm_convert_argb8888_abgr8888_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // One pixel a step, so any count is converted in full. The conversion is done once and its
    // result stored twice.
    for (uint32_t n = count; n; --n, s += 4, d += 8) {
        const uint32_t v = toabgr(ld32(s));
        st32(d, v);
        st32(d + 4, v);
    }
    return {s, d};
}

// Two source pixels become four packed 3-byte pixels: three words.
pxm_conv_end_t pxm_convert_argb8888_rgb888_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 8, d += 12) {
        const uint32_t p0 = ld32(s), p1 = ld32(s + 4);
        // With blue in the low byte, the three words hold B0 G0 R0 B0, G0 R0 B1 G1 and R1 B1 G1
        // R1. The masks and shifts drop both top bytes, which would otherwise land in a
        // neighbour's colour.
        st32(d, (p0 & 0xFFFFFF) | p0 << 24);
        st32(d + 4, ((p0 >> 8) & 0xFFFF) | p1 << 16);
        st32(d + 8, ((p1 >> 16) & 0xFF) | p1 << 8);
    }
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_rgb555_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // The doubled pixel fills exactly one word, so odd counts need no special case here.
    for (uint32_t n = count; n; --n, s += 4, d += 4) st32(d, twice16(to555(ld32(s))));
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_rgb565_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t n = count; n; --n, s += 4, d += 4) st32(d, twice16(to565(ld32(s))));
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_rgb555_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t) {
    // Zero offsets make the saturating addition in the template do nothing, which leaves the plain
    // conversion.
    return to16_mmx_2x<v555>(src, dst, count, _mm_setzero_si128());
}
pxm_conv_end_t pxm_convert_argb8888_rgb565_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t) {
    return to16_mmx_2x<v565>(src, dst, count, _mm_setzero_si128());
}
// param selects the dither offsets through vdither. _pxm_convert_2x passes the same line count for
// both copies of a line, so the pattern changes per source line, not per display line.
pxm_conv_end_t pxm_convert_argb8888_rgb555d_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                         uintptr_t param) {
    return to16_mmx_2x<v555>(src, dst, count, vdither(DITHER_555, param));
}
pxm_conv_end_t pxm_convert_argb8888_rgb565d_mmx_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                         uintptr_t param) {
    return to16_mmx_2x<v565>(src, dst, count, vdither(DITHER_565, param));
}

pxm_conv_end_t pxm_convert_argb8888_gray8_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                   uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // twice8 does not mask its arguments, so it relies on grey staying within 0..255.
    for (uint32_t g = count / 2; g; --g, s += 8, d += 4) st32(d, twice8(grey(ld32(s)), grey(ld32(s + 4))));
    return {s, d};
}

// ---- 16-bit sources ----

pxm_conv_end_t pxm_convert_16bpp_index8_xlat_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param) {
    // param is the address of a table indexed by the whole 16-bit pixel, so it needs 65536
    // entries. This kernel must run under _pxm_convert_8to32_2x; the other driver passes a line
    // count in this place.
    const uint8_t* t = reinterpret_cast<const uint8_t*>(param);
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 4, d += 4) st32(d, twice8(t[ld16(s)], t[ld16(s + 2)]));
    return {s, d};
}

pxm_conv_end_t pxm_convert_rgb565_argb1555_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 4, d += 8) {
        // Both pixels are converted in one go while still packed, then separated for doubling.
        const uint32_t v = rgb565_to_1555(ld32(s));
        st32(d, twice16(v));
        st32(d + 4, twice16(v >> 16));
    }
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb1555_rgb565_2x(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 4, d += 8) {
        const uint32_t v = argb1555_to_565(ld32(s));
        st32(d, twice16(v));
        st32(d + 4, twice16(v >> 16));
    }
    return {s, d};
}

// ---- Line drivers ----

void _pxm_convert_2x(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, int32_t src_skip,
                     int32_t dst_skip, pxm_converter_t kernel) {
    // h counts source lines, so 2 * h lines are written; with h = 0 nothing is touched.
    for (uint32_t lines = h; lines; --lines) {
        uint8_t* second = kernel(src, dst, w, lines).dst + dst_skip;
        // The same source line is converted again rather than copied from the first result, which
        // avoids reading the destination.
        const pxm_conv_end_t end = kernel(src, second, w, lines);
        // The source moves on once per two display lines. The skips are signed, so a negative one
        // can walk an image upwards.
        src = end.src + src_skip;
        dst = end.dst + dst_skip;
    }
}

void _pxm_convert_8to32_2x(uint8_t* dst, const uint8_t* src, const uint8_t* table, uint32_t w,
                           uint32_t h, int32_t src_skip, int32_t dst_skip,
                           pxm_converter_t kernel) {
    // The table address takes the place of the line count as the kernel's last argument, and is
    // the same for all lines. A dithering kernel would take it for its row, so it does not belong
    // under this driver.
    const uintptr_t t = reinterpret_cast<uintptr_t>(table);
    for (uint32_t lines = h; lines; --lines) {
        uint8_t* second = kernel(src, dst, w, t).dst + dst_skip;
        const pxm_conv_end_t end = kernel(src, second, w, t);
        src = end.src + src_skip;
        dst = end.dst + dst_skip;
    }
}
