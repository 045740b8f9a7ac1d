// Bitmap fonts and the scroller: the compiled tables against their metrics groups and
// atlas layout, the pixel/mask form, loading atlases from temporary BMP files, masked and
// additive drawing over a known background (checked pixel by pixel against a plain
// model), the string functions' results, and the scroller's advance, wrap and draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "render/fontdraw.h"
#include "render/fonts.h"

namespace {

// ---- The compiled tables ----------------------------------------------------------------

struct metrics_group_t {
    // Each character is one code and the string ends at its NUL. Codes must stay below 128,
    // because expect_table uses them to index a 128-entry lookup.
    const char* codes;
    // Offsets and advance are in pixels and height is in rows, but width counts groups of four
    // pixels. y_ofs is the distance from the baseline up to the glyph's top row, so a glyph with
    // y_ofs 10 drawn at y = 14 starts on row 4.
    int x_ofs, y_ofs, width, height, advance;
};

// The glyph metrics by groups of codes; every code of 32-127 not listed is empty with
// advance 5.
const metrics_group_t BIG_GROUPS[] = {
    {"!", 1, 10, 2, 12, 5},
    {"#+", 0, 8, 3, 10, 10},
    {"$", 0, 9, 3, 12, 10},
    {"()", 0, 10, 2, 15, 5},
    {",", 0, 2, 2, 6, 4},
    {"-", 0, 4, 3, 3, 8},
    {".", 1, 2, 2, 4, 5},
    {"/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\\", 0, 10, 4, 12, 12},
    {":", 1, 7, 2, 9, 5},
    {";", 1, 7, 2, 10, 5},
    {"=", 0, 6, 3, 6, 9},
    {"?", 0, 10, 3, 12, 10},
    {"@", 0, 10, 4, 13, 13},
    {"_", 0, 1, 4, 3, 12},
    {"acenorsuvxz", 0, 8, 3, 10, 10},
    {"bdfht", 0, 10, 3, 12, 10},
    {"gpqy", 0, 8, 3, 13, 10},
    {"il", 1, 10, 2, 12, 5},
    {"j", -2, 10, 3, 15, 8},
    {"k", 0, 9, 3, 11, 10},
    {"m", 0, 8, 4, 10, 14},
    {"w", 0, 8, 4, 10, 12},
    {"|", 0, 10, 2, 15, 4},
};

// Space is the one code from 32 to 127 that no group here lists, so it is the only glyph expected
// to be empty.
const metrics_group_t SMALL_GROUPS[] = {
    {"!lI", 0, 7, 1, 7, 2},
    {"\"", 0, 7, 1, 3, 4},
    {"'", 0, 7, 1, 3, 2},
    {"#%&@ABCDEFGHKLMNOPRSTUVWXYZbdhk", 0, 7, 2, 7, 6},
    {"$", 0, 6, 2, 7, 6},
    {"()[]", 0, 7, 1, 9, 3},
    {"*", 0, 7, 2, 6, 6},
    {"+0123456789<>acemnorsuvwxz", 0, 5, 2, 5, 6},
    {",", 0, 1, 1, 3, 2},
    {"-", 0, 3, 2, 1, 6},
    {".", 0, 1, 1, 1, 2},
    {"/", 0, 7, 2, 8, 6},
    {":i", 0, 5, 1, 5, 2},
    {";j", 0, 5, 1, 7, 2},
    {"=", 0, 4, 2, 3, 6},
    {"?ft", 0, 7, 1, 7, 4},
    {"J", 0, 7, 1, 9, 4},
    {"Q", 0, 7, 2, 9, 6},
    {"\\", 0, 7, 1, 8, 5},
    {"^", 0, 7, 1, 2, 4},
    {"_", 0, 0, 2, 1, 6},
    {"`", 0, 7, 1, 2, 3},
    {"gpqy", 0, 5, 2, 7, 6},
    {"{}", 0, 7, 1, 9, 4},
    {"|", 0, 7, 1, 9, 2},
    {"~", 0, 3, 2, 2, 6},
    {"\x7f", 0, 11, 2, 11, 6},
};

// Rebuilds every expected offset from the heights alone: codes are walked in ascending order and
// each non-empty glyph takes the rows right after the last. In the big font '!' sits at row 2
// (offset 16) and is 12 rows high, the empty '"' takes nothing, so '#' starts at row 14 with
// offset 112. Changing one height therefore shifts the offsets of all later glyphs.
template <size_t N>
void expect_table(const font_descriptor_t* table, const metrics_group_t (&groups)[N],
                  int first_row, int pitch, int last_row, const char* empty_codes) {
    // Reverse lookup from code to group; an entry left null marks a code that must be empty in the
    // table.
    std::vector<const metrics_group_t*> of_code(128, nullptr);
    for (const metrics_group_t& g : groups)
        for (const char* c = g.codes; *c; ++c) {
            // A duplicate would silently replace the earlier group's metrics, so the helper stops
            // here. ASSERT needs a void function and leaves only this helper, not the calling
            // test.
            ASSERT_EQ(of_code[uint8_t(*c)], nullptr) << "code " << int(*c) << " listed twice";
            of_code[uint8_t(*c)] = &g;
        }
    int row = first_row;
    std::string empties;
    for (int code = 32; code < 128; ++code) {
        SCOPED_TRACE(code);
        const font_descriptor_t& d = table[code - 32];
        EXPECT_EQ(d.reserved, 0);
        EXPECT_GT(d.advance, 0);  // the scroller relies on it
        const metrics_group_t* g = of_code[code];
        if (!g) {
            // Codes are collected in ascending order, so the caller's empty_codes must be written
            // in that order too.
            empties += char(code);
            EXPECT_EQ(d.width, 0);
            EXPECT_EQ(d.height, 0);
            EXPECT_EQ(d.advance, 5);
            // An empty glyph owns no atlas rows: row stays as it is, and the entry's offset is not
            // checked.
            continue;
        }
        EXPECT_EQ(d.x_ofs, g->x_ofs);
        EXPECT_EQ(d.y_ofs, g->y_ofs);
        EXPECT_EQ(d.width, g->width);
        EXPECT_EQ(d.height, g->height);
        EXPECT_EQ(d.advance, g->advance);
        EXPECT_EQ(d.offset, row * pitch);  // directly below the previous non-empty glyph
        // A group of four pixels is stored as two words, pixels and mask, and pitch counts words.
        // The widest big glyph fills its row exactly: 2 * 4 = 8.
        EXPECT_LE(2 * d.width, pitch);     // inside the strip
        row += g->height;
    }
    // The running row ends one past the last glyph, which is the least number of rows an atlas for
    // this table must have.
    EXPECT_EQ(row, last_row);
    EXPECT_EQ(empties, empty_codes);
}

TEST(FontTables, BigFontFollowsItsMetricsAndStrip) {
    // Two rows lie above the first glyph, the glyph heights add up to 903, and 2 + 903 = 905. A
    // pitch of 8 words is a strip 16 pixels wide.
    expect_table(bigfont_desc, BIG_GROUPS, 2, 8, 905, " \"%&'*<>[]^`{}~\x7f");
}

TEST(FontTables, SmallFontFollowsItsMetricsAndStrip) {
    // Glyphs start at row 0 here, and a pitch of 4 words is a strip 8 pixels wide.
    expect_table(smallfont_desc, SMALL_GROUPS, 0, 4, 583, " ");
}

// ---- Pixel/mask form --------------------------------------------------------------------

TEST(FontMask, ZeroPixelsAreTransparent) {
    const uint8_t src[8] = {0, 5, 0, 255, 1, 2, 3, 4};
    uint32_t out[4];
    // The count is in groups of four pixels. Each group yields two words, the pixels in memory
    // order (little-endian) and then a mask with 0xFF in the lane of each zero pixel, so the 8
    // source bytes fill all of out.
    font_generate_mask(out, src, 2);
    EXPECT_EQ(out[0], 0xFF000500u);
    EXPECT_EQ(out[1], 0x00FF00FFu);
    EXPECT_EQ(out[2], 0x04030201u);
    EXPECT_EQ(out[3], 0x00000000u);
    // 0x80, 0x7F and 0x01 must all count as opaque, whether only the top bit, only the bottom bit
    // or everything but the top bit is set; just the last lane may appear in the mask.
    const uint8_t all_values[4] = {0x80, 0x7F, 0x01, 0x00};
    font_generate_mask(out, all_values, 1);
    EXPECT_EQ(out[1], 0xFF000000u);
}

// ---- A font built in memory ------------------------------------------------------------

// An atlas strip `strip` pixels wide, the font's bitmap made from it, and a 96-entry table
// that only has the glyphs the test adds.
struct test_font_t {
    // Must be a multiple of four, since rows are converted in whole groups.
    int strip;
    std::vector<uint8_t> atlas;
    std::vector<uint32_t> bitmap;
    // Glyphs that were not added keep this default: nothing to draw, advance 5. Tests use the
    // space that way.
    std::vector<font_descriptor_t> table = std::vector<font_descriptor_t>(FONT_GLYPH_COUNT, {0, 0, 0, 0, 0, 5, 0});
    // Points into table and bitmap, so a copy of this struct would still refer to the original's
    // vectors. Call build() after the last add(), and keep the object alive while the returned
    // pointer is in use.
    font_info_t info{};

