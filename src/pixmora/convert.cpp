// One-to-one conversion kernels, the block copies, the fill, the line drivers and the
// kernel choice. The doubling kernels are in conv2x.cpp.
#include "pixmora/convert.h"

#include <array>

#include "pixmora/convert_local.h"

using namespace __pxm_conv;

namespace {

// The index is eight bits of red above four bits of blue. Being constexpr, the function can fill
// the table before any code runs.
constexpr std::array<uint8_t, 4096> make_fake12_table() {
    std::array<uint8_t, 4096> t{};
    // Blue is scaled from 0..15 to 0..13 with rounding and goes into the upper nibble, red's top
    // four bits into the lower. Red 0xA5 with blue 9 gives (126 + 8) >> 4 = 8, so entry 0xA59 is
    // 0x8A. The highest value is 0xDF, which keeps clear of the 0xF0..0xFF the green line uses.
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t n = 0; n < 16; ++n)
            t[(r << 4) | n] = static_cast<uint8_t>((((14 * n + 8) >> 4) << 4) | (r >> 4));
    return t;
}

// Whole 32-byte blocks and the bytes after them, all in one block copy: the C library's,
// as fast as this machine copies.
pxm_conv_end_t copy_blocks32(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
    // memcpy with a null pointer is undefined even for zero bytes, so the test must stay although
    // the copy would do nothing.
    if (bytes) std::memcpy(dst, src, bytes);  // an empty line may come with null pointers
    return {src + bytes, dst + bytes};
}

// Whole 16-byte blocks (the x87 copy moves them as two 64-bit integers; here one 16-byte
// move each, two blocks a step), then the rest byte by byte.
pxm_conv_end_t copy_blocks16_fpu(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    uint32_t blocks = bytes / 16;
    // 60 bytes are three blocks and 12 bytes: one step of 32 here, one single block of 16, then 12
    // single bytes.
    for (; blocks >= 2; blocks -= 2, s += 32, d += 32) std::memcpy(d, s, 32);
    if (blocks) {
        std::memcpy(d, s, 16);
        s += 16;
        d += 16;
    }
    for (uint32_t i = bytes % 16; i; --i) *d++ = *s++;
    return {s, d};
}

// Whole 32-byte blocks in vector registers, two blocks a step, then bytewise.
pxm_conv_end_t copy_blocks32_mmx(const uint8_t* src, uint8_t* dst, uint32_t bytes) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    uint32_t blocks = bytes / 32;
    // 100 bytes take one step of 64, one block of 32 and 4 single bytes. The loads and stores are
    // meant for addresses of any alignment, as the pointers come straight from the caller's lines.
    for (; blocks >= 2; blocks -= 2, s += 64, d += 64) {
        const __m128i a = ld128(s), b = ld128(s + 16), c = ld128(s + 32), e = ld128(s + 48);
        st128(d, a);
        st128(d + 16, b);
        st128(d + 32, c);
        st128(d + 48, e);
    }
    if (blocks) {
        const __m128i a = ld128(s), b = ld128(s + 16);
        st128(d, a);
        st128(d + 16, b);
        s += 32;
        d += 32;
    }
    for (uint32_t i = bytes % 32; i; --i) *d++ = *s++;
    return {s, d};
}

// 4 ARGB8888 pixels to 16 bits per pixel, 8 pixels a step; `offs` is added with
// saturation first (zero for the plain kernels).
template <__m128i (*conv)(__m128i)>
pxm_conv_end_t to16_mmx(const uint8_t* src, uint8_t* dst, uint32_t count, __m128i offs) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // Up to three pixels at the end are dropped: 15 count as 12, one step of eight and then the
    // four below, 48 bytes read and 24 written.
    uint32_t n = count & ~3u;
    for (; n >= 8; n -= 8, s += 32, d += 16) {
        // The offsets go in at 8 bits per channel, before the conversion cuts the low bits away;
        // afterwards they would be too small to matter. Saturation keeps bright channels from
        // wrapping to dark.
        const __m128i a = conv(_mm_adds_epu8(ld128(s), offs));
        const __m128i b = conv(_mm_adds_epu8(ld128(s + 16), offs));
        st128(d, vpack16(a, b));
    }
    // n is 0 or 4 here. There is no second register to pack, so a is given twice and just the low
    // 8 bytes are stored.
    if (n) {
        const __m128i a = conv(_mm_adds_epu8(ld128(s), offs));
        st64v(d, vpack16(a, a));
        s += 16;
        d += 8;
    }
    return {s, d};
}

