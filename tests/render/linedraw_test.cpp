// Sub-pixel lines: which pixels a line covers (ceilings, pre-step, the far end left out,
// the one-pixel slope form), the twelve pixel operations in both orientations, the
// weight and pitch tables, and the clipper, including 16.16 input and the guarantee that a
// clipped line stays inside its surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/linedraw.h"

namespace {

constexpr int32_t ONE = 0x10000;

vec2x fx(double x, double y) {
    return vec2x{static_cast<int32_t>(std::lround(x * ONE)), static_cast<int32_t>(std::lround(y * ONE))};
}

// A surface with a margin all round, its pitch table built.
struct canvas_t {
    static constexpr int MARGIN = 8;
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    canvas_t(int w, int h, uint8_t fill = 0)
        : width(w), height(h), pitch(w + 2 * MARGIN), bytes((h + 2 * MARGIN) * pitch, fill) {
        linedraw_calc_pitch_table(pitch);
    }
    uint8_t* origin() { return bytes.data() + MARGIN * pitch + MARGIN; }
    int at(int x, int y) const { return bytes[(y + MARGIN) * pitch + x + MARGIN]; }
    void set(int x, int y, uint8_t v) { bytes[(y + MARGIN) * pitch + x + MARGIN] = v; }
    void line(vec2x a, vec2x b, int colour, int mode) {
        linedraw_subpixel(origin(), pitch, &a, &b, colour, mode);
    }
    // Pixels that differ from `fill`, as (x, y) pairs in row order.
    std::vector<std::pair<int, int>> changed(uint8_t fill) const {
        std::vector<std::pair<int, int>> out;
        for (int y = -MARGIN; y < height + MARGIN; ++y)
            for (int x = -MARGIN; x < width + MARGIN; ++x)
                if (at(x, y) != fill) out.emplace_back(x, y);
        return out;
    }
};

using pixels_t = std::vector<std::pair<int, int>>;

// ---- Coverage ------------------------------------------------------------------------------

TEST(Linedraw, HorizontalLineCoversColumns11To15) {
    for (bool reversed : {false, true}) {
        canvas_t c(40, 40);
        vec2x a = fx(10.5, 20.0), b = fx(15.5, 20.0);
        if (reversed) std::swap(a, b);
        c.line(a, b, 9, LINEDRAW_MODE_SET);
        EXPECT_EQ(c.changed(0), (pixels_t{{11, 20}, {12, 20}, {13, 20}, {14, 20}, {15, 20}})) << reversed;
    }
}

TEST(Linedraw, LinesWithinOnePixelDrawNothing) {
    const struct {
        vec2x a, b;
    } cases[] = {
        {fx(10.1, 10.1), fx(10.9, 10.9)},
        {fx(10.0, 10.0), fx(10.0, 10.0)},
        {fx(10.5, 7.25), fx(10.75, 7.5)},
        {fx(9.0 + 1.0 / 65536, 3.0), fx(10.0, 2.0 + 1.0 / 65536)},
    };
    for (const auto& t : cases)
        for (int mode = 0; mode < LINEDRAW_MODES; ++mode) {
            canvas_t c(20, 20, 50);
            c.line(t.a, t.b, 9, mode);
            EXPECT_TRUE(c.changed(50).empty()) << "mode " << mode;
        }
}

TEST(Linedraw, FarEndIsLeftOut) {
    canvas_t c(20, 20);
    c.line(fx(5, 5), fx(5, 10), 9, LINEDRAW_MODE_SET);
    EXPECT_EQ(c.changed(0), (pixels_t{{5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}}));
}

// Lines meeting at a point share no pixel (each leaves out its far end): adding 1 per
// line never gives 2, for chains of steep and of flat lines.
TEST(Linedraw, JoinedLinesShareNoPixel) {
    const std::vector<vec2x> chains[] = {
        {fx(5.3, 2.7), fx(9.1, 14.2), fx(3.9, 25.6), fx(8.8, 37.1), fx(8.8, 39.0)},
        {fx(2.7, 5.3), fx(14.2, 9.1), fx(25.6, 3.9), fx(37.1, 8.8), fx(39.0, 8.8)},
    };
    for (const auto& chain : chains) {
        canvas_t c(40, 40);
        for (size_t i = 0; i + 1 < chain.size(); ++i) c.line(chain[i], chain[i + 1], 1, LINEDRAW_MODE_ADD);
        int lit = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                ASSERT_LE(c.at(x, y), 1) << x << "," << y;
                lit += c.at(x, y);
            }
        EXPECT_EQ(lit, 36);  // one pixel per row (or column), 3 to 38
    }
}

