// The generated pictures, fonts and mesh in build/data, loaded through the program's own
// readers: sizes, the value ranges the scenes' additions and subtractions rely on, tiling,
// every glyph drawn through the font code, and the sphere's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "render/bmpload.h"
#include "render/fontdraw.h"
#include "render/fonts.h"
#include "render/mesh.h"

namespace {

std::string data_file(const char* name) { return std::string(VELMORA_DATA_DIR) + "/" + name; }

struct picture_t {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette = std::vector<uint32_t>(256);
    int at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int max() const { return *std::max_element(pixels.begin(), pixels.end()); }
};

// Reads a picture as the program does: the header, a buffer of its size, the pixels top
// row first.
picture_t load(const char* name) {
    picture_t p;
    BITMAPV5HEADER h;
    const std::string path = data_file(name);
    EXPECT_EQ(bmp_load8_header(path.c_str(), &h), 0) << name;
    p.width = h.bV5Width;
    p.height = std::abs(h.bV5Height);
    p.pixels.resize(size_t(p.width) * p.height);
    EXPECT_EQ(bmp_load8_data(path.c_str(), &h, p.pixels.data(), p.palette.data(), -1, 0), 0) << name;
    return p;
}

// Mean absolute difference between neighbouring rows (or columns) inside the picture, and
// across its wrap-around edge.
void neighbour_differences(const picture_t& p, bool rows, double* inside, double* across) {
    double sum = 0, edge = 0;
    int n = rows ? p.height : p.width, m = rows ? p.width : p.height;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            int a = rows ? p.at(j, i) : p.at(i, j);
            int b = rows ? p.at(j, (i + 1) % n) : p.at((i + 1) % n, j);
            (i == n - 1 ? edge : sum) += std::abs(a - b);
        }
    *inside = sum / (double(n - 1) * m);
    *across = edge / m;
}

}  // namespace

TEST(Pictures, SizesAndValueRanges) {
    // Tunnel texels are halved onto the menu's ramp (0-127); the menu's palette turns black
    // from 208, so an icon added to the brightest texel must stay at or below 207. The
    // intro's texture, mask and tiles stay 7-bit for its saturating subtraction, and a texel
    // plus a tile plus the record icon must stay below 255, which the intro shows black.
    struct {
        const char* name;
        int width, height, lo, hi;
    } cases[] = {
        {"rec.bmp", 8, 8, 0, 207 - 127},      {"playmode.bmp", 8, 24, 0, 207 - 127},
        {"tex2.bmp", 256, 256, 0, 255},       {"kaleido.bmp", 256, 256, 0, 127},
        {"alpha.bmp", 320, 200, 0, 127},      {"logo.bmp", 256, 41, 0, 247},
    };
    for (const auto& c : cases) {
        picture_t p = load(c.name);
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
        if (p.pixels.empty()) continue;
        EXPECT_GE(*std::min_element(p.pixels.begin(), p.pixels.end()), c.lo) << c.name;
        EXPECT_LE(p.max(), c.hi) << c.name;
    }
    picture_t overlay = load("overlay.bmp"), rec = load("rec.bmp");
    EXPECT_EQ(overlay.width, 16);
    EXPECT_EQ(overlay.height % 16, 0);
    EXPECT_GE(overlay.height / 16, 16);
    EXPECT_LE(127 + overlay.max() + rec.max(), 254);
}

TEST(Pictures, EveryOverlayTileAndIconHasAPicture) {
    picture_t overlay = load("overlay.bmp");
    for (int t = 0; t < overlay.height / 16; ++t) {
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) lit += overlay.at(x, 16 * t + y) > 0;
        EXPECT_GT(lit, 0) << "tile " << t + 1;
    }
    picture_t modes = load("playmode.bmp");
    for (int k = 0; k < 3; ++k) {
        int lit = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) lit += modes.at(x, 8 * k + y) > 0;
        EXPECT_GT(lit, 8) << "play-mode icon " << k;
    }
}

