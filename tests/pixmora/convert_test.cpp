// Conversion kernels: every linear kernel against per-pixel formulas written here from
// the channels (so the integer and the MMX forms are held to the same values), the
// groups and pointer advances of the kernel contract, the dithering offsets, the block
// copies and the fill, the line drivers and the kernel choice.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pixmora/convert.h"

namespace {

// Shifting first and masking after drops the alpha byte, so 0x80123456 gives 0x12 here, 0x34 for
// green and 0x56 for blue. The reference formulas below build on these three.
uint32_t R(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t G(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t B(uint32_t p) { return p & 0xFF; }

// Reference values, from the channels.
uint32_t ref565(uint32_t p) { return (R(p) >> 3) << 11 | (G(p) >> 2) << 5 | B(p) >> 3; }
// Green loses three bits here against two in the 565 form, and bit 15 stays clear, so white
// becomes 0x7FFF rather than 0xFFFF.
uint32_t ref555(uint32_t p) { return (R(p) >> 3) << 10 | (G(p) >> 3) << 5 | B(p) >> 3; }
// Red and blue trade places while alpha and green stay put: 0x80123456 becomes 0x80563412.
uint32_t ref_abgr(uint32_t p) { return (p & 0xFF000000) | B(p) << 16 | G(p) << 8 | R(p); }
// Each channel is divided and truncated on its own before the sum, so white gives 63 + 127 + 63 =
// 253, not 255. Adding first and dividing once would give different values.
uint32_t ref_grey(uint32_t p) { return R(p) / 4 + G(p) / 2 + B(p) / 4; }
// The weights add up to 256 and there is one truncation at the end, so white reaches 255. The
// result differs from ref_grey, which is why the MMX grey kernel needs its own reference.
uint32_t ref_grey_mmx(uint32_t p) { return (54 * R(p) + 184 * G(p) + 18 * B(p)) / 256; }

// Dither offsets (B, G, R) by line parity and pixel parity.
struct offs_t {
    // The order blue, green, red must match the initialisers of the two tables below: {1, 6, 5}
    // adds 1 to blue, 6 to green and 5 to red.
    uint32_t b, g, r;
};
// The first index is the line parity, the second the output pixel parity. Odd pixels of even lines
// get no offset. Offsets stay below 8, the size of one 5-bit level, so dithering moves a channel
// up by at most one level.
const offs_t D555[2][2] = {{{1, 6, 5}, {0, 0, 0}}, {{5, 2, 3}, {3, 4, 7}}};
// Red and blue are as in D555. Green offsets are halved (6 to 3, 2 to 1, 4 to 2) because 6-bit
// green has levels only 4 apart.
const offs_t D565[2][2] = {{{1, 3, 5}, {0, 0, 0}}, {{5, 1, 3}, {3, 2, 7}}};

// Clamps at 255. Without it 255 + 5 = 260 would carry into the neighbouring channel once the bytes
// are packed, and white would change colour.
uint32_t sat(uint32_t v, uint32_t add) { return v + add > 255 ? 255 : v + add; }
// Offsets are added at full 8-bit precision, before ref565 or ref555 cuts the low bits. Adding
// them after the cut would shift the output by whole levels.
uint32_t dithered(uint32_t p, const offs_t& o) {
    return (p & 0xFF000000) | sat(R(p), o.r) << 16 | sat(G(p), o.g) << 8 | sat(B(p), o.b);
}

// One linear kernel: `ref` gives the destination value of a source value at output
// position `pos` (dithering looks at its parity) with the kernel's fourth value.
typedef uint32_t (*ref_t)(uint32_t src, uint32_t pos, uintptr_t param);

// One row of the kernel table: how to call a kernel, how far its pointers should move and which
// formula its output must satisfy.
struct kernel_case {
    const char* name;
    pxm_converter_t kernel;
    // Bytes per source and destination pixel, copies written per source pixel (2 for the doubling
    // kernels), and the number of source pixels handled at a time. A remainder smaller than the
    // group is left unconverted.
    uint32_t sbytes, dbytes, scale, group;
    // Rows that share a formula are held to identical output, which is how an integer kernel and
    // its MMX form are compared without calling one from the other.
    ref_t ref;
};

uint32_t same(uint32_t p, uint32_t, uintptr_t) { return p; }
uint32_t to565(uint32_t p, uint32_t, uintptr_t) { return ref565(p); }
uint32_t to555(uint32_t p, uint32_t, uintptr_t) { return ref555(p); }
// The fourth value is the line number here and only its lowest bit counts. The position is that of
// the output pixel, so in a doubled kernel the two copies of one source pixel get different
// offsets.
uint32_t to565d(uint32_t p, uint32_t pos, uintptr_t param) {
    return ref565(dithered(p, D565[param & 1][pos & 1]));
}
uint32_t to555d(uint32_t p, uint32_t pos, uintptr_t param) {
    return ref555(dithered(p, D555[param & 1][pos & 1]));
}
uint32_t to_abgr(uint32_t p, uint32_t, uintptr_t) { return ref_abgr(p); }
uint32_t to888(uint32_t p, uint32_t, uintptr_t) { return p & 0xFFFFFF; }
uint32_t grey(uint32_t p, uint32_t, uintptr_t) { return ref_grey(p); }
uint32_t grey_mmx(uint32_t p, uint32_t, uintptr_t) { return ref_grey_mmx(p); }
// The fourth value carries the address of the table instead of a line number. The source pixel is
// used as the index unmasked, so the table must cover all 16-bit values.
uint32_t xlat(uint32_t p, uint32_t, uintptr_t t) { return reinterpret_cast<const uint8_t*>(t)[p]; }
// Green drops from six bits to five by losing its lowest bit, and bit 15 is never set: 0xFFFF
// becomes 0x7FFF.
uint32_t to1555(uint32_t p, uint32_t, uintptr_t) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return r << 10 | (g >> 1) << 5 | b;
}
// Bit 15 is masked off with red. The new low green bit is filled with zero, not copied from the
// top, so 0x7FFF becomes 0xFFDF and not 0xFFFF.
uint32_t from1555(uint32_t p, uint32_t, uintptr_t) {
    const uint32_t r = (p >> 10) & 0x1F, g = (p >> 5) & 0x1F, b = p & 0x1F;
    return r << 11 | (g << 1) << 5 | b;
}

// The columns are source bytes, destination bytes, scale, group and formula. A doubled row often
// has half the group of its plain form, since it writes twice as much per source pixel. The group
// has to be exact: the main test derives both the pointer advance and the untouched tail from it.
const kernel_case KERNELS[] = {
    {"memcpy_16bpp", pxm_memcpy_16bpp, 2, 2, 1, 2, same},
    {"memcpy_32bpp", pxm_memcpy_32bpp, 4, 4, 1, 4, same},
    {"fpu_memcpy_16bpp", pxm_fpu_memcpy_16bpp, 2, 2, 1, 2, same},
    {"fpu_memcpy_32bpp", pxm_fpu_memcpy_32bpp, 4, 4, 1, 4, same},
    {"mmx_memcpy_16bpp", pxm_mmx_memcpy_16bpp, 2, 2, 1, 2, same},
    {"mmx_memcpy_32bpp", pxm_mmx_memcpy_32bpp, 4, 4, 1, 4, same},
    {"memcpy_32bpp_2x", pxm_memcpy_32bpp_2x, 4, 4, 2, 4, same},
    {"mmx_memcpy_32bpp_2x", pxm_mmx_memcpy_32bpp_2x, 4, 4, 2, 4, same},
    {"convert_16bpp_2x", pxm_convert_16bpp_2x, 2, 2, 2, 2, same},
    {"index8_2x", pxm_convert_index8_2x, 1, 1, 2, 4, same},
    {"abgr8888", pxm_convert_argb8888_abgr8888, 4, 4, 1, 1, to_abgr},
    {"abgr8888_2x", pxm_convert_argb8888_abgr8888_2x, 4, 4, 2, 1, to_abgr},
    {"rgb888", pxm_convert_argb8888_rgb888, 4, 3, 1, 4, to888},
    {"rgb888_2x", pxm_convert_argb8888_rgb888_2x, 4, 3, 2, 2, to888},
    {"rgb555", pxm_convert_argb8888_rgb555, 4, 2, 1, 2, to555},
    {"rgb555_2x", pxm_convert_argb8888_rgb555_2x, 4, 2, 2, 1, to555},
    {"rgb565", pxm_convert_argb8888_rgb565, 4, 2, 1, 2, to565},
    {"rgb565_2x", pxm_convert_argb8888_rgb565_2x, 4, 2, 2, 1, to565},
    {"rgb555_mmx", pxm_convert_argb8888_rgb555_mmx, 4, 2, 1, 4, to555},
    {"rgb555_mmx_2x", pxm_convert_argb8888_rgb555_mmx_2x, 4, 2, 2, 2, to555},
    {"rgb565_mmx", pxm_convert_argb8888_rgb565_mmx, 4, 2, 1, 4, to565},
    {"rgb565_mmx_2x", pxm_convert_argb8888_rgb565_mmx_2x, 4, 2, 2, 2, to565},
    {"rgb555d_mmx", pxm_convert_argb8888_rgb555d_mmx, 4, 2, 1, 4, to555d},
    {"rgb555d_mmx_2x", pxm_convert_argb8888_rgb555d_mmx_2x, 4, 2, 2, 2, to555d},
    {"rgb565d_mmx", pxm_convert_argb8888_rgb565d_mmx, 4, 2, 1, 4, to565d},
    {"rgb565d_mmx_2x", pxm_convert_argb8888_rgb565d_mmx_2x, 4, 2, 2, 2, to565d},
    {"gray8", pxm_convert_argb8888_gray8, 4, 1, 1, 4, grey},
    {"gray8_2x", pxm_convert_argb8888_gray8_2x, 4, 1, 2, 2, grey},
    {"gray8_mmx", pxm_convert_argb8888_gray8_mmx, 4, 1, 1, 8, grey_mmx},
    {"xlat", pxm_convert_16bpp_index8_xlat, 2, 1, 1, 4, xlat},
    {"xlat_2x", pxm_convert_16bpp_index8_xlat_2x, 2, 1, 2, 2, xlat},
    {"rgb565_argb1555", pxm_convert_rgb565_argb1555, 2, 2, 1, 2, to1555},
    {"rgb565_argb1555_2x", pxm_convert_rgb565_argb1555_2x, 2, 2, 2, 2, to1555},
    {"argb1555_rgb565", pxm_convert_argb1555_rgb565, 2, 2, 1, 2, from1555},
    {"argb1555_rgb565_2x", pxm_convert_argb1555_rgb565_2x, 2, 2, 2, 2, from1555},
};

// Assembles the value lowest byte first, one byte at a time, so it reads 3-byte pixels and odd
// addresses alike: 33 22 11 in memory gives 0x112233.
uint32_t get(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// The seed fixes the sequence, so a failing case shows the same bytes on every run.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

// A table whose entries differ from their neighbours' so a wrong index shows.
std::vector<uint8_t> xlat_table() {
    // One entry for each 16-bit source value, so no random pixel can index past the end.
    std::vector<uint8_t> t(65536);
    // Within a block of 256 the factor 7 gives every entry a different value, and the second term
    // separates blocks: entry 0x0000 is 0 while entry 0x0100 is 13, so a lost high byte can be
    // noticed.
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = uint8_t(i * 7 + (i >> 8) * 13);
    return t;
}

// Counts around the groups and the vector steps, and whole display lines.
const uint32_t COUNTS[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 320, 321, 327};

// Checks three things per kernel and count: the returned pointers, every output pixel, and that
// nothing is written behind the last whole group.
TEST(ConvertKernels, EveryKernelMatchesItsFormulaOverWholeGroups) {
    const std::vector<uint8_t> table = xlat_table();
    for (const kernel_case& k : KERNELS) {
        for (uint32_t count : COUNTS) {
            // Two and one stand for an even and an odd line, so both halves of the dither tables
            // are used. Kernels that ignore the fourth value simply run twice.
            for (uintptr_t lines : {uintptr_t(2), uintptr_t(1)}) {
                SCOPED_TRACE(::testing::Message() << k.name << " count " << count << " lines " << lines);
                // The formula pointer tells which kernels need a table. Handing them a line number
                // would make them read from address 1 or 2.
                const uintptr_t param = k.ref == xlat ? reinterpret_cast<uintptr_t>(table.data()) : lines;
                // The extra bytes keep the buffer non-empty for a count of zero, so the kernel
                // still gets a real pointer.
                const std::vector<uint8_t> src = random_bytes(count * k.sbytes + 16, count * 31 + k.group);
                // The fill value marks untouched bytes, and the 64 spare ones catch a vector store
                // that runs past the end.
                std::vector<uint8_t> dst(count * k.dbytes * k.scale + 64, 0xA5);
                const uint8_t* s = src.data();
                uint8_t* d = dst.data();
                const pxm_conv_end_t end = k.kernel(s, d, count, param);
                s = end.src;
                d = end.dst;

                // Rounds down to whole groups: 327 pixels with a group of 8 leave 320, and 3
                // pixels with a group of 4 leave none.
                const uint32_t n = count - count % k.group;
                EXPECT_EQ(s - src.data(), ptrdiff_t(n * k.sbytes));
                // Asserts rather than expects, because the comparisons below are meaningless once
                // the written length is wrong.
                ASSERT_EQ(d - dst.data(), ptrdiff_t(n * k.dbytes * k.scale));
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t v = get(src.data() + i * k.sbytes, k.sbytes);
                    for (uint32_t c = 0; c < k.scale; ++c) {
                        // Numbers output pixels, not source pixels: copy 1 of source pixel 3 in a
                        // doubled kernel is position 7 and takes the odd offsets.
                        const uint32_t pos = i * k.scale + c;
                        ASSERT_EQ(get(dst.data() + pos * k.dbytes, k.dbytes), k.ref(v, pos, param))
                            << "pixel " << i << " copy " << c;
                    }
                }
                // Starts right after the last converted pixel, so it covers the skipped remainder
                // as well as the spare bytes.
                for (size_t i = n * k.dbytes * k.scale; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xA5) << i;
            }
        }
    }
}

// ---- edge values ---------------------------------------------------------------------

uint32_t convert_one(pxm_converter_t k, uint32_t pixel, uint32_t group, uint32_t dbytes, uintptr_t param) {
    // For 16-bit sources one array element holds two pixels, so the edge table repeats the value
    // in both halves, as in 0x80008000. The kernel then reads only the first half of this array.
    std::vector<uint32_t> src(group, pixel);
    // Twice the plain size leaves room for the doubled kernels.
    std::vector<uint8_t> dst(group * dbytes * 2);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src.data());
    uint8_t* d = dst.data();
    k(s, d, group, param);
    // Only the first output pixel is returned, so a dithered case sees the offsets of an even
    // position.
    return get(dst.data(), dbytes);
}

struct edge_case {
    const char* name;
    pxm_converter_t kernel;
    uint32_t group, dbytes, pixel;
    uintptr_t param;
    uint32_t expect;
};

const edge_case EDGES[] = {
    {"white to 565", pxm_convert_argb8888_rgb565, 2, 2, 0x00FFFFFF, 0, 0xFFFF},
    {"white to 555", pxm_convert_argb8888_rgb555, 2, 2, 0x00FFFFFF, 0, 0x7FFF},
    {"white to 565 mmx", pxm_convert_argb8888_rgb565_mmx, 4, 2, 0x00FFFFFF, 0, 0xFFFF},
    {"white to 555 mmx", pxm_convert_argb8888_rgb555_mmx, 4, 2, 0x00FFFFFF, 0, 0x7FFF},
    {"white to grey", pxm_convert_argb8888_gray8, 4, 1, 0x00FFFFFF, 0, 253},
    {"white to grey mmx", pxm_convert_argb8888_gray8_mmx, 8, 1, 0x00FFFFFF, 0, 255},
    {"alpha ignored by 565", pxm_convert_argb8888_rgb565, 2, 2, 0xFF000000, 0, 0},
    {"alpha kept by abgr", pxm_convert_argb8888_abgr8888, 1, 4, 0x80123456, 0, 0x80563412},
    {"dither lifts F8FCF8 to white", pxm_convert_argb8888_rgb565d_mmx, 4, 2, 0x00F8FCF8, 1, 0xFFFF},
    {"white saturates 565 even", pxm_convert_argb8888_rgb565d_mmx, 4, 2, 0x00FFFFFF, 0, 0xFFFF},
    {"white saturates 565 odd line", pxm_convert_argb8888_rgb565d_mmx, 4, 2, 0x00FFFFFF, 1, 0xFFFF},
    {"white saturates 555", pxm_convert_argb8888_rgb555d_mmx, 4, 2, 0x00FFFFFF, 1, 0x7FFF},
    {"white saturates 565 2x", pxm_convert_argb8888_rgb565d_mmx_2x, 2, 2, 0x00FFFFFF, 1, 0xFFFF},
    {"1555 top bit dropped", pxm_convert_argb1555_rgb565, 2, 2, 0x80008000, 0, 0},
    {"565 green low bit lost", pxm_convert_rgb565_argb1555, 2, 2, 0x00200020, 0, 0},
};

TEST(ConvertKernels, EdgeValues) {
    for (const edge_case& c : EDGES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert_one(c.kernel, c.pixel, c.group, c.dbytes, c.param), c.expect);
    }
}