// The steep line from (0, 0) to (1, 10): rows 0-9, x carried with a step of
// floor(0.1 * 65536) = 6553, which shows in the antialiasing weight of each row.
TEST(Linedraw, SteepLineStepsRowsWithXAdvancingByATenth) {
    canvas_t c(20, 20);
    c.line(fx(0, 0), fx(1, 10), 9, LINEDRAW_MODE_SET);
    pixels_t rows;
    for (int y = 0; y < 10; ++y) rows.emplace_back(0, y);
    EXPECT_EQ(c.changed(0), rows);

    canvas_t aa(20, 20);
    linedraw_calc_aa_table(160, 0);
    aa.line(fx(0, 0), fx(1, 10), 0, LINEDRAW_MODE_AA_ADD);
    for (int y = 0; y < 10; ++y) {
        int i = (y * 6553 >> 12) & 15;  // bits 12-15 of the carried x
        int hi = i * 160 / 16;
        EXPECT_EQ(aa.at(0, y), 160 - hi) << y;
        EXPECT_EQ(aa.at(1, y), hi) << y;
    }
    EXPECT_EQ(aa.at(0, 10), 0);
}

// The pre-step moves the minor coordinate to the first pixel's own column: row of
// column c = floor(y(c)) on the exact line.
TEST(Linedraw, PreStepPlacesTheFirstPixel) {
    canvas_t c(40, 40);
    const double ax = 10.75, ay = 20.0, bx = 20.75, by = 27.0;
    c.line(fx(ax, ay), fx(bx, by), 9, LINEDRAW_MODE_SET);
    pixels_t want;
    for (int col = 11; col <= 20; ++col) want.emplace_back(col, int(std::floor(ay + (by - ay) * (col - ax) / (bx - ax))));
    std::sort(want.begin(), want.end(), [](auto& p, auto& q) { return p.second != q.second ? p.second < q.second : p.first < q.first; });
    EXPECT_EQ(c.changed(0), want);
}

// A line across a single major pixel takes its slope as (2^30 / major) * minor >> 14,
// which here differs from the plain quotient by a unit that moves the weight index.
TEST(Linedraw, OnePixelSlopeForm) {
    linedraw_calc_aa_table(32, 0);
    {
        // One column: slope 68894 (the plain quotient would be 68896, weight index 12).
        canvas_t c(20, 20);
        c.line(vec2x{679467, 333279}, vec2x{724727, 380860}, 0, LINEDRAW_MODE_AA_ADD);
        EXPECT_EQ(c.changed(0), (pixels_t{{11, 5}, {11, 6}}));
        EXPECT_EQ(c.at(11, 5), 32 - 22);  // weight index 11
        EXPECT_EQ(c.at(11, 6), 22);
    }
    {
        // One row: slope 44077 (the plain quotient would be 44079, weight index 9).
        canvas_t c(20, 20);
        c.line(vec2x{336345, 678969}, vec2x{369833, 728758}, 0, LINEDRAW_MODE_AA_ADD);
        EXPECT_EQ(c.changed(0), (pixels_t{{5, 11}, {6, 11}}));
        EXPECT_EQ(c.at(5, 11), 32 - 16);  // weight index 8
        EXPECT_EQ(c.at(6, 11), 16);
    }
}

TEST(Linedraw, ModesOutsideTheTableDrawNothing) {
    for (int mode : {-1, 12, 13, 15, 16, 27, 1000}) {
        canvas_t c(20, 20, 50);
        c.line(fx(1, 1), fx(15, 3), 9, mode);
        c.line(fx(1, 1), fx(3, 15), 9, mode);
        EXPECT_TRUE(c.changed(50).empty()) << mode;
    }
}

// ---- Pixel operations -------------------------------------------------------------------------

// Three pixels of a row-stepping (vertical) and a column-stepping (horizontal) line over
// a uniform destination: the first pixel and the later ones.
struct plain_case_t {
    int mode, dest, colour;
    int rows_first, rows_later;
    int columns_first, columns_later;
};

