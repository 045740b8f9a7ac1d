// The shared and intro resources and the intro's post-effects: loading from pictures made
// here (and each refusal with its message), the tile pattern generator, the row blur, the
// glitch, the interlace, and do_overlay's layers on a picture of known content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/rtlib.h"
#include "intro/intro_fixture.h"
#include "intro/introrc.h"
#include "music/player.h"
#include "render/fonts.h"

namespace {

using namespace intro_fixture;

// Tests the intro's shared drawing material from the files up to the finished overlay. The loading
// tests write pictures, run the two init functions and look at the global surfaces, fonts and tile
// count they set. The pattern generator, row blur, glitch and interlace are then called directly
// on small buffers or pictures and compared with independent models written here. The last group
// runs do_overlay, which joins these steps, and checks their order by the values they leave in the
// pixels. Random steps depend on a global generator, so a test seeds it again wherever a sequence
// has to repeat.
constexpr int W = 320, H = 200, PITCH = 512;

// The intro's picture: 320 x 200 with 512-byte rows.
struct picture_t {
    pxm_surface s;
    explicit picture_t(uint32_t width = W, uint32_t height = H, uint32_t pitch = PITCH) {
        // A constructor cannot return a failure, so a refused surface is only recorded here and
        // the test goes on.
        EXPECT_EQ(pxm_surface_create(&s, width, height, pitch, PXM_FORMAT_INDEX8, 1, 0), 0u);
    }
    uint8_t& at(int x, int y) { return s.data[size_t(y) * s.pitch + x]; }
    // Fills up to the pitch, not the width, so that the bytes to the right of the picture have
    // known values too and stray writes show up.
    void fill(const std::function<uint8_t(int, int)>& f) {
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.pitch; ++x) at(int(x), int(y)) = f(int(x), int(y));
    }
    std::vector<uint8_t> bytes() const { return {s.data, s.data + size_t(s.pitch) * s.height}; }
};

// Changes along both axes and contains odd and even bytes, so a shifted row, a swapped row or a
// cleared low bit all leave a trace.
uint8_t pattern(int x, int y) { return uint8_t(x * 7 + y * 13 + (x * y) % 5); }

// Returns the printed text and hands the result back through the pointer, so that one call gives
// both to compare. The flush moves buffered text into the capture before it is read.
std::string captured(const std::function<int()>& call, int* result) {
    testing::internal::CaptureStdout();
    *result = call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// ---- Loading ------------------------------------------------------------------------------

TEST_F(IntroTest, CommonResourcesLoadTheFontsIconAndGrid) {
    put_common();
    int result = -1;
    EXPECT_EQ(captured(common_resources::init, &result), "");
    ASSERT_EQ(result, 0);
    const pxm_surface* rec = common_resources::rec_sprite;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->width, 8u);
    EXPECT_EQ(rec->height, 8u);
    EXPECT_EQ(rec->pitch, 8u);
    // BMP files normally store the bottom row first, so an asymmetric picture shows whether the
    // loader turns it the right way up.
    EXPECT_EQ(std::vector<uint8_t>(rec->data, rec->data + 64), rec_pixels());  // top row first
    ASSERT_NE(common_resources::overgrid, nullptr);
    for (int i = 0; i < common_resources::OVERGRID_BYTES; ++i) EXPECT_EQ(common_resources::overgrid[i], 0);
    EXPECT_EQ(common_resources::bigfont.pitch, 8);
    EXPECT_EQ(common_resources::bigfont.glyphs, bigfont_desc);
    EXPECT_EQ(common_resources::smallfont.pitch, 4);
    EXPECT_EQ(common_resources::smallfont.first_char, 32);
    EXPECT_NE(common_resources::smallfont.bitmap, nullptr);
    // Loading again replaces what was there.
    EXPECT_EQ(common_resources::init(), 0);
}