// Four pixels 16 bytes apart in one register: from s on, the pixel at the same place in
// each of four groups of four, which is what one plane shows of them.
inline __m128i every4th(const uint8_t* s) {
    // Single words are loaded, not whole registers, so the last byte read is s + 51. Even for
    // plane 3, which starts 12 bytes into its group, that is the group's last byte, and nothing
    // past the line is read.
    const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(ld32(s))), _mm_cvtsi32_si128(int(ld32(s + 16))));
    const __m128i ce = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(ld32(s + 32))), _mm_cvtsi32_si128(int(ld32(s + 48))));
    return _mm_unpacklo_epi64(ab, ce);
}

// Eight grey bytes (in the low half) of the pixels in a and b, by the plain kernels' formula
// and by the MMX kernels'.
inline __m128i grey8(__m128i a, __m128i b) {
    auto four = [](__m128i p) {
        // The sum is red / 4 + green / 2 + blue / 4, each cut to whole numbers first. White gives
        // 63 + 127 + 63 = 253, and 0x808080 gives 32 + 64 + 32 = 128.
        const __m128i r = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xFC0000)), 18);
        const __m128i g = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xFE00)), 9);
        const __m128i b = _mm_srli_epi32(_mm_and_si128(p, _mm_set1_epi32(0xFC)), 2);
        return _mm_add_epi32(_mm_add_epi32(r, g), b);
    };
    // Both packing steps saturate, but the sums stay at 253 or below, so no value is changed. The
    // upper half of the result repeats the lower and is not used.
    const __m128i y = _mm_packs_epi32(four(a), four(b));
    return _mm_packus_epi16(y, y);
}
inline __m128i grey8_mmx(__m128i a, __m128i b) {
    // vgrey delivers eight 16-bit values, so one packing step is enough here.
    const __m128i y = vgrey(a, b);
    return _mm_packus_epi16(y, y);
}

// Eight bytes (in the low half): the six bits from `shift` up of the pixels in a and b, each
// in the palette quarter `quarter`.
inline __m128i level8(__m128i a, __m128i b, int shift, int quarter) {
    // The shift count sits in a register because it is an argument of the function. The quarter is
    // OR-ed over bits 6 and 7, which the 0x3F mask has cleared: green 0xC3 with shift 10 and
    // quarter 0x40 gives 0x30 | 0x40 = 0x70.
    const __m128i bits = _mm_set1_epi32(0x3F), q = _mm_set1_epi32(quarter), n = _mm_cvtsi32_si128(shift);
    auto four = [&](__m128i p) { return _mm_or_si128(_mm_and_si128(_mm_srl_epi32(p, n), bits), q); };
    const __m128i y = _mm_packs_epi32(four(a), four(b));
    return _mm_packus_epi16(y, y);
}