TEST(LinedrawModes, PlainOperationsInBothOrientations) {
    const plain_case_t cases[] = {
        {0, 200, 100, 100, 100, 100, 100},
        {1, 200, 101, 150, 150, 150, 150},  // (d + k) >> 1 from the 9-bit sum
        {1, 255, 255, 255, 255, 255, 255},
        {2, 250, 10, 4, 4, 255, 255},       // rows wrap, columns saturate
        {2, 50, 100, 150, 150, 150, 150},
        {3, 50, 100, 206, 206, 0, 0},       // rows wrap, columns saturate
        {3, 200, 100, 100, 100, 100, 100},
        {4, 200, 100, 255, 255, -1, -1},    // columns: antialiased (below)
        {4, 50, 100, 150, 150, -1, -1},
        {5, 200, 100, 100, 100, 100, 100},
        {5, 50, 100, 0, 0, 0, 0},
        {5, 100, 100, 0, 0, 0, 0},          // d = k leaves 0
        {5, 200, 0, 0, 0, 0, 0},            // a colour of 0 gives 0
        {10, 100, 40, 127, 140, 127, 140},  // capped on the first pixel only
        {10, 50, 40, 90, 90, 90, 90},
        {10, 200, 100, 44, 44, 44, 44},     // the wrapped sum is under 128
    };
    for (const plain_case_t& t : cases) {
        canvas_t c(20, 20, static_cast<uint8_t>(t.dest));
        c.line(fx(4, 2), fx(4, 5), t.colour, t.mode);  // rows 2, 3, 4 of column 4
        EXPECT_EQ(c.at(4, 2), t.rows_first) << "mode " << t.mode << " rows";
        EXPECT_EQ(c.at(4, 3), t.rows_later) << "mode " << t.mode << " rows";
        EXPECT_EQ(c.at(4, 4), t.rows_later) << "mode " << t.mode << " rows";
        size_t differing = (t.rows_first != t.dest) + 2 * (t.rows_later != t.dest);
        EXPECT_EQ(c.changed(static_cast<uint8_t>(t.dest)).size(), differing) << "mode " << t.mode;
        if (t.columns_first < 0) continue;
        canvas_t d(20, 20, static_cast<uint8_t>(t.dest));
        d.line(fx(2, 9), fx(5, 9), t.colour, t.mode);  // columns 2, 3, 4 of row 9
        EXPECT_EQ(d.at(2, 9), t.columns_first) << "mode " << t.mode << " columns";
        EXPECT_EQ(d.at(3, 9), t.columns_later) << "mode " << t.mode << " columns";
        EXPECT_EQ(d.at(4, 9), t.columns_later) << "mode " << t.mode << " columns";
    }
}

// Antialiased operations: a vertical line at x = 10.25 (weight index 4) and a
// horizontal one at y = 20.75 (index 12), with the table of intensity 32: weights 24 and
// 8 for index 4, 8 and 24 for index 12. The colour argument is ignored.
struct aa_case_t {
    int mode, dest;
    bool negate;
    int first_a, first_b;  // first step: the pixel at the integer coordinate, the next one
    int later_a, later_b;
};

TEST(LinedrawModes, AntialiasedOperationsInBothOrientations) {
    const aa_case_t rows[] = {
        {6, 100, false, 124, 108, 124, 108},
        {7, 250, false, 18, 2, 18, 2},        // wrapping
        {8, 240, false, 255, 248, 255, 248},  // saturating
        {9, 20, true, 0, 12, 0, 12},          // d - w, or 0
        {11, 110, false, 127, 118, 134, 118}, // first step capped at 127
        {11, 250, false, 18, 2, 18, 2},       // the wrapped first sums are small
    };
    for (const aa_case_t& t : rows) {
        linedraw_calc_aa_table(32, t.negate);
        canvas_t c(40, 40, static_cast<uint8_t>(t.dest));
        c.line(fx(10.25, 3), fx(10.25, 6), 77, t.mode);
        EXPECT_EQ(c.at(10, 3), t.first_a) << "rows mode " << t.mode;
        EXPECT_EQ(c.at(11, 3), t.first_b) << "rows mode " << t.mode;
        EXPECT_EQ(c.at(10, 5), t.later_a) << "rows mode " << t.mode;
        EXPECT_EQ(c.at(11, 5), t.later_b) << "rows mode " << t.mode;
        EXPECT_EQ(c.at(9, 4), t.dest);
        EXPECT_EQ(c.at(12, 4), t.dest);
    }
    const aa_case_t columns[] = {
        {4, 240, false, 248, 255, 248, 255},  // column-stepping mode 4 is mode 8
        {6, 100, false, 108, 124, 108, 124},
        {7, 250, false, 2, 18, 2, 18},
        {8, 240, false, 248, 255, 248, 255},
        {9, 20, true, 12, 0, 12, 0},
        {11, 110, false, 118, 127, 118, 134},
    };
    for (const aa_case_t& t : columns) {
        linedraw_calc_aa_table(32, t.negate);
        canvas_t c(40, 40, static_cast<uint8_t>(t.dest));
        c.line(fx(3, 20.75), fx(6, 20.75), 77, t.mode);
        EXPECT_EQ(c.at(3, 20), t.first_a) << "columns mode " << t.mode;
        EXPECT_EQ(c.at(3, 21), t.first_b) << "columns mode " << t.mode;
        EXPECT_EQ(c.at(5, 20), t.later_a) << "columns mode " << t.mode;
        EXPECT_EQ(c.at(5, 21), t.later_b) << "columns mode " << t.mode;
        EXPECT_EQ(c.at(4, 19), t.dest);
        EXPECT_EQ(c.at(4, 22), t.dest);
    }
}