    explicit test_font_t(int strip_pixels) : strip(strip_pixels) {}

    // Appends a glyph whose pixels are pixel(col, row), 4 x width columns, below the rest.
    template <typename F>
    void add(char ch, int x_ofs, int y_ofs, int width, int height, int advance, F pixel) {
        const int row = int(atlas.size()) / strip;
        // New rows start as zeros, so columns to the right of a glyph narrower than the strip stay
        // transparent.
        atlas.resize(atlas.size() + size_t(strip) * height, 0);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < 4 * width; ++c) atlas[size_t(row + r) * strip + c] = uint8_t(pixel(c, r));
        // Offsets count words of the pixel/mask form, where a row of strip pixels takes strip / 2
        // words. In a strip of 8, a glyph starting at row 3 gets 3 * 8 / 2 = 12.
        table[uint8_t(ch) - 32] = {uint16_t(row * strip / 2), int8_t(x_ofs), int8_t(y_ofs),
                                   uint8_t(width), uint8_t(height), uint8_t(advance), 0};
    }
    font_info_t* build() {
        bitmap.assign(atlas.size() / 2, 0);
        // Every four atlas bytes become two words, hence size / 4 groups here and size / 2 words
        // in the bitmap above.
        font_generate_mask(bitmap.data(), atlas.data(), int(atlas.size() / 4));
        info = {strip / 2, int32_t(atlas.size()) / strip, 32, table.data(), bitmap.data()};
        return &info;
    }
};