// Grey of the pixels at offsets p, p + 4, p + 8, p + 12 of each 16-pixel group into plane p,
// two groups a step.
template <__m128i (*grey_of)(__m128i, __m128i)>
pxm_conv_end_t grey_planar(const uint8_t* src, uint8_t* dst, uint32_t count) {
    // Up to 15 pixels at the end of the line are left out.
    const uint32_t groups = count / 16;
    // In the planar layout pixel x belongs to plane x & 3 at byte x / 4. Going plane by plane
    // scans the source four times, but needs four plane selections per line instead of one for
    // each write.
    for (unsigned p = 0; p < 4; ++p) {
        // Each pass starts again at dst, as the four planes share the same addresses. The last
        // argument is how many bytes from there the pass covers.
        uint8_t* d = vga_select_plane(p, dst, 4 * groups);
        const uint8_t* s = src + 4 * p;
        uint32_t g = groups;
        for (; g >= 2; g -= 2, s += 128, d += 8) st64v(d, grey_of(every4th(s), every4th(s + 64)));
        // An odd last group yields four bytes. The same register is passed twice as there is no
        // second group to read, and the low word alone is stored.
        if (g) st32(d, uint32_t(_mm_cvtsi128_si32(grey_of(every4th(s), every4th(s)))));
    }
    // The source moves by 64 bytes a group but the destination by 4, since the planes overlap: 320
    // pixels are 20 groups, src + 1280 and dst + 80.
    return {src + 64 * groups, dst + 4 * groups};
}

// The index bytes of the plane P: the lower or upper byte of each 16-bit lane, packed.
template <bool UPPER>
inline __m128i pack_bytes(__m128i a, __m128i b) {
    // Shifting or masking leaves each lane at 255 or less, so the saturating pack passes the bytes
    // unchanged. Without it, a lane with a non-zero upper byte would clamp to 255 or 0.
    if (UPPER) return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i low = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}

// Plane P of a line of index pixels: bytes P, P + 4, P + 8, ... Every other byte packed, then
// every other of those: 64 pixels a step; then one 16-pixel group a step.
template <unsigned P>
void index8_plane(const uint8_t* src, uint8_t* dst, uint32_t groups) {
    uint8_t* d = vga_select_plane(P, dst, 4 * groups);
    const uint8_t* s = src;
    uint32_t g = groups;
    for (; g >= 4; g -= 4, s += 64, d += 16) {
        // Bit 0 of P picks the even or odd bytes, then bit 1 picks every other one of those. For P
        // = 3, bytes 0..15 become 1 3 5 7 9 11 13 15 and then 3 7 11 15.
        const __m128i x = pack_bytes<P & 1>(ld128(s), ld128(s + 16));
        const __m128i y = pack_bytes<P & 1>(ld128(s + 32), ld128(s + 48));
        st128(d, pack_bytes<(P & 2) != 0>(x, y));
    }
    // Up to three groups remain. They are gathered byte by byte, since a 64-byte step would read
    // past the line.
    for (; g; --g, s += 16, d += 4)
        st32(d, uint32_t(s[P]) | uint32_t(s[P + 4]) << 8 | uint32_t(s[P + 8]) << 16 | uint32_t(s[P + 12]) << 24);
}

}  // namespace

// The contents are a constant expression, so the table is ready before any initialiser or kernel
// runs.
const std::array<uint8_t, 4096> fake12_table = make_fake12_table();

// value is a pattern of four bytes, not one byte: to fill 8-bit pixels with 0x1F the caller passes
// 0x1F1F1F1F, and a 16-bit colour must be in both halves. bytes is rounded down to whole words, so
// of 45 bytes the last keeps its old value.
void pxm_memset(void* dst, uint32_t value, uint32_t bytes) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (uint32_t blocks = bytes / 32; blocks; --blocks, d += 32)
        for (int i = 0; i < 32; i += 4) st32(d + i, value);
    for (uint32_t words = (bytes % 32) / 4; words; --words, d += 4) st32(d, value);
}

// ---- Block copies ----