TEST_F(IntroTest, IntroResourcesLoadAndAreReleased) {
    put_intro();
    ASSERT_EQ(intro_resources::init(), 0);
    const pxm_surface* alpha = intro_resources::alpha_overlay;
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->width, 320u);
    EXPECT_EQ(alpha->pitch, 320u);
    EXPECT_EQ(std::vector<uint8_t>(alpha->data, alpha->data + 320 * 200), alpha_pixels());
    ASSERT_NE(intro_resources::dot_overlay, nullptr);
    EXPECT_EQ(intro_resources::dot_overlay->height, uint32_t(16 * TEST_TILES));
    EXPECT_EQ(intro_resources::tile_count(), TEST_TILES);
    // Tile 3 starts 512 bytes into the sheet.
    EXPECT_EQ(intro_resources::dot_overlay->data[2 * 256 + 16 * 5 + 7], tile_at(3, 7, 5));
    intro_resources::done();
    EXPECT_EQ(intro_resources::alpha_overlay, nullptr);
    EXPECT_EQ(intro_resources::dot_overlay, nullptr);
    EXPECT_EQ(intro_resources::tile_count(), 0);
    // A second release must do no harm: the pointers are null already and the tile count is 0.
    intro_resources::done();
}

TEST_F(IntroTest, LoadFailuresPrintTheirMessage) {
    struct failure_t {
        const char* name;
        std::function<void(const temp_folder_t&)> spoil;
        int (*init)();
        const char* message;
    };
    auto remove = [](const char* name) {
        return [name](const temp_folder_t& f) { std::remove(f.file(name).c_str()); };
    };
    // Builds a complete file and cuts 7 bytes off its end. The header still promises the full
    // size, so the failure comes from the pixel data and not from the dimensions.
    auto truncate = [](const char* name, int w, int h) {
        return [=](const temp_folder_t& f) {
            std::vector<uint8_t> bytes = bmp8_file(w, h, std::vector<uint8_t>(size_t(w) * h, 1));
            bytes.resize(bytes.size() - 7);
            write_file(f.file(name), bytes);
        };
    };
    // Writes a well-formed picture of another size, which reaches the checks that come after a
    // successful load.
    auto resize = [](const char* name, int w, int h) {
        return [=](const temp_folder_t& f) { f.put_bmp(name, w, h, std::vector<uint8_t>(size_t(w) * h, 1)); };
    };
    // Each row names the init that has to notice the damage. Both inits share the general load
    // message, while wrong dimensions and unusable fonts name the file.
    const failure_t cases[] = {
        {"rec.bmp missing", remove("rec.bmp"), common_resources::init, "can't load texture!\n"},
        {"rec.bmp short", truncate("rec.bmp", 8, 8), common_resources::init, "can't load texture!\n"},
        {"rec.bmp 16x16", resize("rec.bmp", 16, 16), common_resources::init, "rec.bmp must be 8x8!\n"},
        {"rec.bmp 4x8", resize("rec.bmp", 4, 8), common_resources::init, "rec.bmp must be 8x8!\n"},
        {"bigfont.bmp missing", remove("bigfont.bmp"), common_resources::init,
         "can't load font bigfont.bmp!\n"},
        {"smalfont.bmp too short for its glyphs", resize("smalfont.bmp", 8, 100), common_resources::init,
         "can't load font smalfont.bmp!\n"},
        {"alpha.bmp missing", remove("alpha.bmp"), intro_resources::init, "can't load texture!\n"},
        {"alpha.bmp 320x100", resize("alpha.bmp", 320, 100), intro_resources::init,
         "alpha.bmp must be 320x200!\n"},
        {"alpha.bmp short", truncate("alpha.bmp", 320, 200), intro_resources::init, "can't load texture!\n"},
        {"overlay.bmp missing", remove("overlay.bmp"), intro_resources::init, "can't load texture!\n"},
        {"overlay.bmp half a tile", resize("overlay.bmp", 16, 24), intro_resources::init,
         "overlay.bmp must be a column of whole 16x16 tiles!\n"},
        {"overlay.bmp 32 wide", resize("overlay.bmp", 32, 32), intro_resources::init,
         "overlay.bmp must be a column of whole 16x16 tiles!\n"},
    };
    for (const failure_t& c : cases) {
        SCOPED_TRACE(c.name);
        // All files are written anew before one is spoiled, so every case has exactly one fault.
        put_common();
        put_intro();
        c.spoil(folder);
        int result = 0;
        EXPECT_EQ(captured(c.init, &result), c.message);
        EXPECT_EQ(result, 1);
        // Leaves no intro surfaces behind from this case for the next one.
        intro_resources::done();
    }
}