constexpr int PITCH = 64;
constexpr int ROWS = 32;

std::vector<uint8_t> background() {
    std::vector<uint8_t> px(PITCH * ROWS);
    // The period of 13 does not divide the pitch of 64, so vertically adjacent pixels differ as
    // well as horizontal ones, and a glyph shifted by a row or column is noticed. Values stay
    // within 0x40 to 0x4C.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(0x40 + i % 13);
    return px;
}

// The plain model of a masked glyph: opaque atlas pixels AND their lane of the colour.
void model_masked(std::vector<uint8_t>& dst, const test_font_t& f, char ch, int x, int y,
                  uint32_t colour) {
    const font_descriptor_t& g = f.table[uint8_t(ch) - 32];
    // Undoes the offset formula of add(): a word offset of 12 in a strip of 8 gives 12 * 2 / 8 =
    // row 3.
    const int first_row = g.offset * 2 / f.strip;
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < 4 * g.width; ++c) {
            uint8_t p = f.atlas[size_t(first_row + r) * f.strip + c];
            // Colour lanes are counted from the glyph's left edge, not from screen column 0. With
            // 0x0F00FF30 the columns are ANDed with 0x30, 0xFF, 0x00 and 0x0F in turn; an opaque
            // pixel that comes out as 0 is still written over the background.
            if (p) dst[size_t(y - g.y_ofs + r) * PITCH + x + g.x_ofs + c] = p & uint8_t(colour >> (8 * (c % 4)));
        }
}