pxm_conv_end_t pxm_memcpy(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    // count is in bytes here, which are also pixels for 8-bit data, and is not rounded.
    return copy_blocks32(src, dst, count);
}
// Takes pixels and drops an odd last one: 321 pixels copy 640 bytes.
pxm_conv_end_t pxm_memcpy_16bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return copy_blocks32(src, dst, (count & ~1u) * 2);
}
// Takes pixels, rounded down to a multiple of four, so up to three at the line's end are not
// copied. The x87 and MMX variants below round alike, which makes the copies interchangeable for
// the caller's skips.
pxm_conv_end_t pxm_memcpy_32bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return copy_blocks32(src, dst, (count & ~3u) * 4);
}
pxm_conv_end_t pxm_fpu_memcpy(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return copy_blocks16_fpu(src, dst, count);
}
pxm_conv_end_t pxm_fpu_memcpy_16bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return copy_blocks16_fpu(src, dst, (count & ~1u) * 2);
}
pxm_conv_end_t pxm_fpu_memcpy_32bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    // The length is a multiple of 16 here, so the bytewise tail of copy_blocks16_fpu has nothing
    // to do.
    return copy_blocks16_fpu(src, dst, (count & ~3u) * 4);
}
pxm_conv_end_t pxm_mmx_memcpy(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return copy_blocks32_mmx(src, dst, count);
}
pxm_conv_end_t pxm_mmx_memcpy_16bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    return copy_blocks32_mmx(src, dst, (count & ~1u) * 2);
}
pxm_conv_end_t pxm_mmx_memcpy_32bpp(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    // The length is a multiple of 16, so the tail is either empty or 16 single bytes.
    return copy_blocks32_mmx(src, dst, (count & ~3u) * 4);
}

// ---- Truecolour conversions ----

pxm_conv_end_t pxm_convert_argb8888_abgr8888(const uint8_t* src, uint8_t* dst, uint32_t count,
                                   uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    uint32_t n = count;
    // Two pixels are converted in one 64-bit value; the odd last one is done on its own below, so
    // no pixel of the line is lost.
    for (; n >= 2; n -= 2, s += 8, d += 8) st64(d, toabgr2(ld64(s)));
    if (n) {
        st32(d, toabgr(ld32(s)));
        s += 4;
        d += 4;
    }
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_rgb888(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // Four pixels fill exactly three words, which keeps the output in whole words; up to three
    // pixels at the end are dropped.
    for (uint32_t g = count / 4; g; --g, s += 16, d += 12) {
        const uint32_t p0 = ld32(s), p1 = ld32(s + 4), p2 = ld32(s + 8), p3 = ld32(s + 12);
        // With blue in the low byte, the words hold B0 G0 R0 B1, G1 R1 B2 G2 and R2 B3 G3 R3. The
        // masks on p0, p1 and p2 remove their top bytes before the next pixel is OR-ed in; for p3
        // the shift does it.
        st32(d, (p0 & 0xFFFFFF) | p1 << 24);
        st32(d + 4, ((p1 >> 8) & 0xFFFF) | p2 << 16);
        st32(d + 8, ((p2 >> 16) & 0xFF) | p3 << 8);
    }
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_rgb555(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // The left pixel goes into the low half of the word, which comes first in memory. to555 must
    // leave the upper half clear, or the OR would damage the right pixel. An odd last pixel is
    // left out.
    for (uint32_t g = count / 2; g; --g, s += 8, d += 4) st32(d, to555(ld32(s)) | to555(ld32(s + 4)) << 16);
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_rgb565(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 8, d += 4) st32(d, to565(ld32(s)) | to565(ld32(s + 4)) << 16);
    return {s, d};
}

// Converts multiples of four pixels where the plain kernel takes pairs: of 6 pixels this one does
// 4, so the two can end at different places.
pxm_conv_end_t pxm_convert_argb8888_rgb555_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                     uintptr_t) {
    return to16_mmx<v555>(src, dst, count, _mm_setzero_si128());
}
pxm_conv_end_t pxm_convert_argb8888_rgb565_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                     uintptr_t) {
    return to16_mmx<v565>(src, dst, count, _mm_setzero_si128());
}
// _pxm_convert passes the number of lines left as param, so the offsets vdither gives can differ
// from line to line.
pxm_conv_end_t pxm_convert_argb8888_rgb555d_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param) {
    return to16_mmx<v555>(src, dst, count, vdither(DITHER_555, param));
}
pxm_conv_end_t pxm_convert_argb8888_rgb565d_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                      uintptr_t param) {
    return to16_mmx<v565>(src, dst, count, vdither(DITHER_565, param));
}