// ---- Tile pattern ---------------------------------------------------------------------------

TEST(TilePattern, GeneratorStepIsXorshiftThenMultiply) {
    // From 1: 1 ^ (1 >> 6) = 1; ^ (1 << 12) = 0x1001; ^ (0x1001 >> 15) = 0x1001;
    // 0x1001 * 0xB5ED7441 = 0xB5ED7441 << 12 + 0xB5ED7441 = 0x8D318441 (mod 2^32).
    myseed = 1;
    EXPECT_EQ(myrand(), 0x8D318441u);
    // The number returned is also the new state, so the seed determines the whole sequence.
    EXPECT_EQ(uint32_t(myseed), 0x8D318441u);
    // Zero is a fixed point: shifts, exclusive ors and the multiplication all leave it at 0. The
    // empty patterns below rest on this.
    myseed = 0;
    EXPECT_EQ(myrand(), 0u);
    EXPECT_EQ(myrand(), 0u);
}

struct grid_t20x12 {
    uint8_t cells[20 * 12];
    uint8_t at(int x, int y) const { return cells[y * 20 + x]; }
    std::vector<uint8_t> vec() const { return {cells, cells + 240}; }
};

// The grid starts full of 0xAA, so a cell the generator neither clears nor covers shows up as 170.
// Since it is returned by value, two patterns can be compared side by side.
grid_t20x12 trend(float t, int max, int freq, int count, int mode = 1) {
    grid_t20x12 g;
    std::memset(g.cells, 0xAA, sizeof g.cells);
    EXPECT_EQ(overlay_trendwhore(t, g.cells, 20, 12, mode, max, freq, count), 0);
    return g;
}

TEST(TilePattern, EmptyCases) {
    struct case_t {
        const char* name;
        float t;
        int max, freq, count, mode;
    };
    // The seed comes from the time slot, time multiplied by frequency, so time 0 ends in the same
    // zero seed as frequency 0. A large count cannot help then, because every rectangle is empty.
    const case_t cases[] = {
        {"count 0", 3.7f, 5, 10, 0, 1},
        {"negative count", 3.7f, 5, 10, -4, 1},
        // Seed 0 stays 0: every rectangle is x0 = y0 = x1 = y1 = 0.
        {"freq 0", 3.7f, 5, 0, 50, 1},
        {"time 0", 0.0f, 5, 10, 50, 1},
        {"another mode", 3.7f, 5, 10, 50, 2},
    };
    const std::vector<uint8_t> clear(240, 0);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trend(c.t, c.max, c.freq, c.count, c.mode).vec(), clear);
    }
}

TEST(TilePattern, CellsHoldTilesUpToMaxPlusOneAndNeverTheLastColumnOrRow) {
    for (int max : {0, 3, 200}) {
        SCOPED_TRACE(max);
        std::set<int> seen;
        // 0.05 x 20 = 1, so each step moves on by about one slot and the loop sees some 200
        // different patterns.
        for (int step = 1; step < 200; ++step) {
            const grid_t20x12 g = trend(0.05f * step, max, 20, 12);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int n = g.at(x, y);
                    if (x == 19 || y == 11) {
                        EXPECT_EQ(n, 0);
                    }
                    // 0 means no tile, so only covered cells are collected.
                    if (n) seen.insert(n);
                    EXPECT_LE(n, max + 1);
                }
        }
        // The smallest tile drawn is 1. The set must hold something for this to be readable, which
        // the many steps see to.
        EXPECT_EQ(*seen.begin(), 1);
        if (max == 0) {
            EXPECT_EQ(seen.size(), 1u);  // every covered cell holds tile 1
        }
        // All four numbers have to turn up, which shows that the upper end, max + 1, is really
        // reached and not just allowed.
        if (max == 3) {
            EXPECT_EQ(seen.size(), 4u);  // tiles 1 ... 4
        }
    }
    // A negative max is taken as 0.
    const grid_t20x12 g = trend(2.5f, -3, 10, 12);
    for (uint8_t n : g.vec()) EXPECT_LE(n, 1);
}