// With the negated table a weight of 0 (the second pixel at index 0) clears the pixel.
TEST(LinedrawModes, NegatedZeroWeightClears) {
    linedraw_calc_aa_table(32, 1);
    canvas_t c(20, 20, 90);
    c.line(fx(4, 2), fx(4, 4), 0, LINEDRAW_MODE_AA_SUB_SAT);
    EXPECT_EQ(c.at(4, 2), 90 - 32);
    EXPECT_EQ(c.at(5, 2), 0);
}

// ---- Tables -------------------------------------------------------------------------------------

TEST(LinedrawTables, WeightTableOfIntensity32) {
    linedraw_calc_aa_table(32, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(_linedraw_aa_tab[i], 32 - 2 * i) << i;
        EXPECT_EQ(_linedraw_aa_tab[16 + i], 2 * i) << i;
    }
    linedraw_calc_aa_table(32, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(_linedraw_aa_tab[i], uint8_t(-(32 - 2 * i))) << i;
        EXPECT_EQ(_linedraw_aa_tab[16 + i], uint8_t(-(2 * i))) << i;
    }
}

TEST(LinedrawTables, WeightTablesRoundTheHighWeightDown) {
    const struct {
        int intensity, i, first, second;
    } cases[] = {{24, 1, 23, 1}, {24, 3, 20, 4}, {24, 15, 2, 22}, {255, 15, 16, 239}, {255, 1, 240, 15}, {0, 9, 0, 0}};
    for (const auto& t : cases) {
        linedraw_calc_aa_table(t.intensity, 0);
        EXPECT_EQ(_linedraw_aa_tab[t.i], t.first) << t.intensity << "/" << t.i;
        EXPECT_EQ(_linedraw_aa_tab[16 + t.i], t.second) << t.intensity << "/" << t.i;
    }
}

TEST(LinedrawTables, PitchTable) {
    linedraw_calc_pitch_table(384);
    EXPECT_EQ(_linedraw_pitchtab[0], 0);
    EXPECT_EQ(_linedraw_pitchtab[1], 384);
    EXPECT_EQ(_linedraw_pitchtab[255], 255 * 384);
}

// ---- The clipper ----------------------------------------------------------------------------

struct clip_case_t {
    const char* what;
    vec2i a, b;
    int w, h;
    int result;
    vec2i a_out, b_out;
};

TEST(Lineclip, Cases) {
    const clip_case_t cases[] = {
        {"left edge", {-10, 5}, {10, 5}, 320, 200, 0, {0, 5}, {10, 5}},
        {"both left", {-10, 5}, {-1, 50}, 320, 200, -1, {-10, 5}, {-1, 50}},
        {"inside", {3, 4}, {300, 190}, 320, 200, 0, {3, 4}, {300, 190}},
        {"right edge lands on w - 1", {300, 100}, {340, 100}, 320, 200, 0, {300, 100}, {319, 100}},
        {"bottom edge lands on h - 1", {100, 150}, {100, 250}, 320, 200, 0, {100, 150}, {100, 199}},
        {"top edge", {50, -20}, {50, 20}, 320, 200, 0, {50, 0}, {50, 20}},
        {"across", {-100, 100}, {500, 100}, 320, 200, 0, {0, 100}, {319, 100}},
        {"left and top at once", {-10, -10}, {10, 10}, 320, 200, 0, {0, 0}, {10, 10}},
        // The crossing is taken at x = w, and the 1e-7 in the divisor leaves 9.99999995.
        {"right crossing at w", {310, 0}, {330, 20}, 320, 200, 0, {310, 0}, {319, 9}},
        {"passes the corner outside", {-10, 5}, {5, -10}, 320, 200, -1, {0, -5}, {5, -10}},
        {"both below", {0, 200}, {319, 500}, 320, 200, -1, {0, 200}, {319, 500}},
        {"empty surface", {1, 1}, {2, 2}, 0, 200, -1, {1, 1}, {2, 2}},
    };
    for (const clip_case_t& t : cases) {
        vec2i a = t.a, b = t.b;
        EXPECT_EQ(lineclip(&a, &b, t.w, t.h), t.result) << t.what;
        EXPECT_EQ(a.x, t.a_out.x) << t.what;
        EXPECT_EQ(a.y, t.a_out.y) << t.what;
        EXPECT_EQ(b.x, t.b_out.x) << t.what;
        EXPECT_EQ(b.y, t.b_out.y) << t.what;
    }
}