// ---- Grey ----

pxm_conv_end_t pxm_convert_argb8888_gray8(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // Each grey value has to fit in 8 bits, because the four are joined by shifts and OR without
    // masking.
    for (uint32_t g = count / 4; g; --g, s += 16, d += 4)
        st32(d, grey(ld32(s)) | grey(ld32(s + 4)) << 8 | grey(ld32(s + 8)) << 16 |
                    grey(ld32(s + 12)) << 24);
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb8888_gray8_mmx(const uint8_t* src, uint8_t* dst, uint32_t count,
                                    uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // Steps of eight pixels, where the plain kernel has four: for 12 pixels this one writes 8
    // bytes and the plain one 12.
    for (uint32_t g = count / 8; g; --g, s += 32, d += 8) {
        const __m128i y = vgrey(ld128(s), ld128(s + 16));
        st64v(d, _mm_packus_epi16(y, y));
    }
    return {s, d};
}

// ---- Planar ----

pxm_conv_end_t pxm_convert_index8_planar(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint32_t groups = count / 16;
    // The plane is a template argument, so that the byte selection is fixed at compile time; hence
    // four calls instead of a loop.
    index8_plane<0>(src, dst, groups);
    index8_plane<1>(src, dst, groups);
    index8_plane<2>(src, dst, groups);
    index8_plane<3>(src, dst, groups);
    // Four planes share each address, so 320 indices advance the destination by just 80 bytes.
    return {src + 16 * groups, dst + 4 * groups};
}

pxm_conv_end_t pxm_convert_argb8888_gray8_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                       uintptr_t) {
    return grey_planar<grey8>(src, dst, count);
}
pxm_conv_end_t pxm_convert_argb8888_gray8_mmx_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                           uintptr_t) {
    return grey_planar<grey8_mmx>(src, dst, count);
}

// Each plane line of 80 bytes gets green on the first display line and red-times-blue
// (fake12_table) on the second.
pxm_conv_end_t pxm_convert_argb8888_fake12_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t) {
    const uint32_t groups = count / 8;
    // Within each 8-pixel group a plane holds pixels p and p + 4, which are a and b below, 16
    // bytes apart. 320 pixels are 40 groups, so a plane line is filled with 80 bytes.
    for (unsigned p = 0; p < 4; ++p) {
        uint8_t* d = vga_select_plane(p, dst, 80 + 2 * groups);
        const uint8_t* s = src + 4 * p;
        for (uint32_t g = groups; g; --g, s += 32, d += 2) {
            const uint32_t a = ld32(s), b = ld32(s + 16);
            // Green's top four bits select one of the colours 0xF0..0xFF. For the pixel 0xA5C39E,
            // green 0xC3 gives 0xFC.
            st16(d, static_cast<uint16_t>((0xF0 | ((a >> 12) & 0xF)) | (0xF0 | ((b >> 12) & 0xF)) << 8));
            // The shifts build the table index from all of red and the top four bits of blue:
            // 0xA5C39E gives 0xA50 | 0x9 = 0xA59, which holds 0x8A.
            st16(d + 80, static_cast<uint16_t>(fake12_table[((a >> 12) & 0xFF0) | ((a >> 4) & 0xF)] |
                                               fake12_table[((b >> 12) & 0xFF0) | ((b >> 4) & 0xF)] << 8));
        }
    }
    // The destination moves by the bytes written on both lines, 2 * groups each, without the gaps
    // between them. At 320 pixels that is 160, two full lines. At 160 pixels it is 80, and
    // dst_skip has to supply the other 80 to reach the next pair.
    return {src + 32 * groups, dst + 4 * groups};
}