TEST(TilePattern, OnePatternPerTimeSlotRepeatably) {
    // At frequency 10, times 1.01 and 1.09 both cut to slot 10, while 1.11 falls into slot 11.
    const grid_t20x12 a = trend(1.01f, 7, 10, 6);
    EXPECT_EQ(a.vec(), trend(1.01f, 7, 10, 6).vec());
    EXPECT_EQ(a.vec(), trend(1.09f, 7, 10, 6).vec());  // still slot 10 of 1/10 s
    EXPECT_NE(a.vec(), trend(1.11f, 7, 10, 6).vec());
    // Two empty grids would also be equal, so the pattern is required to hold something.
    EXPECT_NE(a.vec(), std::vector<uint8_t>(240, 0));
}

TEST(TilePattern, OneRectangleIsAFilledBlock) {
    for (int step = 1; step < 60; ++step) {
        const grid_t20x12 g = trend(0.5f * step, 9, 4, 1);
        // The bounds start inside out, so the first covered cell sets all four.
        int x0 = 20, y0 = 12, x1 = -1, y1 = -1, cells = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                if (g.at(x, y)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                    ++cells;
                }
        // A drawn rectangle may have no width or height, and then there is nothing to measure.
        // Otherwise the number of cells must equal the area of the box around them, which rules
        // out holes and stray cells.
        if (cells) {
            EXPECT_EQ(cells, (x1 - x0 + 1) * (y1 - y0 + 1)) << step;
        }
    }
}

// ---- Row blur, glitch, interlace ------------------------------------------------------------

uint32_t average_dropping_low_bits(uint32_t a, uint32_t b) {
    // Models the averaging of four packed bytes. The low bit of each is dropped before halving, so
    // 0xFF and 0x03 give 127 + 1 = 128 where the true mean is 129. Two halves add up to 254 at
    // most, so no byte carries into its neighbour.
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t x = (a >> (8 * i)) & 0xFE, y = (b >> (8 * i)) & 0xFE;
        out |= ((x >> 1) + (y >> 1)) << (8 * i);
    }
    return out;
}

// memcpy reads the word from any offset; the blur's start is not a multiple of 4 for most shifts.
uint32_t word_at(const std::vector<uint8_t>& v, size_t at) {
    uint32_t w;
    std::memcpy(&w, &v[at], 4);
    return w;
}

TEST(RowBlur, AveragesWordsFourShiftsApartFromThreeShiftsBeforeTheRow) {
    // The row starts 400 bytes into the buffer, so that the blur's start before the row and its
    // end beyond the width both stay inside and can be checked.
    constexpr size_t ROW = 400, WIDTH = 64;
    for (int shift : {0, 1, 4, 5, 15}) {
        SCOPED_TRACE(shift);
        std::vector<uint8_t> before(1200);
        for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 37 + i / 7);
        std::vector<uint8_t> after = before;
        dirblur(&after[ROW], int(WIDTH), shift);
        // The span covers twice the width less 8 x shift. For shift 1 it is bytes 397 to 516, for
        // shift 15 only the 8 bytes from 355, and at shift 16 it would be empty. Shift 0 pairs
        // each word with itself, which just clears the low bits.
        const size_t first = ROW - 3 * shift, end = first + 2 * WIDTH - 8 * shift;
        for (size_t i = 0; i < before.size(); ++i)
            if (i < first || i >= end) {
                EXPECT_EQ(after[i], before[i]) << i;
            }
        // Sequential: a word reads the partner 4 x shift bytes on, not yet rewritten.
        for (size_t at = first; at < end; at += 4)
            EXPECT_EQ(word_at(after, at), average_dropping_low_bits(word_at(before, at), word_at(before, at + 4 * shift)))
                << at;
    }
    // 0x55 is odd, so even averaging it with itself would turn it into 0x54. An even value could
    // not show that a pass took place.
    std::vector<uint8_t> row(400, 0x55);
    dirblur(&row[200], 64, 16);  // 4 x shift reaches the width: nothing moves
    EXPECT_EQ(row, std::vector<uint8_t>(400, 0x55));
}