// A glyph with transparent holes: pixel 0 on a diagonal pattern, else a value of its own.
int holes(int c, int r) { return (c + r) % 3 == 0 ? 0 : 0x80 + c * 8 + r; }

TEST(FontDraw, MaskedGlyphOverAKnownBackground) {
    // All ones keeps the atlas values and the last colour differs in every lane. Under 0x20202020
    // the opaque pixels of columns 0-3 (0x80 to 0x9A) become 0, which must be stored rather than
    // treated as transparent.
    const uint32_t colours[] = {0xFFFFFFFF, 0x20202020, 0x0F00FF30};
    for (uint32_t colour : colours) {
        SCOPED_TRACE(colour);
        test_font_t f(8);
        f.add('A', 1, 2, 2, 3, 9, holes);
        font_info_t* font = f.build();
        std::vector<uint8_t> px = background(), expect = background();
        // An odd pen x, so the glyph's words are unaligned.
        EXPECT_EQ(font_draw_char(px.data(), font, 'A', 11, 5, PITCH, colour), 9);
        model_masked(expect, f, 'A', 11, 5, colour);
        EXPECT_EQ(px, expect);
    }
}

TEST(FontDraw, NegativeOffsetsPlaceTheGlyphLeftOfAndBelowThePen) {
    test_font_t f(16);
    // A y_ofs of -1 puts the top row one below the pen's row: the glyph covers columns 18-29 of
    // rows 11-14.
    f.add('j', -2, -1, 3, 4, 8, holes);
    font_info_t* font = f.build();
    std::vector<uint8_t> px = background(), expect = background();
    font_draw_char(px.data(), font, 'j', 20, 10, PITCH, 0xFFFFFFFF);
    model_masked(expect, f, 'j', 20, 10, 0xFFFFFFFF);
    EXPECT_EQ(px, expect);
    // Checks one pixel without the model, which would share a sign mistake with the code under
    // test. Column 1 of row 0 is opaque with value 0x88, outside the background's range.
    EXPECT_NE(px[11 * PITCH + 18 + 1], background()[11 * PITCH + 18 + 1]);  // row y + 1, column x - 2 + 1
}

TEST(FontDraw, AdditiveCarriesIntoTheRightNeighbourWithinTheGroup) {
    test_font_t f(4);
    // After the AND with the colour the group is 0x20 in lanes 1 and 3, and it is added as one
    // 32-bit word, so a lane that overflows carries into the next.
    f.add('A', 0, 0, 1, 1, 6, [](int c, int) { return c == 1 || c == 3 ? 0xFF : 0; });
    font_info_t* font = f.build();
    // The fifth byte belongs to the following group and would show a carry that escaped the word.
    uint8_t row[8] = {0x00, 0xF0, 0x05, 0xF0, 0x07, 0, 0, 0};
    EXPECT_EQ(font_draw_char_add(row, font, 'A', 0, 0, 8, 0x20202020), 6);
    EXPECT_EQ(row[1], 0x10);  // 0xF0 + 0x20
    EXPECT_EQ(row[2], 0x06);  // the carry
    EXPECT_EQ(row[3], 0x10);
    EXPECT_EQ(row[4], 0x07);  // the carry out of the group's last pixel is lost
    EXPECT_EQ(row[0], 0x00);
}

TEST(FontDraw, AdditiveAddsTheColouredPixels) {
    test_font_t f(8);
    // 0x3F AND 0x21 is 0x21, and the brightest background pixel gives 0x4C + 0x21 = 0x6D. No lane
    // overflows, so a plain per-pixel sum is an exact model here.
    f.add('A', 0, 1, 2, 2, 9, [](int c, int r) { return (c + r) % 2 ? 0x3F : 0x00; });
    font_info_t* font = f.build();
    std::vector<uint8_t> px = background(), expect = background();
    font_draw_char_add(px.data(), font, 'A', 6, 4, PITCH, 0x21212121);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            if ((c + r) % 2) expect[size_t(3 + r) * PITCH + 6 + c] += 0x21;
    EXPECT_EQ(px, expect);
}