// Blue, green and red on three display lines, each 64 levels of its own palette quarter:
// four 8-pixel groups a step, then one.
pxm_conv_end_t pxm_convert_argb8888_fake18_planar(const uint8_t* src, uint8_t* dst, uint32_t count,
                                        uintptr_t) {
    const uint32_t groups = count / 8;
    for (unsigned p = 0; p < 4; ++p) {
        uint8_t* d = vga_select_plane(p, dst, 160 + 2 * groups);
        const uint8_t* s = src + 4 * p;
        uint32_t g = groups;
        // Four groups are 32 pixels, of which this plane shows eight: a holds the first four and b
        // the rest. The same two registers serve the three display lines.
        for (; g >= 4; g -= 4, s += 128, d += 8) {
            const __m128i a = every4th(s), b = every4th(s + 64);
            // The top six bits of each channel are used. The pixel 0xA5C39E becomes 0x27 for blue,
            // 0x70 for green and 0xA9 for red, in the ranges from 0x00, 0x40 and 0x80.
            st64v(d, level8(a, b, 2, 0x00));
            st64v(d + 80, level8(a, b, 10, 0x40));
            st64v(d + 160, level8(a, b, 18, 0x80));
        }
        // The same values as the wide step, for the up to three groups left. The formulas in both
        // loops must stay equal, or the right edge would differ in colour.
        for (; g; --g, s += 32, d += 2) {
            const uint32_t a = ld32(s), b = ld32(s + 16);
            st16(d, static_cast<uint16_t>(((a >> 2) & 0x3F) | ((b >> 2) & 0x3F) << 8));
            st16(d + 80, static_cast<uint16_t>((0x40 | ((a >> 10) & 0x3F)) | (0x40 | ((b >> 10) & 0x3F)) << 8));
            st16(d + 160, static_cast<uint16_t>((0x80 | ((a >> 18) & 0x3F)) | (0x80 | ((b >> 18) & 0x3F)) << 8));
        }
    }
    // Counts the bytes of three lines, 2 * groups each, so 320 pixels advance by 240; for narrower
    // lines dst_skip must include the three gaps.
    return {src + 32 * groups, dst + 6 * groups};
}

// ---- 16-bit sources ----

pxm_conv_end_t pxm_convert_16bpp_index8_xlat(const uint8_t* src, uint8_t* dst, uint32_t count,
                                   uintptr_t param) {
    // param is the address of the translation table, one byte for each of the 65536 possible
    // pixels. Run this kernel with _pxm_convert_8to32; under _pxm_convert it would read from an
    // address made of the line count.
    const uint8_t* t = reinterpret_cast<const uint8_t*>(param);
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 4; g; --g, s += 8, d += 4)
        st32(d, uint32_t(t[ld16(s)]) | uint32_t(t[ld16(s + 2)]) << 8 |
                    uint32_t(t[ld16(s + 4)]) << 16 | uint32_t(t[ld16(s + 6)]) << 24);
    return {s, d};
}

pxm_conv_end_t pxm_convert_rgb565_argb1555(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    // One word carries two pixels through the conversion together, so an odd last pixel is left
    // out.
    for (uint32_t g = count / 2; g; --g, s += 4, d += 4) st32(d, rgb565_to_1555(ld32(s)));
    return {s, d};
}

pxm_conv_end_t pxm_convert_argb1555_rgb565(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (uint32_t g = count / 2; g; --g, s += 4, d += 4) st32(d, argb1555_to_565(ld32(s)));
    return {s, d};
}

// ---- Line drivers ----

void _pxm_convert(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, int32_t src_skip,
                  int32_t dst_skip, pxm_converter_t kernel) {
    for (uint32_t lines = h; lines; --lines) {
        // The last argument counts down from h to 1. Dithering kernels use it to choose their
        // offsets, the others ignore it.
        const pxm_conv_end_t end = kernel(src, dst, w, lines);
        // The kernel's own end pointers are used, not w, because kernels round the width and some
        // planar ones cover several display lines. The skips must be worked out from those ends.
        src = end.src + src_skip;
        dst = end.dst + dst_skip;
    }
}

