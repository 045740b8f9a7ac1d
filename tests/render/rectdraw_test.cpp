// Rectangle fill and blits: per-pixel results against a plain per-byte model, the carry
// of the additive kernels, the 7-bit rule of the subtractive one, row skips, unaligned
// rows, and that nothing outside the rectangle is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "render/rectdraw.h"

namespace {

constexpr int PITCH = 384;
constexpr int ROWS = 24;

// A menu-like surface: 384-byte rows, filled with a pattern.
struct surface_t {
    std::vector<uint8_t> px = std::vector<uint8_t>(PITCH * ROWS);
    explicit surface_t(uint8_t seed = 0) {
        // The step of 7 is odd, so any 256 pixels in a row hold different values. A row adds 384 x
        // 7, which is 128 modulo 256, so vertical neighbours differ too, and a write shifted by a
        // pixel or a row shows up.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(seed + i * 7);
    }
    uint8_t* at(int x, int y) { return &px[size_t(y) * PITCH + x]; }
};

// Copies the bytes instead of casting the pointer, because the tests use odd addresses where a
// direct 32-bit read would be misaligned.
uint32_t word_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void set_word(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- Fill ------------------------------------------------------------------------------

TEST(RectFillAdd, OnePixelWideVerticalLine) {
    surface_t s, before;
    before = s;
    // Width counts groups of four pixels, so 1 is the narrowest rectangle; only the low byte of
    // the value is set, which leaves a line one pixel wide. The skip is added after the four bytes
    // of the group, hence PITCH - 4. Column 13 holds 91 or 219, so adding 24 never carries into
    // column 14.
    rect_fill_add(s.at(13, 2), 0x00000018, 1, 15, PITCH - 4);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < PITCH; ++x) {
            uint8_t expect = *before.at(x, y);
            if (x == 13 && y >= 2 && y < 17) expect = uint8_t(expect + 24);
            ASSERT_EQ(*s.at(x, y), expect) << x << ", " << y;
        }
}

TEST(RectFillAdd, ValueBytesAddressPixelsOfEachGroup) {
    const uint32_t values[] = {0x18181818, 0x00000018, 0x18000000, 0x00030201};
    for (uint32_t v : values) {
        SCOPED_TRACE(v);
        surface_t s(0), before(0);
        // The largest sum is 127 + 24 = 151, so no carry crosses between pixels and the per-byte
        // model below holds exactly.
        for (uint8_t& p : s.px) p &= 0x7F;  // sums stay below 256
        before = s;
        rect_fill_add(s.at(5, 3), v, 3, 4, PITCH - 12);
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < PITCH; ++x) {
                bool inside = x >= 5 && x < 17 && y >= 3 && y < 7;
                // The low byte of the value belongs to the leftmost pixel of a group, and groups
                // are counted from the rectangle's left edge at column 5, not from aligned
                // addresses. For 0x00030201 columns 5 to 8 gain 1, 2, 3 and 0.
                uint8_t add = inside ? uint8_t(v >> (8 * ((x - 5) % 4))) : 0;
                ASSERT_EQ(*s.at(x, y), uint8_t(*before.at(x, y) + add)) << x << ", " << y;
            }
    }
}

// Four pixels are added as one 32-bit number. In the first call 255 + 1 leaves 0 and carries 1,
// turning the 10 beside it into 11; in the second the carry leaves the top of the word and is
// lost, so the 70 stays.
TEST(RectFillAdd, OverflowCarriesIntoTheRightNeighbourWithinTheGroupOnly) {
    uint8_t row[12] = {255, 10, 20, 30, 40, 50, 60, 255, 70, 80, 90, 100};
    rect_fill_add(row, 0x00000001, 1, 1, 0);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 11);
    rect_fill_add(row + 4, 0x01000000, 1, 1, 0);  // the fourth pixel overflows out of the word
    EXPECT_EQ(row[7], 0);
    EXPECT_EQ(row[8], 70);
}

// Zero and negative sizes are tried in each dimension with the other one valid, so each kernel has
// to check both before its first group.
TEST(RectKernels, WidthOrHeightBelowOneDrawsNothing) {
    surface_t s, before;
    before = s;
    std::vector<uint8_t> src(64, 1);
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}};
    for (const auto& wh : sizes) {
        rect_fill_add(s.at(8, 8), 0x01010101, wh[0], wh[1], PITCH - 16);
        rect_blit_add(s.at(8, 8), src.data(), wh[0], wh[1], PITCH - 16, 0);
        rect_blit_subs(s.at(8, 8), src.data(), wh[0], wh[1], PITCH - 16, 0);
        rect_blit_mask(s.at(8, 8), src.data(), wh[0], wh[1], PITCH - 16, 0);
    }
    EXPECT_EQ(s.px, before.px);
}

// ---- Additive blit ---------------------------------------------------------------------

TEST(RectBlitAdd, AddsASourceWithItsOwnSkipAtAnyAlignment) {
    // A 3-group x 5-row window of a 20-byte-wide source image, onto an odd address.
    std::vector<uint8_t> src(20 * 5);
    // Source bytes stay at or below 60 and the destination at or below 127, so sums reach 187 at
    // most and no carry disturbs the comparison.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % 61);
    surface_t s, before;
    for (uint8_t& p : s.px) p &= 0x7F;
    before = s;
    // Each image has its own skip: a row consumes 12 bytes on both sides, then the source moves on
    // 8 to complete its 20 and the destination moves on PITCH - 12. Starting 2 bytes into the
    // source makes a mixed-up skip read the wrong columns.
    rect_blit_add(s.at(7, 1), src.data() + 2, 3, 5, PITCH - 12, 20 - 12);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < PITCH; ++x) {
            bool inside = x >= 7 && x < 19 && y >= 1 && y < 6;
            uint8_t add = inside ? src[size_t(y - 1) * 20 + 2 + (x - 7)] : 0;
            ASSERT_EQ(*s.at(x, y), uint8_t(*before.at(x, y) + add)) << x << ", " << y;
        }
}