struct dither_case {
    const char* name;
    pxm_converter_t kernel;
    // The first flag halves the source count so that four pixels come out either way; the second
    // selects the offsets and the bit layout.
    bool x2, is565;
};
const dither_case DITHERS[] = {
    {"565", pxm_convert_argb8888_rgb565d_mmx, false, true},
    {"565 2x", pxm_convert_argb8888_rgb565d_mmx_2x, true, true},
    {"555", pxm_convert_argb8888_rgb555d_mmx, false, false},
    {"555 2x", pxm_convert_argb8888_rgb555d_mmx_2x, true, false},
};

TEST(ConvertKernels, DitherOffsetsFollowPixelAndLineParity) {
    // Every channel one step below a level boundary: an output channel is 1 exactly when
    // its offset was added. 2x kernels give the left copy the even offsets.
    for (const dither_case& c : DITHERS) {
        // 7 >> 3 and 3 >> 2 are both 0, and adding even 1 makes them 1. The largest offsets give
        // 14 >> 3 and 6 >> 2, still 1, so the output shows whether an offset was added but not its
        // size.
        const uint32_t edge = c.is565 ? 0x00070307 : 0x00070707;
        const uint32_t px[4] = {edge, edge, edge, edge};
        for (uintptr_t line = 0; line < 2; ++line) {
            SCOPED_TRACE(::testing::Message() << c.name << " line " << line);
            uint16_t out[4];
            const uint8_t* s = reinterpret_cast<const uint8_t*>(px);
            uint8_t* d = reinterpret_cast<uint8_t*>(out);
            // Two doubled or four plain pixels fill the output array exactly, and both counts are
            // whole groups.
            c.kernel(s, d, c.x2 ? 2 : 4, line);
            for (int i = 0; i < 4; ++i) {
                // Parity comes from the output index, so the right-hand copy of a doubled pixel is
                // checked against the odd offsets.
                const offs_t& o = (c.is565 ? D565 : D555)[line][i & 1];
                const uint32_t r = o.r > 0, g = o.g > 0, b = o.b > 0;
                const uint32_t expect = c.is565 ? (r << 11 | g << 5 | b) : (r << 10 | g << 5 | b);
                EXPECT_EQ(out[i], expect) << "output " << i;
            }
        }
    }
}

