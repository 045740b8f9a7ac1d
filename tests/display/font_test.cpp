// The console font: PSF 1 and 2 images put in code page 437 order through their Unicode
// tables, the reasons a file is refused, gzip files, and the system's font the BIOS loads.
#include <stdlib.h>
#include <zlib.h>

#include "display_util.h"

namespace {

uint8_t row_of(int glyph, int row) { return uint8_t(glyph * 7 + row * 13 + 1); }

// A PSF 1 font of 256 glyphs: glyph g's rows follow row_of; `table` lists per glyph the
// 16-bit entries before its terminator.
std::vector<uint8_t> psf1(const std::vector<std::pair<int, std::vector<uint16_t>>>& table, uint8_t mode = 0x02,
                          uint8_t height = 16) {
    std::vector<uint8_t> f = {0x36, 0x04, mode, height};
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < height; ++r) f.push_back(row_of(g, r));
    for (int g = 0; g < 256; ++g) {
        for (const auto& [glyph, codes] : table)
            if (glyph == g)
                for (uint16_t c : codes) f.push_back(uint8_t(c)), f.push_back(uint8_t(c >> 8));
        f.push_back(0xFF), f.push_back(0xFF);
    }
    return f;
}

const std::vector<std::pair<int, std::vector<uint16_t>>> TABLE = {
    {65, {0x0041}},
    {3, {0x2502, 0xFFFE, 0x2502, 0x0301}},  // a combining sequence after the code point: skipped
    {9, {0x25B6}},                            // only the triangle for the pointer right
    {7, {0xFFFD}},
    {12, {0x2591}},
};

void expect_glyph(const consolefont_t& f, int ch, int glyph) {
    for (int r = 0; r < 16; ++r) EXPECT_EQ(f.glyphs[ch][r], row_of(glyph, r)) << "char " << ch << " row " << r;
}

TEST(ConsoleFont, Psf1ThroughItsUnicodeTable) {
    std::vector<uint8_t> data = psf1(TABLE);
    consolefont_t f;
    std::string error;
    ASSERT_TRUE(consolefont_parse(data.data(), data.size(), &f, &error)) << error;
    expect_glyph(f, 'A', 65);
    expect_glyph(f, 0xB3, 3);
    expect_glyph(f, 0x10, 9);   // pointer right
    expect_glyph(f, 'B', 7);    // not in the font: the replacement character
    expect_glyph(f, 0xB0, 12);  // light shade ...
    for (int r = 0; r < 16; ++r) EXPECT_EQ(f.glyphs[0xB2][r], uint8_t(~row_of(12, r))) << "... dark shade, its inverse";
    for (int ch : {0x00, 0x20, 0xFF})
        for (int r = 0; r < 16; ++r) EXPECT_EQ(f.glyphs[ch][r], 0) << ch << ": blank";
}

TEST(ConsoleFont, Psf2WithUtf8Table) {
    std::vector<uint8_t> f(32, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i)); };
    put32(0, 0x864AB572), put32(8, 32), put32(12, 1), put32(16, 3), put32(20, 16), put32(24, 16), put32(28, 8);
    for (int g = 0; g < 3; ++g)
        for (int r = 0; r < 16; ++r) f.push_back(row_of(g, r));
    const std::vector<std::vector<uint8_t>> table = {{'x', 0xFF}, {0xE2, 0x94, 0x80, 0xFE, 'a', 0xCC, 0x81, 0xFF}, {0xC3, 0xA9, 0xFF}};
    for (const auto& t : table) f.insert(f.end(), t.begin(), t.end());
    consolefont_t font;
    std::string error;
    ASSERT_TRUE(consolefont_parse(f.data(), f.size(), &font, &error)) << error;
    expect_glyph(font, 'x', 0);
    expect_glyph(font, 0xC4, 1);  // U+2500
    expect_glyph(font, 0x82, 2);  // U+00E9
}

TEST(ConsoleFont, RefusedImages) {
    std::vector<uint8_t> good = psf1(TABLE);
    struct { const char* name; std::vector<uint8_t> data; const char* why; } cases[] = {
        {"not PSF", {'B', 'M', 0, 0, 0, 0}, "not a PSF font"},
        {"no table", psf1(TABLE, 0x00), "no Unicode table"},
        {"8 lines", psf1(TABLE, 0x02, 8), "not an 8x16 font"},
        {"glyphs cut", std::vector<uint8_t>(good.begin(), good.begin() + 1000), "glyphs are cut short"},
        {"table cut", std::vector<uint8_t>(good.begin(), good.end() - 3), "Unicode table"},
        {"empty", {}, "not a PSF font"},
    };
    for (const auto& c : cases) {
        consolefont_t f;
        std::string error;
        EXPECT_FALSE(consolefont_parse(c.data.data(), c.data.size(), &f, &error)) << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ConsoleFont, GzipFileAndMissingFile) {
    char tmpl[] = "/tmp/velmora-font-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/font.psf.gz";
    std::vector<uint8_t> data = psf1(TABLE);
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(gzwrite(g, data.data(), unsigned(data.size())), int(data.size()));
    gzclose(g);
    consolefont_t f;
    std::string error;
    ASSERT_TRUE(consolefont_load(path.c_str(), &f, &error)) << error;
    expect_glyph(f, 'A', 65);
    EXPECT_FALSE(consolefont_load((dir + "/missing.psf.gz").c_str(), &f, &error));
    EXPECT_NE(error.find("missing.psf.gz"), std::string::npos) << error;
    std::system(("rm -rf " + dir).c_str());
}

// The system's console font: the setup screen's box line is a full-height stroke, the four
// arrows are distinct shapes, letters are not blank.
TEST(ConsoleFont, SystemFontHasTheSetupScreensCharacters) {
    std::string error;
    const consolefont_t* f = consolefont_system(&error);
    ASSERT_NE(f, nullptr) << error;
    for (int r = 0; r < 16; ++r) {
        EXPECT_NE(f->glyphs[0xB3][r], 0) << r;
        EXPECT_EQ(f->glyphs[0xB3][r], f->glyphs[0xB3][0]) << r;
    }
    auto same = [&](int a, int b) { return std::memcmp(f->glyphs[a], f->glyphs[b], 16) == 0; };
    for (int a = 0x18; a <= 0x1B; ++a)
        for (int b = a + 1; b <= 0x1B; ++b) EXPECT_FALSE(same(a, b)) << a << " " << b;
    EXPECT_FALSE(same('A', ' '));
    EXPECT_FALSE(same(0xB2, 0xB1)) << "three shades";
}

}  // namespace