void _pxm_convert_8to32(uint8_t* dst, const uint8_t* src, const uint8_t* table, uint32_t w,
                        uint32_t h, int32_t src_skip, int32_t dst_skip, pxm_converter_t kernel) {
    // The table goes through the kernel's integer parameter, so that table kernels share one
    // function type with the rest. It has to stay valid until the last line is done.
    const uintptr_t t = reinterpret_cast<uintptr_t>(table);
    for (uint32_t lines = h; lines; --lines) {
        const pxm_conv_end_t end = kernel(src, dst, w, t);
        src = end.src + src_skip;
        dst = end.dst + dst_skip;
    }
}

// ---- Kernel choice ----

pxm_converter_t pxm_get_converter(uint32_t src_bpp, uint32_t dst_bpp, uint32_t rmask,
                                  uint32_t gmask, uint32_t bmask, uint32_t& convflags,
                                  uint32_t& flags, bool fpu_copy_ok) {
    // The choice depends on the depths, the destination's masks and these options. A 5:5:5
    // destination is given as dst_bpp 16 with the 5:5:5 masks; a dst_bpp of 15 finds no kernel.
    const bool mmx = flags & PXM_MODE_MMX;
    const bool planar = flags & PXM_MODE_PLANAR;
    const bool x2 = convflags & PXM_CONV_X2;
    const bool dither = convflags & PXM_CONV_DITHER;
    auto masks = [&](uint32_t r, uint32_t g, uint32_t b) {
        return rmask == r && gmask == g && bmask == b;
    };
    const bool m555 = masks(0x7C00, 0x3E0, 0x1F);
    const bool m565 = masks(0xF800, 0x7E0, 0x1F);
    const bool argb = masks(0xFF0000, 0xFF00, 0xFF);
    const bool abgr = masks(0xFF, 0xFF00, 0xFF0000);

    // A 16-bit copy: 15 on 5:5:5 and 16 on 5:6:5.
    auto copy16 = [&]() -> pxm_converter_t {
        // Doubling is tested before MMX and x87, as those have no doubling kernel for 16-bit
        // pixels.
        if (x2) return pxm_convert_16bpp_2x;
        if (mmx) return pxm_mmx_memcpy_16bpp;
        if (fpu_copy_ok) return pxm_fpu_memcpy_16bpp;
        return pxm_memcpy_16bpp;
    };
    auto xlat16 = [&]() -> pxm_converter_t {
        // PXM_CONV_XLAT marks a kernel that reads its last argument as a table address, so the
        // caller must supply a table and use the matching line driver.
        convflags |= PXM_CONV_REAL | PXM_CONV_XLAT;
        return x2 ? pxm_convert_16bpp_index8_xlat_2x : pxm_convert_16bpp_index8_xlat;
    };

    if (src_bpp == 8 && dst_bpp == 8) {
        // Planar comes first and so outranks doubling. Neither this kernel nor the copies below
        // set PXM_CONV_REAL, because the pixel values stay as they are.
        if (planar) return pxm_convert_index8_planar;
        if (x2) return pxm_convert_index8_2x;
        if (mmx) return pxm_mmx_memcpy;
        if (fpu_copy_ok) return pxm_fpu_memcpy;
        return pxm_memcpy;
    }
    // With equal layouts the pixels are just copied. The same source depth on 5:6:5 masks needs
    // its green widened, hence the separate case below.
    if (src_bpp == 15 && dst_bpp == 16 && m555) return copy16();
    if (src_bpp == 15 && dst_bpp == 16 && m565) {
        convflags |= PXM_CONV_REAL;
        return x2 ? pxm_convert_argb1555_rgb565_2x : pxm_convert_argb1555_rgb565;
    }
    if (src_bpp == 15 && dst_bpp == 8) return xlat16();
    if (src_bpp == 16 && dst_bpp == 16 && m565) return copy16();
    if (src_bpp == 16 && dst_bpp == 16 && m555) {
        convflags |= PXM_CONV_REAL;
        return x2 ? pxm_convert_rgb565_argb1555_2x : pxm_convert_rgb565_argb1555;
    }
    if (src_bpp == 16 && dst_bpp == 8) return xlat16();
    // The 8, 15 and 16-bit sources have had their cases, so any pair left over with them has no
    // kernel.
    if (src_bpp != 32) return nullptr;

    if (dst_bpp == 32 && argb) {
        // MMX has a doubling copy here, so it can be tested first. x87 has none, so doubling must
        // be ruled out before it is chosen.
        if (mmx) return x2 ? pxm_mmx_memcpy_32bpp_2x : pxm_mmx_memcpy_32bpp;
        if (x2) return pxm_memcpy_32bpp_2x;
        if (fpu_copy_ok) return pxm_fpu_memcpy_32bpp;
        return pxm_memcpy_32bpp;
    }
    if (dst_bpp == 32 && abgr) {
        convflags |= PXM_CONV_REAL;
        return x2 ? pxm_convert_argb8888_abgr8888_2x : pxm_convert_argb8888_abgr8888;
    }
    // The one 24-bit order handled is blue in the lowest byte; other masks fall through to the
    // null result.
    if (dst_bpp == 24 && argb) {
        convflags |= PXM_CONV_REAL;
        return x2 ? pxm_convert_argb8888_rgb888_2x : pxm_convert_argb8888_rgb888;
    }
    if (dst_bpp == 16 && m555) {
        convflags |= PXM_CONV_REAL;
        if (mmx) {
            // Dithering exists in the MMX kernels alone. Without MMX the flag has no effect and
            // the plain conversion is used.
            if (dither) return x2 ? pxm_convert_argb8888_rgb555d_mmx_2x : pxm_convert_argb8888_rgb555d_mmx;
            return x2 ? pxm_convert_argb8888_rgb555_mmx_2x : pxm_convert_argb8888_rgb555_mmx;
        }
        return x2 ? pxm_convert_argb8888_rgb555_2x : pxm_convert_argb8888_rgb555;
    }
    if (dst_bpp == 16 && m565) {
        convflags |= PXM_CONV_REAL;
        if (mmx) {
            if (dither) return x2 ? pxm_convert_argb8888_rgb565d_mmx_2x : pxm_convert_argb8888_rgb565d_mmx;
            return x2 ? pxm_convert_argb8888_rgb565_mmx_2x : pxm_convert_argb8888_rgb565_mmx;
        }
        return x2 ? pxm_convert_argb8888_rgb565_2x : pxm_convert_argb8888_rgb565;
    }
    if (dst_bpp == 8) {
        // The flag is set before the method is known, so it can be set even when the result is
        // null; a caller should test the pointer first.
        convflags |= PXM_CONV_REAL;
        switch (convflags & PXM_CONV_METHOD) {
            // The two colour methods have planar kernels only and return them whatever the planar,
            // doubling and MMX options say.
            case PXM_CONV_FAKE18: return pxm_convert_argb8888_fake18_planar;
            case PXM_CONV_FAKE12: return pxm_convert_argb8888_fake12_planar;
            case PXM_CONV_GRAY:
                // Grey has no doubling MMX kernel, so a doubled picture takes the plain one below
                // even with MMX on. Doubling also outranks planar here, unlike in the 8-bit copy.
                if (mmx && !x2)
                    return planar ? pxm_convert_argb8888_gray8_mmx_planar : pxm_convert_argb8888_gray8_mmx;
                if (x2) return pxm_convert_argb8888_gray8_2x;
                return planar ? pxm_convert_argb8888_gray8_planar : pxm_convert_argb8888_gray8;
            default: return nullptr;
        }
    }
    // Reached by a 32-bit source whose destination depth or masks match no case, for example 16
    // bits with red and blue exchanged.
    return nullptr;
}