TEST(Glitch, DistanceOneOnlyClearsTheLowBitsOfRowsOneTo198) {
    picture_t pic;
    pic.fill(pattern);
    const std::vector<uint8_t> before = pic.bytes();
    glist_t list[GLITCH_ROWS];
    rt_srand(7);
    // Any number modulo 1 is 0, so all shifts are 0 and each row pass writes 640 bytes from its
    // start: the full 512 of its own row and 128 of the next. Passing over a byte twice changes
    // nothing more.
    glitch(&pic.s, list, 1, 5);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < PITCH; ++x) {
            const uint8_t b = before[size_t(y) * PITCH + x];
            // Row 198's pass reaches 128 bytes into row 199.
            const bool touched = (y >= 1 && y <= 198) || (y == 199 && x < 128);
            ASSERT_EQ(pic.at(x, y), touched ? (b & 0xFE) : b) << x << ", " << y;
        }
    for (const glist_t& e : list) EXPECT_EQ(e.shift, 0);
}

// The glitch list read straight from its description: a new entry at row 0 and at every
// multiple of the run length drawn at the previous start (length, then latch, then shift),
// after one discarded number.
std::vector<glist_t> expected_list(uint32_t seed, int dist, int seg) {
    rt_srand(seed);
    // The discarded number comes first; leaving it out would move every later draw by one.
    rt_rand();
    std::vector<glist_t> list(GLITCH_ROWS);
    // A run of 1 makes row 0 a start, so the first entry is always drawn.
    int run = 1;
    for (int i = 0; i < GLITCH_ROWS; ++i) {
        // The test is on the row number, not on the distance from the last start. A run length of
        // 5 drawn at row 8 therefore ends at row 10 already.
        if (i % run == 0) {
            run = rt_rand() % (seg + 1) + 1;
            const int latch = rt_rand() & 1;
            // Clearing bit 1 leaves shifts such as 0, 1, 4, 5, 8 and 9: a remainder of 7 becomes 5
            // and 6 becomes 4. The latch is drawn in its own statement above to keep the order of
            // the random numbers plain.
            list[i] = {latch, (rt_rand() % dist) & ~2};
        } else {
            list[i] = list[i - 1];
        }
    }
    return list;
}

TEST(Glitch, RowsAreSmearedByTheLastLatchedEntry) {
    struct case_t {
        int dist, seg;
    };
    // The pairs range from a new entry on every row to runs that may span the whole picture, with
    // small and odd distances between.
    for (const case_t& c : {case_t{80, 0}, case_t{80, 3}, case_t{23, 40}, case_t{5, 199}}) {
        SCOPED_TRACE(testing::Message() << c.dist << "/" << c.seg);
        const uint32_t seed = uint32_t(11 + c.seg);
        const std::vector<glist_t> want = expected_list(seed, c.dist, c.seg);
        // Both pictures start with the same pattern. One goes through glitch, the other row by row
        // through dirblur with the modelled entries.
        picture_t pic, expect;
        pic.fill(pattern);
        expect.fill(pattern);
        glist_t list[GLITCH_ROWS];
        // expected_list used up random numbers, so the generator is seeded again to give glitch
        // the same sequence.
        rt_srand(seed);
        glitch(&pic.s, list, c.dist, c.seg);
        std::set<int> shifts;
        for (int i = 0; i < GLITCH_ROWS; ++i) {
            EXPECT_EQ(list[i].latch, want[i].latch) << i;
            EXPECT_EQ(list[i].shift, want[i].shift) << i;
            EXPECT_LT(list[i].shift, c.dist);
            EXPECT_EQ(list[i].shift & 2, 0);
            shifts.insert(list[i].shift);
        }
        // With seg 0 the run length is always 1, so up to 80 as a distance many different shifts
        // must appear.
        if (c.seg == 0 && c.dist == 80) {
            EXPECT_GT(shifts.size(), 20u);  // every row draws anew
        }
        // Row k uses the entry current after looking at entry k - 1; rows 0 and 199 are
        // not passes of their own.
        glist_t current = want[0];
        for (int k = 1; k < GLITCH_ROWS - 1; ++k) {
            // An entry without the latch bit does not take effect; its row goes on using the last
            // latched one, or entry 0 if none came yet.
            if (want[k - 1].latch) current = want[k - 1];
            // Rows are processed from the top down and must be, because a pass reaches into the
            // next row and that row's own pass then works on the result.
            dirblur(&expect.at(0, k), W, current.shift);
        }
        EXPECT_EQ(pic.bytes(), expect.bytes());
    }
}