// 200 + 100 = 300 leaves 44 and carries 1, so the neighbour goes from 1 to 2 although its own
// source byte is 0.
TEST(RectBlitAdd, OverflowCarriesIntoTheRightNeighbour) {
    uint8_t dst[4] = {200, 1, 2, 3};
    const uint8_t src[4] = {100, 0, 0, 0};
    rect_blit_add(dst, src, 1, 1, 0, 0);
    EXPECT_EQ(dst[0], 44);
    EXPECT_EQ(dst[1], 2);
}

// ---- Saturating subtractive blit -------------------------------------------------------

TEST(RectBlitSubs, SevenBitSaturationPerPixel) {
    struct subs_case_t {
        uint8_t d, s, expect;
    };
    const subs_case_t cases[] = {
        {7, 10, 0}, {100, 10, 90}, {127, 0, 127}, {0, 127, 0}, {127, 127, 0}, {64, 63, 1},
        // destination bytes of 128 or more lose their top bit
        {200, 10, 62}, {130, 10, 0}, {255, 0, 127}, {128, 0, 0},
    };
    for (const subs_case_t& c : cases) {
        // The case in each lane, with neighbours that would borrow if lanes leaked.
        for (int lane = 0; lane < 4; ++lane) {
            // The other three lanes compute 0 - 127, the largest possible deficit. They must end
            // at 0 without taking anything from the lane under test.
            uint8_t dst[4] = {0, 0, 0, 0}, src[4] = {127, 127, 127, 127};
            dst[lane] = c.d;
            src[lane] = c.s;
            rect_blit_subs(dst, src, 1, 1, 0, 0);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(dst[i], i == lane ? c.expect : 0)
                    << int(c.d) << " - " << int(c.s) << " in lane " << lane << ", byte " << i;
        }
    }
}

TEST(RectBlitSubs, MatchesPerPixelMaxOnRandomSevenBitImages) {
    std::mt19937 rng(5);
    surface_t s, before;
    for (uint8_t& p : s.px) p = uint8_t(rng() & 0x7F);
    before = s;
    // Eight groups of four bytes by nine rows, packed without gaps, so the source skip is 0. Both
    // images are limited to seven bits, where the kernel equals a plain clamped subtraction.
    std::vector<uint8_t> src(8 * 4 * 9);
    for (uint8_t& p : src) p = uint8_t(rng() & 0x7F);
    rect_blit_subs(s.at(33, 4), src.data(), 8, 9, PITCH - 32, 0);
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < PITCH; ++x) {
            bool inside = x >= 33 && x < 65 && y >= 4 && y < 13;
            int expect = *before.at(x, y);
            // The difference is taken as an int, so it can go negative before being clamped; in a
            // byte it would wrap.
            if (inside) expect = std::max(expect - src[size_t(y - 4) * 32 + (x - 33)], 0);
            ASSERT_EQ(*s.at(x, y), expect) << x << ", " << y;
        }
}

// ---- Masked blit -----------------------------------------------------------------------

TEST(RectBlitMask, MaskChoosesBetweenDestinationAndSource) {
    uint8_t dst[4];
    set_word(dst, 0x44332211);
    uint32_t src[2] = {0x00110022, 0xFF00FF00};
    rect_blit_mask(dst, reinterpret_cast<const uint8_t*>(src), 1, 1, 0, 0);
    EXPECT_EQ(word_at(dst), 0x44112222u);
}

TEST(RectBlitMask, InterleavedSourceRowsWithSkip) {
    // 2 groups x 3 rows, each source row followed by 8 bytes the blit must step over.
    std::vector<uint32_t> src;
    for (uint32_t r = 0; r < 3; ++r) {
        // Some value bits lie where the mask keeps the destination. The value is not masked
        // itself, so there the two are ORed together, as the expected words below also do.
        src.insert(src.end(), {0x0A0B0C0D + r, 0x00FF00FFu, 0x01020304u * (r + 1), 0xFFFFFF00u});
        // Filler that must never be read: if the skip were ignored, the second row would take
        // these words as its first value and mask.
        src.insert(src.end(), {0xDEADBEEF, 0xDEADBEEF});
    }
    surface_t s, before;
    before = s;
    // The two sides advance at different rates: two groups take 16 source bytes but only 8
    // destination bytes, so the destination skip is PITCH - 8 while the source skip covers the
    // filler alone.
    rect_blit_mask(s.at(3, 5), reinterpret_cast<const uint8_t*>(src.data()), 2, 3, PITCH - 8, 8);
    for (int r = 0; r < 3; ++r) {
        const uint8_t* d = s.at(3, 5 + r);
        const uint8_t* b = before.at(3, 5 + r);
        uint32_t g0 = (word_at(b) & 0x00FF00FF) | (0x0A0B0C0D + r);
        uint32_t g1 = (word_at(b + 4) & 0xFFFFFF00) | (0x01020304u * (r + 1));
        EXPECT_EQ(word_at(d), g0) << r;
        EXPECT_EQ(word_at(d + 4), g1) << r;
        EXPECT_EQ(d[-1], b[-1]);
        EXPECT_EQ(d[8], b[8]);
    }
    // Rows 5 to 7 are drawn, so row 8 is the first one below the rectangle.
    EXPECT_EQ(*s.at(3, 8), *before.at(3, 8));
}

}  // namespace