TEST(FontDraw, EmptyGlyphOnlyAdvances) {
    test_font_t f(8);
    f.add('A', 0, 0, 1, 1, 6, holes);
    font_info_t* font = f.build();
    std::vector<uint8_t> px = background();
    EXPECT_EQ(font_draw_char(px.data(), font, ' ', 10, 10, PITCH, 0xFFFFFFFF), 5);
    EXPECT_EQ(font_draw_char_add(px.data(), font, ' ', 10, 10, PITCH, 0xFFFFFFFF), 5);
    EXPECT_EQ(px, background());
}

TEST(FontDraw, StringsMoveThePenAndReturnItsOffset) {
    test_font_t f(8);
    f.add('A', 0, 2, 1, 3, 6, holes);
    f.add('B', 1, 1, 2, 2, 9, holes);
    font_info_t* font = f.build();
    struct string_case_t {
        const char* text;
        int x, y, length;
    };
    // Lengths are sums of advances: "AB" is 6 + 9, and "BA B" is 9 + 6 + 5 + 9 with the space at
    // its default 5.
    const string_case_t cases[] = {{"AB", 3, 0, 15}, {"BA B", 2, 4, 29}, {"", 7, 3, 0}};
    for (const string_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(font_get_length(font, c.text), c.length);
        std::vector<uint8_t> px = background(), expect = background();
        // The result is the pen's final byte offset from the start of the surface, so an empty
        // string returns its starting point: (3 + 2) * 64 + 7 = 327. Adding 2 to y keeps the top
        // row of 'A', whose y_ofs is 2, on the surface.
        EXPECT_EQ(font_draw_string(px.data(), font, c.text, c.x, c.y + 2, PITCH, 0xFFFFFFFF),
                  (c.y + 2) * PITCH + c.x + c.length);
        int pen = c.x;
        for (const char* ch = c.text; *ch; ++ch) {
            model_masked(expect, f, *ch, pen, c.y + 2, 0xFFFFFFFF);
            pen += f.table[uint8_t(*ch) - 32].advance;
        }
        EXPECT_EQ(px, expect);
        std::vector<uint8_t> added = background();
        EXPECT_EQ(font_draw_string_add(added.data(), font, c.text, c.x, 2, PITCH, 0),
                  2 * PITCH + c.x + c.length);
        EXPECT_EQ(added, background());  // colour 0 adds nothing
    }
}

TEST(FontDraw, NullTextOrFontDrawsNothingAndReturnsZero) {
    test_font_t f(8);
    f.add('A', 0, 0, 1, 1, 6, holes);
    font_info_t* font = f.build();
    std::vector<uint8_t> px = background();
    // Null text gives 0, unlike an empty string, which would return the start offset 4 * 64 + 4 =
    // 260.
    EXPECT_EQ(font_draw_string(px.data(), font, nullptr, 4, 4, PITCH, ~0u), 0);
    EXPECT_EQ(font_draw_string_add(px.data(), font, nullptr, 4, 4, PITCH, ~0u), 0);
    EXPECT_EQ(font_draw_string(px.data(), nullptr, "A", 4, 4, PITCH, ~0u), 0);
    EXPECT_EQ(px, background());
    EXPECT_EQ(font_get_length(font, nullptr), 0);
    EXPECT_EQ(font_get_length(nullptr, "A"), 0);
}

TEST(FontDraw, CodesOutsideTheTableCountAsItsFirstEntry) {
    test_font_t f(8);
    f.add('A', 0, 0, 1, 1, 6, holes);
    font_info_t* font = f.build();
    std::vector<uint8_t> px = background();
    // 0x80, 0xFF and 5 each measure like the space, so with the real space that makes four
    // advances of 5 plus 6 for 'A'. Codes above 127 must be read as unsigned for this to hold.
    EXPECT_EQ(font_get_length(font, "\x80\xFF\x05 A"), 5 * 4 + 6);
    EXPECT_EQ(font_draw_char(px.data(), font, 200, 10, 10, PITCH, ~0u), 5);
    EXPECT_EQ(font_draw_char(px.data(), font, 3, 10, 10, PITCH, ~0u), 5);
    EXPECT_EQ(font_draw_string(px.data(), font, "\x90\x01", 10, 10, PITCH, ~0u), 10 * PITCH + 20);
    EXPECT_EQ(px, background());
}