TEST(Glitch, NothingForNoDistanceOrAForeignSurface) {
    struct case_t {
        const char* name;
        uint32_t width, height, pitch;
        int dist, seg;
    };
    // The distance decides first: 0 or less turns the effect off whatever the run range is. A
    // surface smaller than 320x200 is left alone as well.
    const case_t cases[] = {
        {"dist 0", 320, 200, 512, 0, 4},
        {"negative dist", 320, 200, 512, -3, 4},
        {"negative seg is 0", 320, 200, 512, 0, -9},
        {"too narrow", 160, 200, 512, 30, 4},
        {"too low", 320, 100, 512, 30, 4},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        picture_t pic(c.width, c.height, c.pitch);
        pic.fill(pattern);
        const std::vector<uint8_t> before = pic.bytes();
        glist_t list[GLITCH_ROWS] = {};
        rt_srand(3);
        glitch(&pic.s, list, c.dist, c.seg);
        EXPECT_EQ(pic.bytes(), before);
        // Seeding with 3 and drawing gives the reference number. Getting the same number after a
        // call to glitch shows that the refused call took nothing from the generator, so other
        // random effects keep their sequence.
        rt_srand(3);
        const int first = rt_rand();
        rt_srand(3);
        glitch(&pic.s, list, c.dist, c.seg);
        EXPECT_EQ(rt_rand(), first);  // no number drawn
    }
    picture_t pic;
    glist_t list[GLITCH_ROWS];
    glitch(&pic.s, list, 30, -9);  // a negative run range counts as runs of one row
    for (int i = 1; i < GLITCH_ROWS; ++i) EXPECT_GE(list[i].shift, 0);
}

TEST(Interlace, HalvesOddRowsOnly) {
    // An odd number of rows ends on an even one, so the last row has to stay unchanged.
    picture_t pic(W, 7, PITCH);
    pic.fill(pattern);
    const std::vector<uint8_t> before = pic.bytes();
    interlace(&pic.s);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < PITCH; ++x) {
            const uint8_t b = before[size_t(y) * PITCH + x];
            // Rows 1, 3 and 5 of 7; the bytes beyond the width stay.
            EXPECT_EQ(pic.at(x, y), (y % 2 && x < W) ? b >> 1 : b) << x << ", " << y;
        }
}

// ---- do_overlay -------------------------------------------------------------------------------

class OverlayTest : public IntroTest {
protected:
    // Prepares both sets of resources and a clear grid, so that a picture shows tiles only where a
    // test puts them. Position 0 keeps the tick counter down to a single digit.
    void SetUp() override {
        IntroTest::SetUp();
        put_common();
        put_intro();
        ASSERT_EQ(common_resources::init(), 0);
        ASSERT_EQ(intro_resources::init(), 0);
        std::memset(common_resources::overgrid, 0, common_resources::OVERGRID_BYTES);
        player_ctx.opm.frame = 0;
    }
    void TearDown() override {
        intro_resources::done();
        IntroTest::TearDown();
    }
    // do_overlay on an even picture of `value`, without glitch, at time t.
    void overlay(picture_t& pic, uint8_t value, float t) {
        pic.fill([value](int, int) { return value; });
        EXPECT_EQ(do_overlay(&pic.s, list, 0, 0, t), 0);
    }
    glist_t list[GLITCH_ROWS];
};

// Pixels that the corner brackets brighten, as runs x0-x1 at y0-y1.
struct run_t {
    // Both ends are inclusive, so a single line has the same value twice.
    int x0, x1, y0, y1;
};
// The runs of a corner share no pixel, so the 24 is added once everywhere. The lower right corner
// ends at column 316, the upper right one at 315.
const run_t BRACKETS[] = {
    {4, 19, 4, 4},    {4, 4, 5, 19},       // top left
    {300, 314, 4, 4}, {315, 315, 4, 19},   // top right
    {300, 315, 196, 196}, {316, 316, 180, 196},  // bottom right
    {4, 19, 196, 196}, {4, 4, 180, 195},   // bottom left
};

bool in_bracket(int x, int y) {
    for (const run_t& r : BRACKETS)
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
    return false;
}