// 16.16 coordinates with 16.16 bounds, as the level ring passes them: the products of two
// differences need more than 32 bits, and the crossing is still the geometric one.
TEST(Lineclip, FixedPointInputGivesTheGeometricCrossing) {
    const struct {
        double ax, ay, bx, by;
    } cases[] = {
        {-10, 100, 100, 50},
        {240, 105, 400, 180},
        {240, 105, 100, 260},
        {200, -30, 260, 140},
        {-50.5, -20.25, 300.75, 180.5},
    };
    const int w = 319 * ONE, h = 199 * ONE;
    for (const auto& t : cases) {
        vec2i a{int32_t(t.ax * ONE), int32_t(t.ay * ONE)}, b{int32_t(t.bx * ONE), int32_t(t.by * ONE)};
        ASSERT_EQ(lineclip(&a, &b, w, h), 0);
        for (const vec2i& p : {a, b}) {
            EXPECT_GE(p.x, 0);
            EXPECT_LT(p.x, w);
            EXPECT_GE(p.y, 0);
            EXPECT_LT(p.y, h);
            // Every clipped end lies on the original line (within a few units of 1/65536,
            // plus the one unit an end moved to w - 1 or h - 1 stands off its crossing).
            double x = p.x / 65536.0, y = p.y / 65536.0;
            double distance = std::fabs((t.by - t.ay) * (x - t.ax) - (t.bx - t.ax) * (y - t.ay)) /
                              std::hypot(t.bx - t.ax, t.by - t.ay);
            EXPECT_LT(distance, 4.0 / 65536) << t.ax << "," << t.ay << " -> " << t.bx << "," << t.by;
        }
    }
    // The first case by hand: the left crossing is at y = 100 - 50 * 10 / 110.
    vec2i a{-10 * ONE, 100 * ONE}, b{100 * ONE, 50 * ONE};
    lineclip(&a, &b, w, h);
    EXPECT_EQ(a.x, 0);
    EXPECT_NEAR(a.y, (100.0 - 500.0 / 110.0) * ONE, 1.0);
}

// Coordinates at the ends of the 32-bit range: differences need 33 bits and their
// products more than 64; the clipper still ends inside or reports the segment outside.
TEST(Lineclip, ExtremeCoordinates) {
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    const vec2i ends[] = {{lo, lo}, {hi, hi}, {lo, hi}, {hi, lo}, {0, lo}, {hi, 0}, {lo, 100}, {160, hi}};
    int visible = 0;
    for (const vec2i& p : ends)
        for (const vec2i& q : ends) {
            for (int scale : {1, ONE}) {
                const int w = scale == 1 ? 320 : 319 * ONE, h = scale == 1 ? 200 : 199 * ONE;
                vec2i a = p, b = q;
                if (lineclip(&a, &b, w, h) != 0) continue;
                ++visible;
                EXPECT_TRUE(a.x >= 0 && a.x < w && a.y >= 0 && a.y < h);
                EXPECT_TRUE(b.x >= 0 && b.x < w && b.y >= 0 && b.y < h);
            }
        }
    EXPECT_GT(visible, 8);  // the diagonals and the lines through the middle cross the surface
}