// ---- Loading atlases --------------------------------------------------------------------

struct temp_files_t {
    // Files are removed when this static object is destroyed at program exit, so an atlas stays
    // readable for the whole run.
    std::vector<std::string> paths;
    ~temp_files_t() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
} temp_files;

// Writes a bottom-up 8-bit BMP of `image` (top row first), rows padded to 4 bytes.
std::string write_atlas(const std::string& name, const std::vector<uint8_t>& image, int width) {
    const int rows = int(image.size()) / width;
    // File header, info header and 256 palette entries of four bytes. Everything not set below
    // stays zero, including the compression field, which means uncompressed.
    std::vector<uint8_t> f(14 + 40 + 1024, 0);
    // BMP fields are little-endian; writing byte by byte keeps that independent of the host and of
    // alignment.
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    // The pixel data starts right after the headers and palette, at 1078. This must be taken
    // before any rows are appended, while the size at offset 2 can only be filled in after them.
    put32(10, uint32_t(f.size()));
    put32(14, 40);
    put32(18, uint32_t(width));
    // A positive height means the bottom row is stored first, which is why the loop below runs
    // backwards.
    put32(22, uint32_t(rows));
    f[26] = 1;
    f[28] = 8;
    for (int r = rows - 1; r >= 0; --r) {
        f.insert(f.end(), image.begin() + r * width, image.begin() + (r + 1) * width);
        // The outer modulo turns a padding of 4 into 0 for widths that are already multiples of
        // four; a width of 18 gets 2 bytes.
        f.insert(f.end(), size_t((4 - width % 4) % 4), 0);
    }
    put32(2, uint32_t(f.size()));
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    std::string path = ::testing::TempDir() + "velmora_fontdraw_" + std::to_string(getpid()) + "_" + name;
    temp_files.paths.push_back(path);
    FILE* out = std::fopen(path.c_str(), "wb");
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
    // and the write is skipped.
    EXPECT_NE(out, nullptr);
    if (out) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
    return path;
}

std::vector<uint8_t> atlas_pattern(int width, int rows) {
    std::vector<uint8_t> image(size_t(width) * rows);
    // About one pixel in five is transparent; the others run from 1 to 127, so an opaque pixel
    // never turns into 0 by accident.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c) image[size_t(r) * width + c] = uint8_t((r * 7 + c * 3) % 5 ? 1 + (r + c) % 127 : 0);
    return image;
}

TEST(FontLoad, BigFontAtlasLoadsIntoPixelMaskForm) {
    const std::vector<uint8_t> image = atlas_pattern(16, 905);
    font_info_t font{};
    // Must be an ASSERT: the checks below read font.bitmap, which is still null if loading failed.
    ASSERT_EQ(font_load(&font, bigfont_desc, write_atlas("big.bmp", image, 16).c_str(), 32), 0);
    EXPECT_EQ(font.pitch, 8);
    EXPECT_EQ(font.height, 905);
    EXPECT_EQ(font.first_char, 32);
    // The font refers to the caller's table itself, so that table has to outlive the font.
    EXPECT_EQ(font.glyphs, bigfont_desc);
    std::vector<uint32_t> expect(image.size() / 2);
    font_generate_mask(expect.data(), image.data(), int(image.size() / 4));
    EXPECT_EQ(0, std::memcmp(font.bitmap, expect.data(), expect.size() * 4));

    // "0" over a known background: each opaque atlas pixel of its rows lands in place.
    std::vector<uint8_t> px = background();
    // '0' has x_ofs 0, y_ofs 10, width 4 and advance 12, so with the pen at (5, 14) it covers
    // columns 5-20 from row 4 down, and the pen ends at column 17.
    const font_descriptor_t& zero = bigfont_desc['0' - 32];
    EXPECT_EQ(font_draw_string(px.data(), &font, "0", 5, 14, PITCH, 0xFFFFFFFF), 14 * PITCH + 5 + 12);
    const int first_row = zero.offset / 8;
    for (int r = 0; r < zero.height; ++r)
        for (int c = 0; c < 16; ++c) {
            uint8_t p = image[size_t(first_row + r) * 16 + c];
            uint8_t d = px[size_t(14 - 10 + r) * PITCH + 5 + c];
            EXPECT_EQ(d, p ? p : background()[size_t(14 - 10 + r) * PITCH + 5 + c]) << r << ", " << c;
        }
    font_free(&font);
    EXPECT_EQ(font.bitmap, nullptr);
}