// The area where the tick counter may draw. Tests of the other layers leave it out and need not
// know the digits.
bool in_counter(int x, int y) { return x >= 280 && x < 312 && y >= 184 && y <= 192; }

TEST_F(OverlayTest, MaskThenInterlaceThenBracketsOverAnEvenPicture) {
    picture_t p;
    overlay(p, 100, 0.4f);  // record icon hidden at 0.4 s
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (in_counter(x, y)) continue;
            // The layers in order: the mask is subtracted, odd rows are halved, the brackets are
            // added at full strength. Where the mask is 10, an odd row gives 90 >> 1 = 45, and 69
            // inside a bracket.
            int expect = 100 - alpha_at(x, y);
            if (y % 2) expect >>= 1;
            if (in_bracket(x, y)) expect += 24;
            ASSERT_EQ(p.at(x, y), expect) << x << ", " << y;
        }
    // The bytes from column 320 to the pitch belong to no layer and must keep the fill value.
    for (int y = 0; y < H; ++y)
        for (int x = W; x < PITCH; ++x) ASSERT_EQ(p.at(x, y), 100) << x << ", " << y;
}

TEST_F(OverlayTest, RecordIconBlinksEveryPointSixSeconds) {
    struct case_t {
        float t;
        bool shown;
    };
    // The icon shows in the first part of each 0.6 second period: 0.65 is 0.05 into the second
    // period and 6.1 is 0.1 into the eleventh, while 0.4 and 0.95 fall late in theirs.
    const case_t cases[] = {{0.0f, true}, {0.2f, true}, {0.4f, false}, {0.65f, true}, {0.95f, false}, {6.1f, true}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.t);
        picture_t pic;
        // On black the mask has nothing to take away, which shows that the subtraction stops at 0.
        // The icon's odd rows appear unhalved, so it is drawn after the interlace.
        overlay(pic, 0, c.t);
        const std::vector<uint8_t> rec = rec_pixels();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pic.at(296 + x, 12 + y), c.shown ? rec[y * 8 + x] : 0) << x << ", " << y;
    }
}

TEST_F(OverlayTest, TilesAddWhereTheGridSaysAndNumbersBeyondTheSheetAreSkipped) {
    // A cell's index is 20 x row + column and its tile lands at 16 times each: column 3, row 2
    // gives (48, 32). Tile numbers start at 1.
    common_resources::overgrid[20 * 2 + 3] = 2;              // tile 2 at (48, 32)
    common_resources::overgrid[20 * 11 + 19] = TEST_TILES;   // the last tile at (304, 176)
    common_resources::overgrid[20 * 5 + 5] = TEST_TILES + 1; // not in the sheet
    common_resources::overgrid[20 * 12] = 1;                 // outside the 20 x 12 the intro uses
    picture_t p;
    overlay(p, 50, 0.4f);
    // What a pixel shows without a tile: masked, then halved on odd rows.
    auto plain = [](int x, int y) { return (50 - alpha_at(x, y)) >> (y % 2); };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The tile is added before the shift, so on odd rows it is halved along with the
            // picture.
            EXPECT_EQ(p.at(48 + x, 32 + y), (50 - alpha_at(48 + x, 32 + y) + tile_at(2, x, y)) >> (y % 2));
            if (!in_counter(304 + x, 176 + y) && !in_bracket(304 + x, 176 + y)) {
                EXPECT_EQ(p.at(304 + x, 176 + y), (50 - alpha_at(304 + x, 176 + y) + tile_at(TEST_TILES, x, y)) >> (y % 2));
            }
            EXPECT_EQ(p.at(80 + x, 80 + y), plain(80 + x, 80 + y));
            // Only 8 rows remain below row 192, so y / 2 keeps the check inside the picture. A
            // tile drawn from grid row 12 would appear exactly here.
            EXPECT_EQ(p.at(x, 192 + y / 2), plain(x, 192 + y / 2) + (in_bracket(x, 192 + y / 2) ? 24 : 0));
        }
}