TEST(Pictures, LogoUsesItsPaletteRangeAndReadsOverAnyBackground) {
    picture_t logo = load("logo.bmp");
    std::map<int, int> used;
    for (uint8_t v : logo.pixels) {
        EXPECT_TRUE(v == 0 || (v >= 224 && v <= 247)) << int(v);
        used[v]++;
    }
    // A ramp of colours to shine, and enough of the picture covered to carry the name.
    EXPECT_GE(used.size(), 16u);
    EXPECT_GT(used.size() > 0 ? logo.pixels.size() - size_t(used[0]) : 0, logo.pixels.size() / 4);
    // Every letter pixel that touches the background is the dark outline (247), so the
    // letters stand off a bright tunnel as well as a dark one.
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            int v = logo.at(x, y);
            if (v == 0 || v == 247) continue;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int nx = x + dx, ny = y + dy;
                bool inside = nx >= 0 && ny >= 0 && nx < logo.width && ny < logo.height;
                EXPECT_TRUE(inside && logo.at(nx, ny) != 0) << x << "," << y;
            }
        }
    uint32_t outline = logo.palette[247], brightest = 0;
    for (int i = 224; i < 247; ++i) brightest = std::max(brightest, logo.palette[size_t(i)] & 0xFF);
    EXPECT_LT(outline & 0xFF, 0x20u);
    EXPECT_GT(brightest, 0xC0u);
}

TEST(Pictures, TexturesTileSeamlessly) {
    // Across the wrap-around edge the picture must change no more than between its own
    // neighbouring rows and columns.
    for (const char* name : {"tex2.bmp", "kaleido.bmp"}) {
        picture_t p = load(name);
        ASSERT_EQ(p.pixels.size(), 65536u) << name;
        for (bool rows : {true, false}) {
            double inside, across;
            neighbour_differences(p, rows, &inside, &across);
            EXPECT_LT(across, 2.0 * inside + 1.0) << name << (rows ? " top/bottom" : " left/right");
        }
        // Detail across the ramp, not a flat wash.
        int lo = 255, hi = 0;
        for (uint8_t v : p.pixels) lo = std::min(lo, int(v)), hi = std::max(hi, int(v));
        EXPECT_GT(hi - lo, name[0] == 't' ? 180 : 100) << name;
    }
}

// ---- fonts ----------------------------------------------------------------------------

class Fonts : public ::testing::Test {
protected:
    static constexpr int PITCH = 64, ROWS = 48, PEN_X = 16, PEN_Y = 24;
    // Draws one character at the pen and returns the surface.
    static std::vector<uint8_t> draw(const font_info_t& font, int ch, uint32_t colour, bool add) {
        std::vector<uint8_t> s(size_t(PITCH) * ROWS, 0);
        if (add)
            font_draw_char_add(s.data(), &font, ch, PEN_X, PEN_Y, PITCH, colour);
        else
            font_draw_char(s.data(), &font, ch, PEN_X, PEN_Y, PITCH, colour);
        return s;
    }
    static bool in_box(const font_descriptor_t& g, int x, int y) {
        int left = PEN_X + g.x_ofs, top = PEN_Y - g.y_ofs;
        return x >= left && x < left + 4 * g.width && y >= top && y < top + g.height;
    }
};

TEST_F(Fonts, EveryGlyphIsDrawnInsideItsBox) {
    struct {
        const char* file;
        const font_descriptor_t* table;
    } fonts[] = {{"bigfont.bmp", bigfont_desc}, {"smalfont.bmp", smallfont_desc}};
    for (const auto& f : fonts) {
        font_info_t font{};
        ASSERT_EQ(font_load(&font, f.table, data_file(f.file).c_str(), 32), 0) << f.file;
        for (int ch = 33; ch < 127; ++ch) {
            const font_descriptor_t& g = f.table[ch - 32];
            std::vector<uint8_t> s = draw(font, ch, 0xFFFFFFFF, false);
            int lit = 0, outside = 0;
            for (int y = 0; y < ROWS; ++y)
                for (int x = 0; x < PITCH; ++x)
                    if (s[size_t(y) * PITCH + x]) (in_box(g, x, y) ? lit : outside)++;
            EXPECT_EQ(outside, 0) << f.file << " '" << char(ch) << "'";
            if (g.width && g.height) {
                EXPECT_GT(lit, 0) << f.file << " '" << char(ch) << "' draws nothing";
                // A glyph must not spill past its advance by more than its outline.
                int right = 0;
                for (int y = 0; y < ROWS; ++y)
                    for (int x = 0; x < PITCH; ++x)
                        if (s[size_t(y) * PITCH + x]) right = std::max(right, x - PEN_X);
                EXPECT_LE(right, g.advance) << f.file << " '" << char(ch) << "'";
            }
        }
        font_free(&font);
    }
}