TEST(ConvertKernels, Rgb888PacksThreeBytesPerPixel) {
    const uint32_t px[4] = {0xAA112233, 0xBB445566, 0xCC778899, 0xDDAABBCC};
    uint8_t out[12];
    const uint8_t* s = reinterpret_cast<const uint8_t*>(px);
    uint8_t* d = out;
    pxm_convert_argb8888_rgb888(s, d, 4, 0);
    // Bytes lie in memory as blue, green, red. The source alpha bytes are non-zero, so one
    // slipping through would displace everything after it.
    const uint8_t expect[12] = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(std::memcmp(out, expect, 12), 0);
}

// ---- block copies and the fill ---------------------------------------------------------

struct copy_case {
    const char* name;
    pxm_converter_t kernel;
};
// These kernels take their count in bytes and have no group, so they are kept out of the big table
// and tested for an exact length.
const copy_case BYTE_COPIES[] = {
    {"memcpy", pxm_memcpy},
    {"fpu_memcpy", pxm_fpu_memcpy},
    {"mmx_memcpy", pxm_mmx_memcpy},
};

TEST(ConvertCopies, ByteCopiesCopyEveryByteIncludingTheTail) {
    for (const copy_case& c : BYTE_COPIES) {
        // The lengths sit on and next to 16, 32 and 64, where a block loop hands over to its tail
        // code.
        for (uint32_t n : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 100u, 320u}) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << n);
            const std::vector<uint8_t> src = random_bytes(n, n);
            std::vector<uint8_t> dst(n + 8, 0xEE);
            const uint8_t* s = src.data();
            uint8_t* d = dst.data();
            const pxm_conv_end_t end = c.kernel(s, d, n, 0);
            s = end.src;
            d = end.dst;
            // The pointers must move by exactly n, even for 1 or 33 bytes, unlike the pixel copies
            // that stop at a whole group.
            EXPECT_EQ(s, src.data() + n);
            EXPECT_EQ(d, dst.data() + n);
            EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
            for (uint32_t i = n; i < n + 8; ++i) EXPECT_EQ(dst[i], 0xEE);
        }
    }
}

