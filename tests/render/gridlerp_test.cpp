// The intro's cell filler: whole pictures compared with the per-component interpolation
// written out below (grids of random, large, negative and wrapping coordinates), and
// pictures whose texels are known without it (all zero, one wrapped column, the identity
// and the mirror mapping).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/gridlerp.h"

namespace {

constexpr int W = 320, H = 200, PITCH = 512;

uint8_t texel_pattern(int u, int v) { return uint8_t(u * 3 + v * 7 + (u ^ v)); }

std::vector<uint8_t> make_texture() {
    std::vector<uint8_t> t(65536);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) t[v * 256 + u] = texel_pattern(u, v);
    return t;
}

const std::vector<uint8_t>& texture() {
    static const std::vector<uint8_t> t = make_texture();
    return t;
}

// The interpolation per component: 32-bit corners and steps with arithmetic shifts,
// pixel coordinates modulo 2^16.
std::vector<uint8_t> reference(const std::vector<grid_t>& grid, int rows) {
    std::vector<uint8_t> out(size_t(PITCH) * H, 0xEE);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 40; ++k) {
            const grid_t p00 = grid[41 * r + k], p01 = grid[41 * r + k + 1];
            const grid_t p10 = grid[41 * (r + 1) + k], p11 = grid[41 * (r + 1) + k + 1];
            const int64_t dlu = (int64_t(p10.u) - p00.u) >> 3, dlv = (int64_t(p10.v) - p00.v) >> 3;
            const int64_t dru = (int64_t(p11.u) - p01.u) >> 3, drv = (int64_t(p11.v) - p01.v) >> 3;
            for (int y = 0; y < 8; ++y) {
                const int64_t lu = p00.u + y * dlu, lv = p00.v + y * dlv;
                const int64_t ru = p01.u + y * dru, rv = p01.v + y * drv;
                const int64_t su = (ru - lu) >> 3, sv = (rv - lv) >> 3;
                for (int x = 0; x < 8; ++x) {
                    const uint32_t wu = uint32_t(lu + x * su) & 0xFFFF, wv = uint32_t(lv + x * sv) & 0xFFFF;
                    out[size_t(8 * r + y) * PITCH + 8 * k + x] = texture()[(wv >> 8) * 256 + (wu >> 8)];
                }
            }
        }
    return out;
}

std::vector<uint8_t> filled(const std::vector<grid_t>& grid, int rows) {
    std::vector<uint8_t> out(size_t(PITCH) * H, 0xEE);
    _grid_tmap_8(out.data(), grid.data(), texture().data(), rows);
    return out;
}

uint8_t pixel(const std::vector<uint8_t>& picture, int x, int y) { return picture[size_t(y) * PITCH + x]; }

TEST(GridLerp, EqualsThePerComponentInterpolation) {
    struct case_t {
        const char* name;
        int32_t lo, hi;  // vertex coordinates drawn from [lo, hi]
    };
    // The per-component sums stay within 32 bits, where both forms agree by definition.
    const case_t cases[] = {
        {"a few texels", -2000, 2000},
        {"a whole texture", -70000, 70000},
        {"far out", 200000000, 200400000},
        {"large steps", -100000000, 100000000},
    };
    std::mt19937 rng(18);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_int_distribution<int32_t> coordinate(c.lo, c.hi);
        std::vector<grid_t> grid(GRID_VERTICES);
        for (grid_t& g : grid) g = {coordinate(rng), coordinate(rng)};
        EXPECT_EQ(filled(grid, 25), reference(grid, 25));
    }
}

TEST(GridLerp, ZeroGridShowsTexelZeroEverywhere) {
    const std::vector<uint8_t> picture = filled(std::vector<grid_t>(GRID_VERTICES, {0, 0}), 25);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < PITCH; ++x) ASSERT_EQ(pixel(picture, x, y), x < W ? texel_pattern(0, 0) : 0xEE);
}

TEST(GridLerp, CoordinatesWrapEvery256Texels) {
    // u = 65536 + 300 is column 1 like u = 300; v = -256 is row 255.
    const std::vector<uint8_t> picture = filled(std::vector<grid_t>(GRID_VERTICES, {65536 + 300, -256}), 25);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(pixel(picture, x, y), texel_pattern(1, 255));
}

TEST(GridLerp, LinearGridsMapPixelsToTexels) {
    struct case_t {
        const char* name;
        int su, sv;  // texels per pixel along x and along y
    };
    for (const case_t& c : {case_t{"identity", 1, 1}, case_t{"mirror", -1, -1}, case_t{"stretched", 2, -3}}) {
        SCOPED_TRACE(c.name);
        std::vector<grid_t> grid(GRID_VERTICES);
        for (int j = 0; j < GRID_ROWS; ++j)
            for (int i = 0; i < GRID_COLS; ++i) grid[j * GRID_COLS + i] = {c.su * 8 * i * 256, c.sv * 8 * j * 256};
        const std::vector<uint8_t> picture = filled(grid, 25);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(pixel(picture, x, y), texel_pattern((c.su * x) & 255, (c.sv * y) & 255)) << x << ", " << y;
    }
}

TEST(GridLerp, FillsOnlyTheRowsAskedFor) {
    std::vector<grid_t> grid(GRID_VERTICES, {5 * 256, 9 * 256});
    const std::vector<uint8_t> picture = filled(grid, 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < PITCH; ++x) ASSERT_EQ(pixel(picture, x, y), (y < 24 && x < W) ? texel_pattern(5, 9) : 0xEE);
}

}  // namespace
