// The flat translucent fill: which pixels a triangle covers (top-left rule, winding,
// 16.16 corners, both slope forms), the blend, the span kernel's word and tail paths, and
// the 256-scanline limit of the edge buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/polydraw.h"
#include "render/polydrwa.h"

namespace {

constexpr int32_t ONE = 0x10000;

// A destination with a margin all round, so stray writes show up.
struct canvas_t {
    static constexpr int MARGIN = 8;
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    canvas_t(int w, int h, uint8_t fill = 128)
        : width(w), height(h), pitch(w + 2 * MARGIN), bytes((h + 2 * MARGIN) * pitch, fill) {
        tmap_init(origin(), width, height, pitch);
    }
    uint8_t* origin() { return bytes.data() + MARGIN * pitch + MARGIN; }
    int at(int x, int y) const { return bytes[(y + MARGIN) * pitch + x + MARGIN]; }
    bool margin_untouched(uint8_t fill) const {
        for (int y = -MARGIN; y < height + MARGIN; ++y)
            for (int x = -MARGIN; x < width + MARGIN; ++x) {
                bool inside = x >= 0 && x < width && y >= 0 && y < height;
                if (!inside && at(x, y) != fill) return false;
            }
        return true;
    }
};

facelist_t face_of(vec3bx a, vec3bx b, vec3bx c, int colour) {
    facelist_t f{};
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = c;
    f.flags = 0x03000000;
    f.color = colour;
    return f;
}

vec3bx px(double x, double y) {
    return vec3bx{static_cast<int32_t>(std::lround(x * ONE)), static_cast<int32_t>(std::lround(y * ONE))};
}

// ---- Coverage -----------------------------------------------------------------------------

TEST(Polydraw, WholePixelTriangleFillsRows10To19) {
    canvas_t c(40, 40);
    facedraw_flat(face_of(px(10, 10), px(10, 20), px(20, 20), 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Row 10 has width 0 at the apex; row r covers columns 10 .. r - 1.
            bool covered = y >= 10 && y <= 19 && x >= 10 && x < y;
            EXPECT_EQ(c.at(x, y), covered ? 64 : 128) << x << "," << y;
        }
    EXPECT_TRUE(c.margin_untouched(128));
}

TEST(Polydraw, ClockwiseAndFlatTrianglesDrawNothing) {
    const struct {
        const char* what;
        vec3bx a, b, c;
    } cases[] = {
        {"clockwise", px(10, 10), px(20, 20), px(10, 20)},
        {"clockwise, rotated", px(20, 20), px(10, 20), px(10, 10)},
        {"all corners on one row", px(5, 10), px(20, 10), px(30, 10)},
        {"all corners on one fractional row", px(5, 10.5), px(30, 10.5), px(20, 10.5)},
        {"thinner than a scanline", px(5, 10.25), px(6, 10.75), px(30, 10.5)},
        {"all corners equal", px(5, 5), px(5, 5), px(5, 5)},
    };
    for (const auto& t : cases) {
        canvas_t c(40, 40);
        facedraw_flat(face_of(t.a, t.b, t.c, 0));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(c.at(x, y), 128) << t.what << " " << x << "," << y;
    }
}

TEST(Polydraw, FirstRowIsTheCeilingOfTheTopCorner) {
    const struct {
        double top;
        int first_row;
    } cases[] = {{10.0, 10}, {10.5, 11}, {10.0 + 1.0 / 65536, 11}, {11.0 - 1.0 / 65536, 11}};
    for (const auto& t : cases) {
        canvas_t c(40, 40);
        // A flat top, so the first row has a span of its own.
        facedraw_flat(face_of(px(10, t.top), px(10, 20), px(30, t.top), 0));
        int first = -1;
        for (int y = 0; y < 40 && first < 0; ++y)
            if (c.at(12, y) != 128) first = y;
        EXPECT_EQ(first, t.first_row) << t.top;
    }
}

TEST(Polydraw, CornerOrderDoesNotMatterWithinTheWinding) {
    // The three rotations of one counter-clockwise triangle fill the same pixels.
    const vec3bx p[3] = {px(3.3, 2.7), px(5.1, 30.2), px(28.6, 17.9)};
    std::vector<int> first;
    for (int r = 0; r < 3; ++r) {
        canvas_t c(40, 40);
        facedraw_flat(face_of(p[r], p[(r + 1) % 3], p[(r + 2) % 3], 0));
        std::vector<int> got;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) got.push_back(c.at(x, y));
        if (r == 0)
            first = got;
        else
            EXPECT_EQ(got, first) << "rotation " << r;
    }
}

// A section covering one scanline takes its step as (dx * floor(2^30 / dy)) >> 14; in
// these two the plain quotient dx * 2^16 / dy would put row 11's edge one column over.
TEST(Polydraw, OneScanlineSectionTakesTheShortSlopeForm) {
    {
        // Right chain from the top (20.75, 10.38) to (24.68, 11.13): step 345049, not
        // 345064, so row 11 ends before column 24.
        canvas_t c(40, 40);
        facedraw_flat(face_of(vec3bx{1359640, 680398}, px(10, 30), vec3bx{1617722, 729414}, 0));
        EXPECT_EQ(c.at(23, 11), 64);
        EXPECT_EQ(c.at(24, 11), 128);
    }
    {
        // Left chain from the top (20.37, 10.60) to (16.18, 11.31): step -384222, not
        // -384238, so row 11 starts at column 19.
        canvas_t c(40, 40);
        facedraw_flat(face_of(vec3bx{1335205, 694364}, vec3bx{1060646, 741193}, px(30, 30), 0));
        EXPECT_EQ(c.at(18, 11), 128);
        EXPECT_EQ(c.at(19, 11), 64);
    }
}

// Exact coverage: pixel (x, y) is filled when ceil(top) <= y < ceil(bottom) and
// ceil(x_left(y)) <= x < ceil(x_right(y)), x_left and x_right taken exactly. The walk's
// truncated steps may move an edge by a small fraction of a pixel, so a pixel whose edge
// lies that close to its own x may differ; nothing else may.
double ceil16(int32_t v) { return std::ceil(v / 65536.0); }

TEST(Polydraw, RandomTrianglesFollowTheTopLeftRule) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int32_t> coord(0, 60 * ONE);
    const double slack = 1024.0 / 65536;
    long checked = 0;
    for (int n = 0; n < 400; ++n) {
        vec3bx v[3];
        for (vec3bx& p : v) p = vec3bx{coord(rng), coord(rng)};
        int64_t area = int64_t(v[1].x - v[0].x) * (v[2].y - v[0].y) - int64_t(v[2].x - v[0].x) * (v[1].y - v[0].y);
        if (area > 0) std::swap(v[1], v[2]);  // counter-clockwise on screen
        canvas_t c(64, 64);
        facedraw_flat(face_of(v[0], v[1], v[2], 0));
        ASSERT_TRUE(c.margin_untouched(128));

        for (int y = 0; y < 64; ++y) {
            // Walking the corners forward, an edge going down bounds the left side and
            // one going up the right side; each covers the rows from the ceiling of its
            // upper end to just before the ceiling of its lower end.
            bool have_left = false, have_right = false;
            double xl = 0, xr = 0;
            for (int e = 0; e < 3; ++e) {
                const vec3bx& a = v[e];
                const vec3bx& b = v[(e + 1) % 3];
                const vec3bx& upper = a.y < b.y ? a : b;
                const vec3bx& lower = a.y < b.y ? b : a;
                if (a.y == b.y || y < ceil16(upper.y) || y >= ceil16(lower.y)) continue;
                double ex = (upper.x + double(lower.x - upper.x) * (y * 65536.0 - upper.y) / (lower.y - upper.y)) / 65536.0;
                if (b.y > a.y) {
                    have_left = true;
                    xl = ex;
                } else {
                    have_right = true;
                    xr = ex;
                }
            }
            for (int x = 0; x < 64; ++x) {
                bool inside = have_left && have_right && x >= std::ceil(xl) && x < std::ceil(xr);
                if (have_left && (std::fabs(xl - x) < slack || std::fabs(xr - x) < slack)) continue;
                ++checked;
                ASSERT_EQ(c.at(x, y), inside ? 64 : 128) << "triangle " << n << " pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(checked, 400L * 64 * 60);
}

// Triangles around a common centre cover every pixel of their union exactly once.
TEST(Polydraw, SharedEdgesAreFilledOnce) {
    canvas_t c(64, 64);
    const vec3bx centre = px(31.37, 30.81);
    const int spokes = 13;
    vec3bx rim[spokes];
    for (int k = 0; k < spokes; ++k) {
        double a = 2 * M_PI * k / spokes + 0.1;
        rim[k] = px(31.37 + 27.3 * std::cos(a), 30.81 + 26.9 * std::sin(a));
    }
    for (int k = 0; k < spokes; ++k) {
        // Spokes turn clockwise on screen with y down; centre, next, this is counter-clockwise.
        facedraw_flat(face_of(centre, rim[(k + 1) % spokes], rim[k], 0));
    }
    int covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            int v = c.at(x, y);
            ASSERT_TRUE(v == 128 || v == 64) << "pixel " << x << "," << y << " filled more than once: " << v;
            covered += v == 64;
        }
    EXPECT_GT(covered, 1800);  // the polygon's area is about 2200 pixels
    EXPECT_EQ(c.at(31, 30), 64);
}

// The left chain's last section is one scanline, a few units of 1/65536 high and 90
// pixels wide: its x step does not fit 32 bits. Row 30 starts where that edge crosses it
// (a wrapped step would start it anywhere within a few pixels of column 10, even left of
// the triangle).
TEST(Polydraw, NearlyHorizontalOneScanlineEdgeStaysInsideItsColumns) {
    for (int32_t below = 1; below < 8; ++below) {
        for (int32_t above = 1; above < 8; ++above) {
            canvas_t c(128, 40);
            vec3bx top{50 * ONE, 0};
            vec3bx middle{10 * ONE, 30 * ONE - below};
            vec3bx bottom{100 * ONE, 30 * ONE + above};
            facedraw_flat(face_of(top, middle, bottom, 0));
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 128; ++x)
                    if (x < 10 || x >= 100) {
                        ASSERT_EQ(c.at(x, y), 128) << below << "/" << above << " at " << x << "," << y;
                    }
            ASSERT_TRUE(c.margin_untouched(128));
            int64_t crossing = 10 * ONE + int64_t(below) * (90 * ONE) / (below + above);
            int first = int((crossing + 0xFFFF) >> 16);
            EXPECT_EQ(c.at(first - 1, 30), 128) << below << "/" << above;
            EXPECT_EQ(c.at(first, 30), 64) << below << "/" << above;
        }
    }
}

TEST(Polydraw, AtMost256Scanlines) {
    const struct {
        double bottom;
        bool drawn;
    } cases[] = {{256.0, true}, {255.5, true}, {256.0 + 1.0 / 65536, false}, {300.0, false}};
    for (const auto& t : cases) {
        canvas_t c(40, 310);
        facedraw_flat(face_of(px(2, 0), px(2, t.bottom), px(30, t.bottom), 0));
        int rows = 0;
        for (int y = 0; y < 310; ++y) rows += c.at(2, y) == 64;
        EXPECT_EQ(rows, t.drawn ? int(std::ceil(t.bottom)) - 1 : 0) << t.bottom;
        EXPECT_TRUE(c.margin_untouched(128));
    }
}

// ---- The blend ------------------------------------------------------------------------------

TEST(Polydraw, BlendIsHalfOldPlusHalfColour) {
    const struct {
        int colour, old, result;
    } cases[] = {{120, 100, 110}, {121, 101, 110}, {255, 255, 254}, {0, 255, 127}, {255, 0, 127}, {1, 1, 0}};
    for (const auto& t : cases) {
        canvas_t c(40, 40, static_cast<uint8_t>(t.old));
        facedraw_flat(face_of(px(4, 4), px(4, 30), px(36, 30), t.colour));
        EXPECT_EQ(c.at(5, 20), t.result) << t.colour << " over " << t.old;
        EXPECT_EQ(c.at(20, 20), t.result) << t.colour << " over " << t.old;
    }
}

// The kernel blends whole words and then single pixels; every length and alignment gives
// the per-pixel result and leaves the neighbours alone.
TEST(PolydrawKernel, SpansOfEveryLengthAndAlignment) {
    for (int offset = 0; offset < 4; ++offset)
        for (int count = 0; count <= 13; ++count) {
            uint8_t row[32];
            for (int i = 0; i < 32; ++i) row[i] = static_cast<uint8_t>(37 * i + 11);
            uint8_t before[32];
            std::copy(row, row + 32, before);
            edge_buffer_t span{row + 8 + offset, count};
            edge_draw_flat_avg_a(0x79797979u, &span, 1);  // colour 121
            for (int i = 0; i < 32; ++i) {
                bool in = i >= 8 + offset && i < 8 + offset + count;
                EXPECT_EQ(row[i], in ? before[i] / 2 + 121 / 2 : before[i])
                    << "offset " << offset << " count " << count << " byte " << i;
            }
        }
}

TEST(PolydrawKernel, SevenPixelsAsOneWordAndThreeSingles) {
    uint8_t row[16] = {0};
    const uint8_t values[7] = {255, 254, 1, 0, 101, 100, 201};
    std::copy(values, values + 7, row + 1);
    edge_buffer_t span{row + 1, 7};
    edge_draw_flat_avg_a(0x78787878u, &span, 1);  // colour 120
    for (int i = 0; i < 7; ++i) EXPECT_EQ(row[1 + i], values[i] / 2 + 60) << i;
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[8], 0);
}

TEST(PolydrawKernel, SeveralSpansInOneCall) {
    uint8_t row[40];
    std::fill(row, row + 40, 200);
    edge_buffer_t spans[3] = {{row, 5}, {row + 10, 0}, {row + 20, 9}};
    edge_draw_flat_avg_a(0x10101010u, spans, 3);
    for (int i = 0; i < 40; ++i) {
        bool in = i < 5 || (i >= 20 && i < 29);
        EXPECT_EQ(row[i], in ? 108 : 200) << i;
    }
}

}  // namespace