// Ten pixels hold two groups of four, so 32 bytes are copied and the last two pixels are left to
// the caller.
TEST(ConvertCopies, ThirtyTwoBitCopyOfTenPixelsCopiesEight) {
    for (pxm_converter_t k : {pxm_memcpy_32bpp, pxm_fpu_memcpy_32bpp, pxm_mmx_memcpy_32bpp}) {
        uint32_t src[10], dst[10];
        // Every source word is non-zero and different, so a zero in the destination can only mean
        // that the word was not written.
        for (uint32_t i = 0; i < 10; ++i) src[i] = 0x01010101u * (i + 1), dst[i] = 0;
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
        uint8_t* d = reinterpret_cast<uint8_t*>(dst);
        const pxm_conv_end_t end = k(s, d, 10, 0);
        EXPECT_EQ(end.src, s + 32);
        EXPECT_EQ(end.dst, d + 32);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dst[i], src[i]);
        EXPECT_EQ(dst[8], 0u);
        EXPECT_EQ(dst[9], 0u);
    }
}

TEST(ConvertCopies, DoubledByteCopiesDoubleEveryWholeWord) {
    for (pxm_converter_t k : {pxm_memcpy_2x, pxm_mmx_memcpy_2x}) {
        // 44 bytes: one 32-byte block (two 16-byte ones), three words after it, no tail.
        for (uint32_t bytes : {32u, 44u, 46u}) {
            SCOPED_TRACE(bytes);
            const std::vector<uint8_t> src = random_bytes(bytes, bytes);
            std::vector<uint8_t> dst(2 * bytes + 8, 0xEE);
            const uint8_t* s = src.data();
            uint8_t* d = dst.data();
            const pxm_conv_end_t end = k(s, d, bytes, 0);
            s = end.src;
            d = end.dst;
            // 46 bytes hold 11 words: the source moves by 44 and the destination by 88, and the
            // last two source bytes are not doubled.
            const uint32_t words = bytes / 4;
            EXPECT_EQ(s, src.data() + 4 * words);
            EXPECT_EQ(d, dst.data() + 8 * words);
            for (uint32_t w = 0; w < words; ++w) {
                // Doubling works on 4-byte units, so each word appears twice in a row; the bytes
                // inside it are not repeated singly.
                EXPECT_EQ(get(&dst[8 * w], 4), get(&src[4 * w], 4)) << w;
                EXPECT_EQ(get(&dst[8 * w + 4], 4), get(&src[4 * w], 4)) << w;
            }
            EXPECT_EQ(dst[8 * words], 0xEE);
        }
    }
}

