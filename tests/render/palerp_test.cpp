// Palette ramps and fades: the ramp's steps, exponents and highlight, the fade's integer
// mix, and which entries (and which bytes of them) each call may touch.
#include <gtest/gtest.h>

#include <cmath>

#include "pixmora/surface.h"
#include "render/palerp.h"

namespace {

// Takes 0xRRGGBB and fills the struct from the low byte up, so 0x102030 stores 0x30, 0x20, 0x10.
// The fourth byte is 0, unlike the 0x77 that `fill` sets, so a call that copied it into an entry
// would show.
argb32 colour(uint32_t rgb) {
    return {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0};
}

// Inverse of `colour` for the three colour channels; the fourth byte is dropped, which is why
// tests check `a` on its own.
uint32_t rgb_of(const argb32& e) { return uint32_t(e.r) << 16 | e.g << 8 | e.b; }

// A palette whose entries all hold `rgb` and a fourth byte of 0x77.
void fill(pxm_palette& pal, uint32_t rgb) {
    for (uint32_t i = 0; i < pal.count; ++i) {
        pal.data[i] = colour(rgb);
        pal.data[i].a = 0x77;
    }
}

const vec3f LINEAR = {1.0f, 1.0f, 1.0f};

// ---- pal_calc ---------------------------------------------------------------------------

TEST(PalCalc, RampSteps) {
    struct ramp_case_t {
        const char* name;
        uint32_t from, to;
        vec3f gamma;
        int count, entry;
        uint32_t expect;
    };
    const ramp_case_t cases[] = {
        // m = 0.25, h = 0.0125: 0.5125 x 255 = 130.69
        {"black to white, half way", 0x000000, 0xFFFFFF, LINEAR, 2, 1, 0x828282},
        {"first entry is `from` (its highlight rounds away)", 0x102030, 0xFFFFFF, LINEAR, 2, 0, 0x102030},
        // 0.25, 0.5, 0.7071 lifted by 0.0125
        {"per-channel exponents", 0x000000, 0xFFFFFF, {2.0f, 1.0f, 0.5f}, 4, 2, 0x4282B7},
        // t = 0.75, not 1: 0.76 x 255 in red, the highlight alone in green and blue
        {"last entry stops short of `to`", 0x000000, 0xFF0000, LINEAR, 4, 3, 0xC10202},
        // green 0.98 + 0.048 saturates; red and blue get the highlight only
        {"highlight saturates a channel", 0x00FA00, 0x00FA00, LINEAR, 1, 0, 0x0CFF0C},
        {"white stays white", 0xFFFFFF, 0xFFFFFF, LINEAR, 3, 2, 0xFFFFFF},
    };
    for (const ramp_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        pxm_palette pal(256, 32);
        fill(pal, 0x555555);
        // An entry's position on the ramp is its index over the count: entry 1 of 2 and entry 2 of
        // 4 both sit at 0.5, entry 3 of 4 at 0.75. Results are truncated, not rounded, so 130.69
        // becomes 130, or 0x82.
        pal_calc(&pal, colour(c.from), colour(c.to), c.gamma, 0, c.count, false);
        EXPECT_EQ(rgb_of(pal.data[c.entry]), c.expect);
        EXPECT_EQ(pal.data[c.entry].a, 0x77);
        EXPECT_EQ(rgb_of(pal.data[c.count]), 0x555555u);  // one past the range
    }
}

// Every channel of the end colour is above that of the start, so no channel may fall along the
// ramp. Equal neighbours are allowed because truncation to bytes can repeat a value.
TEST(PalCalc, RampIsMonotonicAndTheFlagChangesNothing) {
    pxm_palette a(256, 32), b(256, 32);
    const vec3f gamma = {0.8f, 1.2f, 2.0f};
    pal_calc(&a, colour(0x000010), colour(0xE0C0FF), gamma, 0, 128, false);
    pal_calc(&b, colour(0x000010), colour(0xE0C0FF), gamma, 0, 128, true);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(rgb_of(a.data[i]), rgb_of(b.data[i])) << i;
        if (i > 0) {
            EXPECT_GE(a.data[i].r, a.data[i - 1].r) << i;
            EXPECT_GE(a.data[i].g, a.data[i - 1].g) << i;
            EXPECT_GE(a.data[i].b, a.data[i - 1].b) << i;
        }
    }
}