TEST(FontLoad, SmallFontAtlasLoads) {
    font_info_t font{};
    ASSERT_EQ(font_load(&font, smallfont_desc, write_atlas("small.bmp", atlas_pattern(8, 583), 8).c_str(), 32), 0);
    EXPECT_EQ(font.pitch, 4);
    EXPECT_EQ(font.height, 583);
    font_free(&font);
}

TEST(FontLoad, FailsCleanlyAndLeavesTheFontAlone) {
    struct load_case_t {
        const char* name;
        std::string path;
    };
    // Each atlas breaks one condition: 904 rows is one short of the table's 905, 8 pixels hold
    // only two of the four groups a wide glyph needs although 2000 rows are plenty, and 18 is not
    // a multiple of four.
    const load_case_t cases[] = {
        {"missing atlas", "/nonexistent/bigfont.bmp"},
        {"atlas too short for the table", write_atlas("short.bmp", atlas_pattern(16, 904), 16)},
        {"atlas too narrow for the glyphs", write_atlas("narrow.bmp", atlas_pattern(8, 2000), 8)},
        {"width not a whole number of groups", write_atlas("odd.bmp", atlas_pattern(18, 905), 18)},
    };
    for (const load_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t word = 0;
        // Every field holds a recognisable value, with a real address for the bitmap, so any write
        // made before the failure was detected shows up below.
        font_info_t font = {7, 8, 9, smallfont_desc, &word};
        EXPECT_EQ(font_load(&font, bigfont_desc, c.path.c_str(), 32), 1);
        EXPECT_EQ(font.pitch, 7);
        EXPECT_EQ(font.height, 8);
        EXPECT_EQ(font.first_char, 9);
        EXPECT_EQ(font.glyphs, smallfont_desc);
        EXPECT_EQ(font.bitmap, &word);
    }
    font_info_t font{};
    // The atlas is a valid one, so each failure below can only come from the null argument.
    const std::string good = write_atlas("good.bmp", atlas_pattern(16, 905), 16);
    EXPECT_EQ(font_load(nullptr, bigfont_desc, good.c_str(), 32), 1);
    EXPECT_EQ(font_load(&font, nullptr, good.c_str(), 32), 1);
    EXPECT_EQ(font_load(&font, bigfont_desc, nullptr, 32), 1);
    EXPECT_EQ(font.bitmap, nullptr);
}

// ---- Scroller ---------------------------------------------------------------------------

// Solid one-row glyphs of their own value, advances 6, 5 and 7.
struct scroller_font_t {
    test_font_t f{4};
    // Points into f, so a scroller_font_t must not be copied and has to outlive the scroller that
    // uses it.
    font_info_t* font;
    scroller_font_t() {
        f.add('A', 0, 0, 1, 1, 6, [](int, int) { return 1; });
        f.add('B', 0, 0, 1, 1, 5, [](int, int) { return 2; });
        f.add('C', 0, 0, 1, 1, 7, [](int, int) { return 3; });
        font = f.build();
    }
};