// A segment through a point well inside always survives clipping with both ends inside.
TEST(Lineclip, SegmentsThroughTheInsideSurvive) {
    std::mt19937 rng(99);
    for (int scale : {1, ONE}) {
        const int w = (scale == 1 ? 320 : 319 * ONE), h = (scale == 1 ? 200 : 199 * ONE);
        std::uniform_real_distribution<double> inside_x(2.0, (scale == 1 ? 318.0 : 317.0)), inside_y(2.0, 197.0);
        std::uniform_real_distribution<double> angle(0, 2 * M_PI), length(0, 600);
        for (int n = 0; n < 20000; ++n) {
            double px = inside_x(rng), py = inside_y(rng), phi = angle(rng), l0 = length(rng), l1 = length(rng);
            vec2i a{int32_t((px + l0 * std::cos(phi)) * scale), int32_t((py + l0 * std::sin(phi)) * scale)};
            vec2i b{int32_t((px - l1 * std::cos(phi)) * scale), int32_t((py - l1 * std::sin(phi)) * scale)};
            ASSERT_EQ(lineclip(&a, &b, w, h), 0) << n;
            ASSERT_TRUE(a.x >= 0 && a.x < w && a.y >= 0 && a.y < h) << n;
            ASSERT_TRUE(b.x >= 0 && b.x < w && b.y >= 0 && b.y < h) << n;
        }
    }
}

// The menu clips 16.16 lines to 319 x 199 and draws them into its 320 x 200 surface with
// every mode: whatever the end points, no pixel outside the surface is written.
TEST(Lineclip, ClippedLinesNeverLeaveTheSurface) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int32_t> coord(-200 * ONE, 520 * ONE);
    std::uniform_int_distribution<int32_t> near_edge(-3 * ONE, 3 * ONE);
    canvas_t c(320, 200, 0x55);
    const int modes[] = {0, 2, 6, 9, 11, 10, 4, 8};
    int drawn = 0;
    for (int n = 0; n < 12000; ++n) {
        vec2i a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        // Many ends right on or next to an edge, where rounding matters most.
        switch (n % 4) {
            case 1: a.x = near_edge(rng); break;
            case 2: b.y = 199 * ONE + near_edge(rng); break;
            case 3: a.y = near_edge(rng); b.x = 319 * ONE + near_edge(rng); break;
            default: break;
        }
        if (lineclip(&a, &b, 319 * ONE, 199 * ONE) != 0) continue;
        ++drawn;
        int mode = modes[n % 8];
        linedraw_calc_aa_table(32, mode == 9);
        vec2x p0{a.x, a.y}, p1{b.x, b.y};
        linedraw_subpixel(c.origin(), c.pitch, &p0, &p1, 0xAA, mode);
    }
    EXPECT_GT(drawn, 4000);
    for (int y = -canvas_t::MARGIN; y < 200 + canvas_t::MARGIN; ++y)
        for (int x = -canvas_t::MARGIN; x < 320 + canvas_t::MARGIN; ++x)
            if (x < 0 || x >= 320 || y < 0 || y >= 200) {
                ASSERT_EQ(c.at(x, y), 0x55) << x << "," << y;
            }
}

// A line that ends on column 0 just past a row boundary steps its last row as a
// one-pixel section, whose slope form rounds a negative step away from zero: without care
// x would come out as -1 there, which the unsigned shift turns into column 65535. The
// surface sits at the start of a large buffer so such a write would land inside it.
TEST(Linedraw, LinesEndingOnColumnZeroStayInside) {
    constexpr int PITCH = 128, SIDE = 64;
    std::vector<uint8_t> buffer(PITCH * SIDE + 70000, 0x55);
    linedraw_calc_pitch_table(PITCH);
    auto draw = [&](vec2x a, vec2x b) { linedraw_subpixel(buffer.data(), PITCH, &a, &b, 1, LINEDRAW_MODE_SET); };
    auto expect_inside = [&](const char* what) {
        for (size_t i = 0; i < buffer.size(); ++i) {
            bool inside = i < size_t(PITCH * SIDE) && int(i % PITCH) < SIDE;
            if (!inside) {
                ASSERT_EQ(buffer[i], 0x55) << what << ": byte " << i;
            }
        }
    };
    draw(vec2x{2742, 1346236}, vec2x{0, 1376257});
    expect_inside("ends just below row 21");
    draw(vec2x{1352, 117164}, vec2x{0, 131073});
    draw(vec2x{11569, 71278}, vec2x{0, 131073});
    expect_inside("ends just below row 2");
    std::mt19937 rng(8);
    for (int n = 0; n < 3000; ++n) {
        int32_t end = int32_t(rng() % 60 + 1) * ONE + int32_t(rng() % 3 + 1);
        draw(vec2x{int32_t(rng() % (4 * ONE)), int32_t(rng() % uint32_t(end))}, vec2x{0, end});
        draw(vec2x{end, int32_t(rng() % (4 * ONE))}, vec2x{int32_t(rng() % uint32_t(end)), 0});
    }
    expect_inside("random lines ending on column or row 0");
}

}  // namespace