TEST_F(Fonts, SmallFontTakesItsColourFromTheCaller) {
    // The intro adds 0x20 per lit pixel for its credits and the menu masks in its pulse
    // colour: the atlas must hold all bits in every lit pixel.
    font_info_t font{};
    ASSERT_EQ(font_load(&font, smallfont_desc, data_file("smalfont.bmp").c_str(), 32), 0);
    for (int ch : {'A', 'g', '.', '_', '@'}) {
        for (bool add : {true, false}) {
            std::vector<uint8_t> s = draw(font, ch, 0x20202020, add);
            int lit = 0;
            for (uint8_t v : s) {
                EXPECT_TRUE(v == 0 || v == 0x20) << char(ch) << " gives " << int(v);
                lit += v == 0x20;
            }
            EXPECT_GT(lit, 0) << char(ch);
        }
    }
    font_free(&font);
}

TEST_F(Fonts, BigFontLettersStandOnTheBaseline) {
    // Capitals and small letters without descenders end on the same row, and descenders
    // reach below it: the scroller's line reads straight.
    font_info_t font{};
    ASSERT_EQ(font_load(&font, bigfont_desc, data_file("bigfont.bmp").c_str(), 32), 0);
    auto lowest_bright = [&](int ch) {
        std::vector<uint8_t> s = draw(font, ch, 0xFFFFFFFF, false);
        int lowest = -1;
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < PITCH; ++x)
                if (s[size_t(y) * PITCH + x] > 64) lowest = y;
        return lowest;
    };
    const int base = lowest_bright('H');
    for (int ch : {'A', 'E', 'Z', '0', 'a', 'e', 'm', 'x', 'h', 'k'}) EXPECT_EQ(lowest_bright(ch), base) << char(ch);
    for (int ch : {'g', 'p', 'q', 'y', 'j'}) EXPECT_GT(lowest_bright(ch), base) << char(ch);
    font_free(&font);
}

// ---- mesh -----------------------------------------------------------------------------

TEST(Mesh, IcosphereOfRadiusOneWoundOutwards) {
    mesh_t mesh;
    ASSERT_EQ(mesh_load(mesh, data_file("ico320.obj").c_str()), 0);
    ASSERT_EQ(mesh.vertices.size(), 163u);  // 162 and the placeholder
    ASSERT_EQ(mesh.faces.size(), 320u);
    for (size_t j = 1; j < mesh.vertices.size(); ++j) {
        const vec4f& v = mesh.vertices[j];
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0, 1e-6) << j;
    }
    mesh_calc_nomals(mesh);
    std::map<std::pair<int, int>, int> edges;
    for (size_t k = 0; k < mesh.faces.size(); ++k) {
        const int* idx = mesh.faces[k].idx;
        vec4f c{0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            c.x += mesh.vertices[size_t(idx[i])].x, c.y += mesh.vertices[size_t(idx[i])].y,
                c.z += mesh.vertices[size_t(idx[i])].z;
            edges[{idx[i], idx[(i + 1) % 3]}]++;
        }
        const vec4f& n = mesh.normals[k];
        EXPECT_GT(n.x * c.x + n.y * c.y + n.z * c.z, 0.0f) << "face " << k << " faces inwards";
    }
    // Closed: every edge is used once in each direction.
    EXPECT_EQ(edges.size(), 960u);
    for (const auto& [e, n] : edges) {
        EXPECT_EQ(n, 1);
        EXPECT_EQ(edges.count({e.second, e.first}), 1u);
    }
}