TEST(ConvertFill, StoresWholeWordsOnly) {
    for (uint32_t bytes : {0u, 3u, 4u, 32u, 36u, 38u, 100u}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> buf(bytes + 8, 0xEE);
        // The four bytes of the value differ, so the check below also proves their order in
        // memory: 11 22 33 44.
        pxm_memset(buf.data(), 0x44332211, bytes);
        // Clears the two low bits: 38 bytes become 36, and 3 become 0, so a short fill writes
        // nothing.
        const uint32_t written = bytes & ~3u;
        for (uint32_t i = 0; i < written; ++i) ASSERT_EQ(buf[i], 0x11 + 0x11 * (i % 4)) << i;
        for (uint32_t i = written; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << i;
    }
}

// ---- line drivers -------------------------------------------------------------------------

struct call_t {
    // Stored as distances from the buffer starts, so the expected lists can be plain numbers
    // wherever the buffers happen to lie.
    ptrdiff_t src, dst;
    uint32_t count;
    uintptr_t param;
    // Needed so that EXPECT_EQ can compare whole vectors of calls, which checks their number and
    // order too.
    bool operator==(const call_t& o) const {
        return src == o.src && dst == o.dst && count == o.count && param == o.param;
    }
};
// A kernel is a plain function pointer and can carry no state, so the recording goes through these
// globals.
std::vector<call_t> calls;
const uint8_t* call_src_base;
uint8_t* call_dst_base;

// Records its call and advances like a 1-byte-to-2-byte kernel.
pxm_conv_end_t recording_kernel(const uint8_t* src, uint8_t* dst, uint32_t count, uintptr_t param) {
    calls.push_back({src - call_src_base, dst - call_dst_base, count, param});
    // The source and destination steps differ on purpose: a driver that mixed up the two pointers
    // or skips would give wrong offsets.
    return {src + count, dst + 2 * count};
}

class ConvertDrivers : public ::testing::Test {
protected:
    // Clears what an earlier test recorded and sets the bases before any driver runs; the recorded
    // offsets are meaningless without them.
    void SetUp() override {
        calls.clear();
        call_src_base = src;
        call_dst_base = dst;
    }
    uint8_t src[4096] = {};
    uint8_t dst[4096] = {};
};

// The skip is added to where the kernel stopped, not to the line start: 8 + 4 = 12 in the source
// and 16 + 10 = 26 in the destination. The fourth value is the number of lines left, which gives
// dithering its line parity.
TEST_F(ConvertDrivers, ConvertCountsLinesDownAndAddsTheSkips) {
    _pxm_convert(dst, src, 8, 3, 4, 10, recording_kernel);
    const std::vector<call_t> expect = {{0, 0, 8, 3}, {12, 26, 8, 2}, {24, 52, 8, 1}};
    EXPECT_EQ(calls, expect);
}

TEST_F(ConvertDrivers, TableFormPassesTheTable) {
    const uint8_t table[4] = {};
    const uintptr_t t = reinterpret_cast<uintptr_t>(table);
    _pxm_convert_8to32(dst, src, table, 8, 2, 4, 10, recording_kernel);
    // The fourth value stays the table address on every line, so no line count reaches the kernel
    // in this form.
    const std::vector<call_t> expect = {{0, 0, 8, t}, {12, 26, 8, t}};
    EXPECT_EQ(calls, expect);
}

TEST_F(ConvertDrivers, DoubledFormsWriteEverySourceLineTwice) {
    _pxm_convert_2x(dst, src, 8, 2, 4, 10, recording_kernel);
    // The source returns to the line start for the second copy while the destination moves on.
    // Both copies see the same line count, so a dithering kernel would use the same offsets for
    // the two lines.
    const std::vector<call_t> expect = {{0, 0, 8, 2}, {0, 26, 8, 2}, {12, 52, 8, 1}, {12, 78, 8, 1}};
    EXPECT_EQ(calls, expect);

    // The second driver runs in the same test, so SetUp does not clear the list in between.
    calls.clear();
    const uint8_t table[4] = {};
    const uintptr_t t = reinterpret_cast<uintptr_t>(table);
    _pxm_convert_8to32_2x(dst, src, table, 8, 1, 4, 10, recording_kernel);
    const std::vector<call_t> expect_t = {{0, 0, 8, t}, {0, 26, 8, t}};
    EXPECT_EQ(calls, expect_t);
}

// A loop that tested its count only after the first call would run the kernel once here, and an
// unsigned count would then wrap below zero.
TEST_F(ConvertDrivers, ZeroLinesCallNothing) {
    _pxm_convert(dst, src, 8, 0, 4, 10, recording_kernel);
    _pxm_convert_2x(dst, src, 8, 0, 4, 10, recording_kernel);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ConvertDrivers, RealKernelOverARectangleKeepsTheMargins) {
    // 16 of 24 pixels per line: the 8 margin pixels of each line stay as they were.
    std::vector<uint32_t> s(24 * 3), d(24 * 3, 0xEEEEEEEE);
    // The channels are i, 2i and 3i. With i at most 71 they reach 213, so none carries into the
    // next, every pixel is different and alpha stays 0. No converted pixel can look like the 0xEE
    // margin.
    for (uint32_t i = 0; i < s.size(); ++i) s[i] = 0x00010203u * i;
    _pxm_convert(reinterpret_cast<uint8_t*>(d.data()), reinterpret_cast<const uint8_t*>(s.data()), 16, 3,
                 32, 32, pxm_convert_argb8888_abgr8888);
    // Converted pixels and margins are checked in one pass, so a wrong skip shows both as shifted
    // pixels and as overwritten margin.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 24; ++x)
            EXPECT_EQ(d[y * 24 + x], x < 16 ? ref_abgr(s[y * 24 + x]) : 0xEEEEEEEE) << x << "," << y;
}

// ---- kernel choice ---------------------------------------------------------------------------

constexpr uint32_t M555[3] = {0x7C00, 0x3E0, 0x1F};
// Masks are listed red, green, blue, the order in which the choice function receives them.
constexpr uint32_t M565[3] = {0xF800, 0x7E0, 0x1F};
constexpr uint32_t MARGB[3] = {0xFF0000, 0xFF00, 0xFF};
// Red sits in the lowest byte, the reverse of MARGB. With equal depths, only the masks tell a
// 32-bit copy from a channel swap.
constexpr uint32_t MABGR[3] = {0xFF, 0xFF00, 0xFF0000};
// Used for 8-bit destinations, which have no channel masks.
constexpr uint32_t MNONE[3] = {0, 0, 0};

constexpr uint32_t MMX = PXM_MODE_MMX, PLANAR = PXM_MODE_PLANAR;
constexpr uint32_t X2 = PXM_CONV_X2, DITHER = PXM_CONV_DITHER;
constexpr uint32_t REAL = PXM_CONV_REAL, XLAT = PXM_CONV_XLAT;

struct choice_case {
    uint32_t src_bpp, dst_bpp;
    const uint32_t* masks;
    // The first set holds conversion options and may gain bits during the call; the second
    // describes the mode and has to come back unchanged.
    uint32_t convflags, flags;
    bool fpu;
    pxm_converter_t expect;
    uint32_t added;  // bits the choice adds to convflags
};

// Rows show the order of preference. Planar beats MMX for 8-bit copies, and MMX beats the FPU.
// Where no special form exists, the choice falls back: doubled grey uses the integer kernel even
// with MMX, and dithering without MMX gives the plain kernel. 32 to 8 without a grey or fake
// option finds no kernel but still adds REAL.
const choice_case CHOICES[] = {
    // 8 -> 8
    {8, 8, MNONE, 0, PLANAR | MMX, true, pxm_convert_index8_planar, 0},
    {8, 8, MNONE, X2, MMX, true, pxm_convert_index8_2x, 0},
    {8, 8, MNONE, 0, MMX, true, pxm_mmx_memcpy, 0},
    {8, 8, MNONE, 0, 0, true, pxm_fpu_memcpy, 0},
    {8, 8, MNONE, 0, 0, false, pxm_memcpy, 0},
    // 15 / 16 -> 16
    {15, 16, M555, X2, MMX, true, pxm_convert_16bpp_2x, 0},
    {15, 16, M555, 0, MMX, true, pxm_mmx_memcpy_16bpp, 0},
    {15, 16, M555, 0, 0, true, pxm_fpu_memcpy_16bpp, 0},
    {15, 16, M555, 0, 0, false, pxm_memcpy_16bpp, 0},
    {15, 16, M565, 0, MMX, true, pxm_convert_argb1555_rgb565, REAL},
    {15, 16, M565, X2, 0, false, pxm_convert_argb1555_rgb565_2x, REAL},
    {16, 16, M565, 0, 0, false, pxm_memcpy_16bpp, 0},
    {16, 16, M565, X2, 0, false, pxm_convert_16bpp_2x, 0},
    {16, 16, M555, 0, MMX, false, pxm_convert_rgb565_argb1555, REAL},
    {16, 16, M555, X2, 0, false, pxm_convert_rgb565_argb1555_2x, REAL},
    // 15 / 16 -> 8 through the table
    {15, 8, MNONE, 0, 0, false, pxm_convert_16bpp_index8_xlat, REAL | XLAT},
    {16, 8, MNONE, X2, MMX, false, pxm_convert_16bpp_index8_xlat_2x, REAL | XLAT},
    // 32 -> 32
    {32, 32, MARGB, X2, MMX, true, pxm_mmx_memcpy_32bpp_2x, 0},
    {32, 32, MARGB, 0, MMX, true, pxm_mmx_memcpy_32bpp, 0},
    {32, 32, MARGB, X2, 0, true, pxm_memcpy_32bpp_2x, 0},
    {32, 32, MARGB, 0, 0, true, pxm_fpu_memcpy_32bpp, 0},
    {32, 32, MARGB, 0, 0, false, pxm_memcpy_32bpp, 0},
    {32, 32, MABGR, 0, MMX, true, pxm_convert_argb8888_abgr8888, REAL},
    {32, 32, MABGR, X2, 0, false, pxm_convert_argb8888_abgr8888_2x, REAL},
    // 32 -> 24
    {32, 24, MARGB, 0, 0, false, pxm_convert_argb8888_rgb888, REAL},
    {32, 24, MARGB, X2, 0, false, pxm_convert_argb8888_rgb888_2x, REAL},
    // 32 -> 16
    {32, 16, M555, DITHER, MMX, false, pxm_convert_argb8888_rgb555d_mmx, REAL},
    {32, 16, M555, DITHER | X2, MMX, false, pxm_convert_argb8888_rgb555d_mmx_2x, REAL},
    {32, 16, M555, 0, MMX, false, pxm_convert_argb8888_rgb555_mmx, REAL},
    {32, 16, M555, X2, MMX, false, pxm_convert_argb8888_rgb555_mmx_2x, REAL},
    {32, 16, M555, DITHER, 0, false, pxm_convert_argb8888_rgb555, REAL},
    {32, 16, M555, X2, 0, false, pxm_convert_argb8888_rgb555_2x, REAL},
    {32, 16, M565, DITHER, MMX, false, pxm_convert_argb8888_rgb565d_mmx, REAL},
    {32, 16, M565, DITHER | X2, MMX, false, pxm_convert_argb8888_rgb565d_mmx_2x, REAL},
    {32, 16, M565, 0, MMX, false, pxm_convert_argb8888_rgb565_mmx, REAL},
    {32, 16, M565, X2, MMX, false, pxm_convert_argb8888_rgb565_mmx_2x, REAL},
    {32, 16, M565, 0, 0, true, pxm_convert_argb8888_rgb565, REAL},
    {32, 16, M565, X2, 0, false, pxm_convert_argb8888_rgb565_2x, REAL},
    // 32 -> 8
    {32, 8, MNONE, PXM_CONV_FAKE18, PLANAR | MMX, false, pxm_convert_argb8888_fake18_planar, REAL},
    {32, 8, MNONE, PXM_CONV_FAKE12, PLANAR, false, pxm_convert_argb8888_fake12_planar, REAL},
    {32, 8, MNONE, PXM_CONV_GRAY, MMX | PLANAR, false, pxm_convert_argb8888_gray8_mmx_planar, REAL},
    {32, 8, MNONE, PXM_CONV_GRAY, MMX, false, pxm_convert_argb8888_gray8_mmx, REAL},
    {32, 8, MNONE, PXM_CONV_GRAY | X2, MMX, false, pxm_convert_argb8888_gray8_2x, REAL},
    {32, 8, MNONE, PXM_CONV_GRAY | X2, 0, false, pxm_convert_argb8888_gray8_2x, REAL},
    {32, 8, MNONE, PXM_CONV_GRAY, PLANAR, false, pxm_convert_argb8888_gray8_planar, REAL},
    {32, 8, MNONE, PXM_CONV_GRAY, 0, false, pxm_convert_argb8888_gray8, REAL},
    {32, 8, MNONE, 0, 0, false, nullptr, REAL},
    // No kernel
    {24, 24, MARGB, 0, 0, false, nullptr, 0},
    {24, 32, MARGB, 0, 0, false, nullptr, 0},
    {8, 16, M565, 0, 0, false, nullptr, 0},
    {8, 32, MARGB, 0, 0, false, nullptr, 0},
    {15, 16, MARGB, 0, 0, false, nullptr, 0},
    {32, 32, M565, 0, 0, false, nullptr, 0},
    {32, 16, MARGB, 0, MMX, false, nullptr, 0},
    {32, 24, MABGR, 0, 0, false, nullptr, 0},
};

TEST(ConvertChoice, FirstMatchingRowWins) {
    for (size_t i = 0; i < sizeof(CHOICES) / sizeof(CHOICES[0]); ++i) {
        const choice_case& c = CHOICES[i];
        SCOPED_TRACE(::testing::Message() << "row " << i << ": " << c.src_bpp << " -> " << c.dst_bpp);
        // Working copies, because the call changes the conversion flags in place and the table is
        // constant.
        uint32_t convflags = c.convflags, flags = c.flags;
        const pxm_converter_t k =
            pxm_get_converter(c.src_bpp, c.dst_bpp, c.masks[0], c.masks[1], c.masks[2], convflags, flags, c.fpu);
        EXPECT_EQ(k, c.expect);
        // Bits given by the caller must survive; the choice may only add to them.
        EXPECT_EQ(convflags, c.convflags | c.added);
        EXPECT_EQ(flags, c.flags);
    }
}

}  // namespace