TEST(Scroller, AdvanceSkipsAndWrapsOverCharacters) {
    scroller_font_t sf;
    scroller_t s{};
    s.font = sf.font;
    s.text = "ABC";
    // Font and text are set first; init then puts cur at the start of the text and offset at 0.
    scroller_init(&s);
    EXPECT_EQ(s.cur, s.text);
    EXPECT_EQ(s.offset, 0);
    struct step_t {
        int pixels;
        // cur is the index of the character at the left edge. offset is zero or negative: how far
        // that character has moved out, always less than its advance, since a character that has
        // left completely makes way for the next.
        int cur, offset;
    };
    // Steps build on each other. The 19 starts 3 into B: 2 finish B, 7 pass C, 6 pass A, and 4 are
    // left. The last starts at C with 33: 7 + 6 + 5 + 7 + 6 = 31, leaving 2 into B.
    const step_t steps[] = {
        {4, 0, -4},    // still within A
        {2, 1, 0},     // exactly A's advance: B at the edge
        {3, 1, -3},
        {19, 1, -4},   // the rest of B, C and A pass, wrapping, then 4 into B
        {0, 1, -4},
        {1, 2, 0},     // B leaves exactly
        {7 + 6 + 5 + 7 + 6 + 2, 1, -2},  // more than a whole lap
    };
    for (const step_t& st : steps) {
        scroller_advance(&s, st.pixels);
        EXPECT_EQ(s.cur - s.text, st.cur) << st.pixels;
        EXPECT_EQ(s.offset, st.offset) << st.pixels;
    }
}

TEST(Scroller, DrawsFromTheEdgeUntilXEndAndDoesNotWrap) {
    scroller_font_t sf;
    scroller_t s{};
    s.font = sf.font;
    s.text = "ABC";
    scroller_init(&s);
    // 9 = 6 for A + 3 into B. Drawn at x = 20, B starts at 17 and covers 17-20, the pen moves on
    // by 5 to 22, and C covers 22-25; the x_end values below sit around these pens.
    scroller_advance(&s, 9);  // B at the edge, 3 pixels out
    struct draw_case_t {
        int x_end;
        const char* row;  // pixels 14 ... 33 of the baseline, '.' for untouched
    };
    const draw_case_t cases[] = {
        {60, "...2222.3333........"},  // C is the text's end: nothing after it
        {22, "...2222............."},  // the pen reaches x_end after B
        {23, "...2222.3333........"},  // C starts left of x_end and may run past it
        {17, "...................."},  // the first pen is not left of x_end
    };
    for (const draw_case_t& c : cases) {
        SCOPED_TRACE(c.x_end);
        std::vector<uint8_t> line(PITCH * 2, 0);
        scroller_draw(&s, line.data(), 20, 1, c.x_end, PITCH, 0xFFFFFFFF);
        std::string got;
        for (int x = 14; x < 34; ++x) got += line[PITCH + x] ? char('0' + line[PITCH + x]) : '.';
        EXPECT_EQ(got, c.row);
        for (int x = 0; x < PITCH; ++x) EXPECT_EQ(line[x], 0);  // nothing above the baseline row
    }
}

TEST(Scroller, WrappedTextDrawsFromItsStartAgain) {
    scroller_font_t sf;
    scroller_t s{};
    s.font = sf.font;
    s.text = "ABC";
    scroller_init(&s);
    // One lap is 6 + 5 + 7 = 18, so the text is back at A with offset -1.
    scroller_advance(&s, 6 + 5 + 7 + 1);  // a lap less one pixel of A
    // Filled with 9 rather than 0, so that an opaque pixel drawn as 0 can be told from an
    // untouched one.
    std::vector<uint8_t> line(PITCH, 9);
    scroller_draw(&s, line.data(), 10, 0, 40, PITCH, 0x02020202);
    std::string got;
    for (int x = 8; x < 30; ++x) got += line[x] == 9 ? '.' : char('0' + line[x]);
    // A from 9 (its 1 AND 2 is 0, still opaque), then B and C, both ANDed to 2.
    EXPECT_EQ(got, ".0000..2222.2222......");
}

TEST(Scroller, EmptyTextStaysPut) {
    scroller_font_t sf;
    scroller_t s{};
    s.font = sf.font;
    s.text = "";
    scroller_init(&s);
    // There is no advance to use up the 50 pixels, so the call has to return without looping over
    // the text for ever.
    scroller_advance(&s, 50);
    EXPECT_EQ(s.cur, s.text);
    std::vector<uint8_t> line(PITCH, 0);
    scroller_draw(&s, line.data(), 10, 0, 40, PITCH, ~0u);
    EXPECT_EQ(line, std::vector<uint8_t>(PITCH, 0));
}

}  // namespace