// The same request, entries 10 to 19, goes to a palette that holds them all and to one that ends
// at 15.
TEST(PalCalc, WritesOnlyItsRangeAndStaysInsideThePalette) {
    pxm_palette big(32, 32), small(16, 32);
    fill(big, 0x010203);
    fill(small, 0x010203);
    pal_calc(&big, colour(0x000000), colour(0xFFFFFF), LINEAR, 10, 10, false);
    pal_calc(&small, colour(0x000000), colour(0xFFFFFF), LINEAR, 10, 10, false);
    for (uint32_t i = 0; i < 32; ++i) {
        bool in_range = i >= 10 && i < 20;
        // The ramp from black to white gives greys only, and 0x010203 is not a grey, so an entry
        // still holding it was not written.
        EXPECT_EQ(rgb_of(big.data[i]) == 0x010203u, !in_range) << i;
        if (i < 16) {
            // Cutting the range at the palette's end must not rescale the ramp: entry 15 is still
            // step 5 of 10, not step 5 of the 6 that fit.
            EXPECT_EQ(rgb_of(small.data[i]), rgb_of(big.data[i])) << i;
        }
    }
    EXPECT_EQ(rgb_of(big.data[10]), 0x000000u);
    // Entries -5 to -3 all lie before the palette, and the next call has a count of zero, so
    // neither may write.
    pal_calc(&small, colour(0), colour(0xFFFFFF), LINEAR, -5, 3, false);
    pal_calc(&small, colour(0), colour(0xFFFFFF), LINEAR, 0, 0, false);
    EXPECT_EQ(rgb_of(small.data[0]), 0x010203u);
}

// ---- pal_fade ---------------------------------------------------------------------------

TEST(PalFade, IntegerMix) {
    struct fade_case_t {
        const char* name;
        uint32_t src, target;
        int amount;
        uint32_t expect;
    };
    const fade_case_t cases[] = {
        {"255 keeps the source minus rounding", 0xFF00FF, 0x00FF00, 255, 0xFE00FE},
        {"0 gives the colour x 255 >> 8", 0x123456, 0xFF8001, 0, 0xFE7F00},
        {"half way to black", 0xFF8000, 0x000000, 128, 0x7F4000},
        {"half way to white", 0x000000, 0xFFFFFF, 128, 0x7E7E7E},
        {"above 255 counts as 255", 0xFF00FF, 0x00FF00, 300, 0xFE00FE},
        {"below 0 counts as 0", 0x123456, 0xFF8001, -7, 0xFE7F00},
    };
    for (const fade_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        pxm_palette src(256, 32), dst(256, 32);
        fill(src, c.src);
        fill(dst, 0xABCDEF);
        // Start 4 and count 8 cover entries 4 to 11; the checks below take both ends of that range
        // and the entry just outside each.
        pal_fade(&dst, &src, colour(c.target), c.amount, 4, 8);
        EXPECT_EQ(rgb_of(dst.data[4]), c.expect);
        EXPECT_EQ(rgb_of(dst.data[11]), c.expect);
        EXPECT_EQ(dst.data[4].a, 0x77);
        EXPECT_EQ(rgb_of(dst.data[3]), 0xABCDEFu);
        EXPECT_EQ(rgb_of(dst.data[12]), 0xABCDEFu);
    }
}

TEST(PalFade, InPlaceCountZeroAndRangesPastTheEnd) {
    pxm_palette pal(16, 32);
    fill(pal, 0x808080);
    // With amount 0 a written entry would turn to 0xFEFEFE, so the unchanged 0x808080 shows that a
    // count of zero writes nothing.
    pal_fade(&pal, &pal, colour(0xFFFFFF), 0, 0, 0);
    EXPECT_EQ(rgb_of(pal.data[0]), 0x808080u);
    pal_fade(&pal, &pal, colour(0x000000), 128, 12, 100);  // only 12 ... 15 exist
    EXPECT_EQ(rgb_of(pal.data[11]), 0x808080u);
    EXPECT_EQ(rgb_of(pal.data[12]), 0x404040u);
    EXPECT_EQ(rgb_of(pal.data[15]), 0x404040u);

    pxm_palette longer(32, 32);
    fill(longer, 0xFFFFFF);
    // The shorter palette sets the limit. Entry 0 becomes 128 x 255 >> 8 = 127, while entry 16
    // keeps 0xFF, a value the mix cannot produce since its maximum is 254.
    pal_fade(&longer, &pal, colour(0), 255, 0, 32);  // the source has only 16
    EXPECT_EQ(rgb_of(longer.data[0]), 0x7F7F7Fu);
    EXPECT_EQ(rgb_of(longer.data[16]), 0xFFFFFFu);
}

}  // namespace