TEST_F(OverlayTest, TickCounterEndsEightPixelsFromTheRightEdge) {
    for (uint32_t ticks : {1234u, 7u, 1919u}) {
        SCOPED_TRACE(ticks);
        // The number comes from the player position, not from the time passed in, so the two can
        // be set apart.
        player_ctx.opm.frame = ticks;
        picture_t pic;
        overlay(pic, 0, 0.4f);
        // The test font is solid over each advance; digits advance 6 and rise 5 rows.
        const int digits = int(std::to_string(ticks).size());
        int left = W, right = -1;
        // The picture is black and the brackets add 24, so 0x20 marks the counter's pixels. For
        // 1234 the four digits start at 312 - 24 = 288, for 7 at 306.
        for (int y = 180; y < 196; ++y)
            for (int x = 200; x < 316; ++x)
                if (pic.at(x, y) == 0x20) left = std::min(left, x), right = std::max(right, x);
        EXPECT_EQ(right, 311);
        EXPECT_EQ(left, 312 - 6 * digits);
        // The digits fill rows 187 to 191, and the row above them must still be black.
        EXPECT_EQ(pic.at(311, 191), 0x20);
        EXPECT_EQ(pic.at(311, 187), 0x20);
        EXPECT_EQ(pic.at(311, 186), 0);
    }
}

TEST_F(OverlayTest, RefusesAPictureItWouldOverrunOrMissingResources) {
    struct case_t {
        const char* name;
        uint32_t width, height, pitch;
    };
    const case_t cases[] = {{"narrow", 304, 200, 512}, {"low", 320, 192, 512}, {"rows too close", 320, 200, 0}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        picture_t pic(c.width, c.height, c.pitch);
        pic.fill(pattern);
        if (c.pitch == 0) pic.s.pitch = 256;  // a record that lies about its rows
        // 256 x 150 bytes lie within every one of these surfaces, whatever pitch the record
        // claims, so the copy itself cannot run past the pixels.
        const std::vector<uint8_t> before(pic.s.data, pic.s.data + 256 * 150);
        // A glitch distance of 10 and a time with the icon shown give each layer something to
        // draw, so a refusal that came too late would change the bytes.
        EXPECT_EQ(do_overlay(&pic.s, list, 10, 2, 0.2f), 1);
        EXPECT_EQ(std::vector<uint8_t>(pic.s.data, pic.s.data + 256 * 150), before);
    }
    EXPECT_EQ(do_overlay(nullptr, list, 0, 0, 0.0f), 1);
    intro_resources::done();
    picture_t pic;
    EXPECT_EQ(do_overlay(&pic.s, list, 0, 0, 0.2f), 1);
    // The missing overlays must be noticed before the first layer, so the new surface is still all
    // zero.
    EXPECT_EQ(pic.bytes(), std::vector<uint8_t>(size_t(PITCH) * H, 0));
}

TEST_F(OverlayTest, GlitchRunsAfterTheTilesAndBeforeTheInterlace) {
    // With dist 1 the glitch only drops low bits. On odd rows glitch-then-halve gives
    // v >> 1 where halve-then-glitch would give (v >> 1) & 0xFE; a tile added after the
    // glitch would keep its low bit.
    common_resources::overgrid[20 * 2 + 3] = 1;  // tile 1 (odd values) at (48, 32)
    picture_t pic;
    pic.fill([](int, int) { return 101; });
    ASSERT_EQ(do_overlay(&pic.s, list, 1, 0, 0.4f), 0);
    // Columns 20 to 199 keep clear of brackets and counter, leaving only mask, tile, glitch and
    // interlace in the values.
    for (int x = 20; x < 200; ++x) {
        const int tile = (x >= 48 && x < 64) ? tile_at(1, x - 48, 35 - 32) : 0;
        const int v = 101 - alpha_at(x, 35) + tile;
        // Row 35 is odd. The low bit cleared by the glitch is the one the halving drops, so the
        // result is a plain v >> 1, odd values included.
        EXPECT_EQ(pic.at(x, 35), v >> 1) << x;
        // Row 50 is even and never halved, so the cleared low bit can be seen directly.
        EXPECT_EQ(pic.at(x, 50), (101 - alpha_at(x, 50)) & 0xFE) << x;
        EXPECT_EQ(pic.at(x, 0), 101 - alpha_at(x, 0)) << x;  // row 0 is never smeared
    }
}

}  // namespace
