// The kaleidoscope scene on resources and track files made here: init and its refusals,
// the palette, the grid against the mapping written out in double precision, the credits
// layout, the fades, track values outside their limits, and a frame with no tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/rtlib.h"
#include "board/board.h"
#include "intro/atmta.h"
#include "intro/intro_fixture.h"
#include "music/irq0.h"
#include "music/player.h"
#include "platform/platform.h"
#include "render/palerp.h"

namespace {

using namespace intro_fixture;

// Checks the scene by building every input itself and comparing memory afterwards. A test first
// writes tracks and pictures into the fixture's folder, then calls start(), which runs atmta::init
// on them, and only then draws through drawgrid, draw_bottom_text, draw_frame or the whole loop.
// Results are read back from shared state: the surface atmta::back0, the palettes, the overlay
// grid and the player position, which stands in for time at 60 ticks a second. Expected pictures
// are either computed independently or composed from the same font, palette and overlay calls in
// the order the scene uses.
constexpr int W = 320, H = 200, PITCH = 512;

// Holds what the scene needs before its own init: a running machine, the loaded common and intro
// resources and a texture file. It leaves atmta::init to start(), so that a test can still add
// tracks or spoil a file.
class AtmtaTest : public IntroTest {
protected:
    // The order matters: the base class starts the machine that maps DOS names to the folder, the
    // files are written next, and only then can the two resource inits find them. The position is
    // zeroed because player_ctx is global and keeps the value of the test before.
    void SetUp() override {
        IntroTest::SetUp();
        put_common();
        put_intro();
        put_texture();
        ASSERT_EQ(common_resources::init(), 0);
        ASSERT_EQ(intro_resources::init(), 0);
        player_ctx.opm.frame = 0;
    }
    // Releases in reverse order, the scene before the resources and the machine last. It also runs
    // after a failed assertion, so the next test finds no scene left over.
    void TearDown() override {
        atmta::done();
        intro_resources::done();
        IntroTest::TearDown();
    }
    // Tracks have to be in the folder before this call. It may be called again within a test to
    // take up changed files. A successful init must print nothing, so output counts as a failure
    // as well as a non-zero result.
    void start() {
        testing::internal::CaptureStdout();
        const int result = atmta::init();
        // Text still held in the stdio buffer would otherwise miss the capture and turn up later,
        // in another test's output.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(result, 0);
    }
    uint8_t at(int x, int y) const { return atmta::back0->data[size_t(y) * PITCH + x]; }
    // Copies all 512 x 200 bytes, not just the 320 visible columns, so comparisons also catch
    // writes into the margin at the right of each row. The copy stays valid when a later draw
    // overwrites the surface.
    std::vector<uint8_t> picture() const {
        return {atmta::back0->data, atmta::back0->data + size_t(PITCH) * H};
    }
};

// ---- init -----------------------------------------------------------------------------------

TEST_F(AtmtaTest, InitMakesThePictureAndThePalette) {
    start();
    ASSERT_NE(atmta::back0, nullptr);
    EXPECT_EQ(atmta::back0->width, 320u);
    EXPECT_EQ(atmta::back0->height, 200u);
    EXPECT_EQ(atmta::back0->pitch, 512u);
    EXPECT_EQ(atmta::back0->bpp, 8u);
    ASSERT_NE(atmta::gr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(atmta::texture, atmta::texture + 65536), texture_pixels());
    EXPECT_FALSE(atmta::rocket->isRemote());

    // The expected ramp fills only entries 0 to 127. The scene's palette repeats entry 127 up to
    // 254 and keeps 255 black, which the loop and the check after it pin down.
    pxm_palette ramp(256, 32);
    pal_calc(&ramp, argb32{0x10, 0x08, 0x00, 0}, argb32{0xFF, 0xF4, 0xE0, 0}, vec3f{1.0f, 0.8f, 0.8f}, 0, 128, false);
    // Packs red, green and blue into one number, leaving the fourth field out of the comparison.
    auto word = [](const argb32& e) { return uint32_t(e.r) << 16 | e.g << 8 | e.b; };
    for (int i = 0; i < 255; ++i) EXPECT_EQ(word(atmta::pal->data[i]), word(ramp.data[i < 128 ? i : 127])) << i;
    EXPECT_EQ(word(atmta::pal->data[255]), 0u);
    EXPECT_GT(word(atmta::pal->data[127]), word(atmta::pal->data[0]));  // dark blue to pale cyan
}

TEST_F(AtmtaTest, InitRefusesATextureItCannotUse) {
    struct case_t {
        const char* name;
        std::function<void(const temp_folder_t&)> spoil;
        const char* message;
    };
    // Each case is a way to spoil a good texture and the exact text init must print for it. A file
    // of the wrong size and a file that cannot be read have different messages.
    const case_t cases[] = {
        {"missing", [](const temp_folder_t& f) { std::remove(f.file("kaleido.bmp").c_str()); }, "can't load texture!\n"},
        {"128 wide", [](const temp_folder_t& f) { f.put_bmp("kaleido.bmp", 128, 256, std::vector<uint8_t>(128 * 256)); },
         "dimensions must be 256x256!\n"},
        {"255 high", [](const temp_folder_t& f) { f.put_bmp("kaleido.bmp", 256, 255, std::vector<uint8_t>(256 * 255)); },
         "dimensions must be 256x256!\n"},
        {"short", [](const temp_folder_t& f) {
             // The header still declares 256x256 while the last 300 bytes are gone. The size check
             // therefore cannot explain the refusal, and the load message is the right one.
             std::vector<uint8_t> bytes = bmp8_file(256, 256, texture_pixels());
             bytes.resize(bytes.size() - 300);
             write_file(f.file("kaleido.bmp"), bytes);
         }, "can't load texture!\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the good file before each spoiling, so that a case never inherits the damage of
        // the one before.
        put_texture();
        c.spoil(folder);
        testing::internal::CaptureStdout();
        EXPECT_EQ(atmta::init(), 1);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

// ---- Grid -------------------------------------------------------------------------------------

// The values of the kaleidoscope's tracks (floats, as the track files hold them).
struct kaleido_t {
    // The order of the fields is part of the test data: the cases below fill them by position, and
    // fields left out stay 0.
    float rot_const = 0, rot_swing = 0, rot_vel = 0, angle = 0, pow = 0, scale = 0, subdiv = 0;
    float speed_x = 0, swing_x = 0, speed_y = 0, swing_y = 0, const_x = 0, const_y = 0;
};

// Pairs each track name with a pointer to its field, so that one loop can write a whole case to
// disk.
const std::pair<const char*, float kaleido_t::*> KALEIDO_TRACKS[] = {
    {"kaleido#rotConstVel", &kaleido_t::rot_const}, {"kaleido#rotSinSwing", &kaleido_t::rot_swing},
    {"kaleido#rotSinVel", &kaleido_t::rot_vel},     {"kaleido#angle", &kaleido_t::angle},
    {"kaleido#pow", &kaleido_t::pow},               {"kaleido#scale", &kaleido_t::scale},
    {"kaleido#subdiv", &kaleido_t::subdiv},         {"kaleido#dispSpeedX", &kaleido_t::speed_x},
    {"kaleido#dispSwingX", &kaleido_t::swing_x},    {"kaleido#dispSpeedY", &kaleido_t::speed_y},
    {"kaleido#dispSwingY", &kaleido_t::swing_y},    {"kaleido#dispConstX", &kaleido_t::const_x},
    {"kaleido#dispConstY", &kaleido_t::const_y},
};

// The mapping of vertex (i, j) at time t, in double precision.
void mapping(const kaleido_t& k, double t, int i, int j, double* u, double* v) {
    // Column 20 gives x = 0, but y passes from -0.00625 at row 12 to 0.00625 at row 13. No vertex
    // falls on the centre, so the radius is never 0 and a negative power stays finite.
    const double x = -0.25 + 0.0125 * i, y = -0.15625 + 0.0125 * j;
    const double rho = k.rot_const * t + k.rot_swing * std::sin(k.rot_vel * t) * std::cos(k.rot_vel * t * 0.3);
    // The width of one mirrored sector, about 30 degrees for subdiv 6. The small addend avoids a
    // division by zero: subdiv 0 gives a sector of some 314159 radians, so wide that the fold
    // below leaves the angle's absolute value as it is.
    const double sigma = M_PI / (k.subdiv + 0.00001);
    // The arguments are x, y, so the angle is measured from the y axis. The angle track counts in
    // half turns: 0.25 turns the picture by 45 degrees.
    const double a = std::atan2(x, y) + k.angle * M_PI;
    // Half the power is applied to the squared distance, which equals the distance to the full
    // power without a square root.
    const double r = std::pow(x * x + y * y, k.pow * 0.5) * k.scale * 65536;
    // Folds the angle into 0 to sigma / 2, mirroring every other half sector. With sigma at 30
    // degrees, 40 becomes (55 mod 30) - 15 = 10, and 20 becomes |(35 mod 30) - 15| = 10 as well,
    // so both show the same texels.
    const double b = std::fabs(std::fmod(std::fabs(a) + sigma / 2, sigma) - sigma / 2);
    const double p = r * std::cos(b), q = r * std::sin(b);
    const double du = (std::cos(t * k.speed_x) * k.swing_x + k.const_x) * 256;
    const double dv = (std::sin(t * k.speed_y) * k.swing_y + k.const_x) * 256;
    *u = p * std::cos(rho) - q * std::sin(rho) + du;
    *v = q * std::cos(rho) + p * std::sin(rho) + dv;
}

TEST_F(AtmtaTest, GridFollowsTheKaleidoscopeTracks) {
    struct case_t {
        const char* name;
        kaleido_t k;
        float t;
    };
    // The cases add one feature at a time: the bare polar mapping, folding with a turn, rotation
    // over time, displacement, and a negative power whose radius grows towards the centre.
    const case_t cases[] = {
        {"plain polar", {0, 0, 0, 0, 2, 1, 0}, 0.0f},
        {"six sectors, turned", {0, 0, 0, 0.25, 1.5, 0.6, 6}, 2.0f},
        {"rotating and swinging", {0.7, 0.4, 1.3, -0.5, 1, 2, 3}, 3.25f},
        {"drifting", {0.1, 0, 0, 0, 0.8, 1.2, 4, 2.0, 30, 0.5, 12, 5, 99}, 7.5f},
        {"shrinking power", {0, 0, 0, 0, -0.5, 0.05, 2}, 1.0f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes every track of the table, zeros included, so that no value of the previous case
        // survives in the folder.
        for (const auto& [name, field] : KALEIDO_TRACKS) put_constant(name, c.k.*field);
        start();
        std::vector<grid_t> grid(GRID_VERTICES);
        atmta::drawgrid(grid.data(), c.t);
        double largest = 0;
        for (int j = 0; j < GRID_ROWS; ++j)
            for (int i = 0; i < GRID_COLS; ++i) {
                double u, v;
                mapping(c.k, double(c.t), i, j, &u, &v);
                const grid_t g = grid[j * GRID_COLS + i];
                // Float arithmetic: a few ulps of a value of up to some 10^5.
                const double slack = 1.0 + 2e-5 * std::max(std::fabs(u), std::fabs(v));
                // The fixed part of the slack covers rounding to an integer, the relative part the
                // float error: at 100000 a difference of 3 is accepted.
                ASSERT_NEAR(g.u, u, slack) << i << ", " << j;
                ASSERT_NEAR(g.v, v, slack) << i << ", " << j;
                largest = std::max(largest, std::fabs(u));
            }
        // Guards against a pass on nothing: if the tracks were not read, or the case were
        // degenerate, all values could be near 0 and still agree.
        EXPECT_GT(largest, 100.0);  // the case does move the vertices
    }
}

TEST_F(AtmtaTest, WithoutTracksEveryVertexIsZero) {
    start();
    // The vertices start at 7, so a zero afterwards proves that drawgrid wrote it. A missing track
    // counts as 0, and a scale of 0 makes the radius 0.
    std::vector<grid_t> grid(GRID_VERTICES, {7, 7});
    atmta::drawgrid(grid.data(), 12.5f);
    for (const grid_t& g : grid) {
        EXPECT_EQ(g.u, 0);
        EXPECT_EQ(g.v, 0);
    }
}

TEST_F(AtmtaTest, VerticesRoundToEvenAndStayInside32Bits) {
    // Pure drift: every vertex is (dispConstX x 256) exactly.
    struct case_t {
        float drift;
        int32_t expect;
    };
    // Dividing by 256 is exact in float, so the halves arrive as true halves: 0.5 goes to 0, 1.5
    // to 2 and -2.5 to -2. The last two overflow by far and must saturate, not wrap.
    const case_t cases[] = {{0.5f / 256, 0}, {1.5f / 256, 2}, {-2.5f / 256, -2}, {1.0e12f, INT32_MAX}, {-1.0e12f, INT32_MIN}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.drift);
        put_constant("kaleido#dispConstX", c.drift);
        start();
        std::vector<grid_t> grid(GRID_VERTICES);
        atmta::drawgrid(grid.data(), 0.0f);
        // The first and the last vertex stand for the grid, since a pure drift is the same at
        // every position.
        EXPECT_EQ(grid[0].u, c.expect);
        EXPECT_EQ(grid[GRID_VERTICES - 1].v, c.expect);
    }
}

// ---- Credits ----------------------------------------------------------------------------------

// The credits as they should look: finished lines a ... b - 1 above baseline 192, and the
// first `typed` characters of line b on it, drawn with the font calls themselves.
std::vector<uint8_t> credits(int a, int b, int typed, bool cursor) {
    std::vector<uint8_t> p(size_t(PITCH) * H, 0);
    const font_info_t* font = &common_resources::smallfont;
    for (int i = a; i < b; ++i)
        font_draw_string_add(p.data(), font, atmta::bottom_text[i], 8, 192 - 8 * (b - i), PITCH, 0x20202020);
    // substr stops at the end of the line, so 400 typed characters simply give the whole line.
    // `typed` must not be negative here; the cases list the value after clamping.
    const std::string line = std::string(atmta::bottom_text[b]).substr(0, size_t(typed));
    const int end = font_draw_string_add(p.data(), font, line.c_str(), 8, 192, PITCH, 0x20202020);
    // The string call returns the pen as an offset into the buffer, so 192 rows are taken off to
    // get the x where the cursor follows the text.
    if (cursor) font_draw_char_add(p.data(), font, '_', end - 192 * PITCH, 192, PITCH, 0x20202020);
    return p;
}

TEST_F(AtmtaTest, CreditsTypeTheCurrentLineUnderTheFinishedOnes) {
    struct case_t {
        const char* name;
        float startline, line, chars, t;
        int a, b, typed;
        bool cursor;
    };
    const case_t cases[] = {
        // Lines 0 and 1 at baselines 176 and 184, five characters of line 2 at 192.
        {"line 2, start 0, char 5", 0, 2, 5, 0.3f, 0, 2, 5, false},
        {"cursor shown", 0, 2, 5, 1.1f, 0, 2, 5, true},
        {"the first lines scrolled away", 3, 5, 12, 0.25f, 3, 5, 12, false},
        {"more characters than the line has", 0, 1, 400, 0.75f, 0, 1, 400, false},
        {"values beyond the six lines", -3, 9, -5, 0.1f, 0, 5, 0, true},
        {"start after the line", 4, 2, 3, 0.3f, 2, 2, 3, false},
        {"fractions truncate", 1.9f, 3.99f, 7.7f, 0.3f, 1, 3, 7, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        put_constant("text#startline", c.startline);
        put_constant("text#line", c.line);
        put_constant("text#char", c.chars);
        start();
        // The text is added to the pixels already there, so the surface has to start at zero like
        // the expected one.
        std::memset(atmta::back0->data, 0, size_t(PITCH) * H);
        atmta::draw_bottom_text(atmta::back0, c.t);
        const std::vector<uint8_t> got = picture(), want = credits(c.a, c.b, c.typed, c.cursor);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "x " << i % PITCH << ", y " << i / PITCH;
    }
}

TEST_F(AtmtaTest, CreditsLinesAreWhatTheBuildCompiledIn) {
    for (int i = 0; i < atmta::CREDIT_LINES; ++i) {
        const std::string line = atmta::bottom_text[i];
        // The length limits and the leading dot describe the shape of a credit line without
        // repeating its text here.
        EXPECT_GE(line.size(), 21u) << i;
        EXPECT_LE(line.size(), 52u) << i;
        EXPECT_EQ(line[0], '.') << i;
        // Fits the picture from x 8 with room for the cursor.
        EXPECT_LE(8 + font_get_length(&common_resources::smallfont, line.c_str()), 320) << i;
    }
}

// ---- Frames -----------------------------------------------------------------------------------

TEST_F(AtmtaTest, FrameWithoutTracksShowsTexelZeroAndOnlyTheCursor) {
    start();
    rt_srand(1);
    // The position is set as well as passed to draw_frame, because do_overlay prints its tick
    // counter from player_ctx and not from an argument.
    player_ctx.opm.frame = 600;
    atmta::draw_frame(600);  // t = 10 s: the cursor is on
    // Expected: texel (0, 0) everywhere, the post-effects without tiles or glitch, the
    // cursor at (8, 192), and the palette unfaded.
    pxm_surface expect;
    ASSERT_EQ(pxm_surface_create(&expect, 320, 200, 512, PXM_FORMAT_INDEX8, 1, 0), 0u);
    for (int y = 0; y < H; ++y) std::memset(expect.data + y * PITCH, texel_at(0, 0), W);
    // do_overlay reads the shared grid, so it is cleared by hand to make the expected picture free
    // of tiles.
    std::memset(common_resources::overgrid, 0, common_resources::OVERGRID_BYTES);
    glist_t list[GLITCH_ROWS];
    ASSERT_EQ(do_overlay(&expect, list, 0, 0, 10.0f), 0);
    // The cursor comes after the overlay. Drawn earlier, its odd rows would be halved by the
    // interlace.
    font_draw_char_add(expect.data, &common_resources::smallfont, '_', 8, 192, PITCH, 0x20202020);
    EXPECT_EQ(picture(), std::vector<uint8_t>(expect.data, expect.data + PITCH * H));
    // The surface has its own palette, separate from atmta::pal; without a fade the two must match
    // byte for byte.
    EXPECT_EQ(0, std::memcmp(atmta::back0->palette->data, atmta::pal->data, 256 * sizeof(argb32)));
    for (int i = 0; i < 240; ++i) EXPECT_EQ(common_resources::overgrid[i], 0);
}

TEST_F(AtmtaTest, FadesMixThePaletteTowardsBlackOrWhite) {
    struct case_t {
        const char* name;
        float kind, step;
        uint32_t colour;
        int amount;  // -1: no fade
    };
    // Kind 1 fades to white and kind 2 to black, after the fraction is cut. The step is held to 0
    // to 1 and scaled by 255: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so 63. It is the
    // share of the picture, not of the fade colour.
    const case_t cases[] = {
        {"half-way to black", 2, 0.5f, 0x000000, 127},
        {"towards white", 1, 0.25f, 0xFFFFFF, 63},
        {"steps above 1 show the picture", 2, 3.0f, 0x000000, 255},
        {"steps below 0 show the fade colour", 1, -2.0f, 0xFFFFFF, 0},
        {"kind 2.9 is kind 2", 2.9f, 0.5f, 0x000000, 127},
        {"other kinds do not fade", 3, 0.0f, 0, -1},
        {"no kind", 0, 0.0f, 0, -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        put_constant("kaleido#fadeout", c.kind);
        put_constant("kaleido#fadeout_step", c.step);
        start();
        atmta::draw_frame(60);
        pxm_palette expect(256, 32);
        std::memcpy(expect.data, atmta::pal->data, 256 * sizeof(argb32));
        // The hexadecimal colour is taken apart from its lowest byte up, in the field order of
        // argb32.
        const argb32 colour{uint8_t(c.colour), uint8_t(c.colour >> 8), uint8_t(c.colour >> 16), 0};
        if (c.amount >= 0) pal_fade(&expect, &expect, colour, c.amount, 0, 256);
        EXPECT_EQ(0, std::memcmp(atmta::back0->palette->data, expect.data, 256 * sizeof(argb32)));
    }
    // Entry 127 half-way to black: each channel (c x 127) >> 8.
    put_constant("kaleido#fadeout", 2);
    put_constant("kaleido#fadeout_step", 0.5f);
    start();
    atmta::draw_frame(0);
    // draw_frame fades into the surface's palette and leaves atmta::pal alone, so the unfaded
    // entry can still be read after drawing. A channel of 200 becomes 25400 >> 8 = 99.
    const argb32 bright = atmta::pal->data[127], shown = atmta::back0->palette->data[127];
    EXPECT_EQ(shown.r, (bright.r * 127) >> 8);
    EXPECT_EQ(shown.b, (bright.b * 127) >> 8);
}

TEST_F(AtmtaTest, TrackValuesBeyondTheirLimitsAreHeldToThem) {
    put_constant("overlay#max", 50);     // the test sheet has 4 tiles
    put_constant("overlay#freq", 8);
    put_constant("overlay#count", 40);
    put_constant("glitch#dist", 5000);   // beyond the picture's width
    put_constant("glitch#seg", -20);
    start();
    // Several moments and seeds are tried, since a single pattern might never come near a limit.
    for (uint32_t ticks : {311u, 1000u, 1919u}) {
        rt_srand(ticks);
        atmta::draw_frame(ticks);
        int tiles = 0;
        for (int i = 0; i < 240; ++i) {
            // The pattern generator can write tile numbers up to its max plus one, so the scene
            // has to hold overlay#max below the number of tiles in the sheet.
            EXPECT_LE(common_resources::overgrid[i], TEST_TILES);
            tiles += common_resources::overgrid[i] > 0;
        }
        // Without this, a scene that drew no tiles at all would pass the check above.
        EXPECT_GT(tiles, 0);
        for (const glist_t& e : atmta::glist) {
            // The row blur has nothing left to do once four times the shift reaches the width, and
            // 4 x 80 = 320. A distance of 5000 must come out as shifts below 80.
            EXPECT_LT(e.shift, 80);
            EXPECT_GE(e.shift, 0);
        }
    }
}

// ---- The loop --------------------------------------------------------------------------------

// The loop runs on the player's position; here a fast timer moves it on (about 10 kHz, a
// tick every few keyboard polls), without a module or a video mode: presentation then
// does nothing, and the loop only draws.
void advance_position(void*) { player_ctx.opm.frame = player_ctx.opm.frame + 1; }
constexpr uint32_t FAST_DIVISOR = 119;
// 119 x 12 = 1428 machine ticks. The tests use this to place key presses between two position
// ticks.
constexpr uint64_t FAST_TICK = uint64_t(FAST_DIVISOR) * 12;  // machine ticks per position tick

// Runs atmta::run for real, with a timer moving the position as playing music would. The drift
// track makes neighbouring frames differ, so a picture identifies the tick it was drawn for.
class IntroLoopTest : public AtmtaTest {
protected:
    void SetUp() override {
        AtmtaTest::SetUp();
        // A drift of some texels per tick, so that every frame differs from the last.
        put_track("kaleido#dispConstX", {{0, 0.0f, 1}, {768, 2560.0f, 0}});
        start();
        player_ctx.file_load_pending = -1;
        rt_srand(5);
    }
    void TearDown() override {
        // play_from already stops the timer; this second call covers a test that ends early, so
        // that the callback cannot fire into a machine being shut down.
        irq0_freeTimer();
        AtmtaTest::TearDown();
    }
    // The position is set before the timer starts, so the loop sees exactly `ticks` or slightly
    // more. It returns once the loop ends, with the timer stopped and the last frame still in
    // back0.
    void play_from(uint32_t ticks) {
        player_ctx.opm.frame = ticks;
        irq0_initTimer();
        irq0_setTimer(advance_position, FAST_DIVISOR, nullptr);
        atmta::run();
        irq0_freeTimer();
    }
    // The frame of position `ticks` as draw_frame makes it.
    std::vector<uint8_t> frame_of(uint32_t ticks) {
        // Redraws into back0, so a caller must copy the loop's last picture first. The position is
        // set for the counter in the picture and put back afterwards; the timer must not be
        // running meanwhile.
        const uint32_t saved = player_ctx.opm.frame;
        player_ctx.opm.frame = ticks;
        atmta::draw_frame(ticks);
        player_ctx.opm.frame = saved;
        return picture();
    }
    kbd_t* keyboard() { return &machine_board()->keyboard; }
};

TEST_F(IntroLoopTest, LastFrameIsTick1919) {
    play_from(1890);
    EXPECT_GE(player_ctx.opm.frame, atmta::END_TICK);
    const std::vector<uint8_t> last = picture();
    EXPECT_EQ(last, frame_of(1919));
    // Shows that the comparison can tell neighbouring ticks apart, which gives the equality above
    // its meaning.
    EXPECT_NE(last, frame_of(1918));
}

TEST_F(IntroLoopTest, AtTick1920NothingIsDrawn) {
    // Filling with 0x5A makes even a single drawn pixel visible.
    std::memset(atmta::back0->data, 0x5A, size_t(PITCH) * H);
    const uint64_t before = machine_now();
    play_from(1920);
    EXPECT_EQ(picture(), std::vector<uint8_t>(size_t(PITCH) * H, 0x5A));
    // Less than one position tick of machine time may pass, so the loop has to leave at once and
    // not wait for a further tick.
    EXPECT_LT(machine_now() - before, FAST_TICK);
}

TEST_F(IntroLoopTest, AKeyEndsTheIntroBeforeTheNextFrameAndIsSwallowed) {
    struct case_t {
        const char* name;
        uint8_t ascii, scan;
    };
    // Cursor up has no character, only a scan code. DOS delivers such a key as two reads, a zero
    // and then the code, and both have to be consumed.
    for (const case_t& c : {case_t{"space", ' ', 0}, case_t{"Esc", 27, 0}, case_t{"cursor up", 0, 0x48}}) {
        SCOPED_TRACE(c.name);
        // The key falls half-way between two ticks, about 20 after the start at 100. That is why
        // the end is expected at 120, give or take one.
        kbd_schedule(keyboard(), machine_now() + 20 * FAST_TICK + FAST_TICK / 2, c.ascii, c.scan);
        play_from(100);
        const uint32_t end = player_ctx.opm.frame;
        EXPECT_GE(end, 119u);
        EXPECT_LE(end, 121u);
        EXPECT_FALSE(kbhit());  // the menu sees nothing of it
        const std::vector<uint8_t> last = picture();
        // The position can move on between the last drawing and the key check, so the picture may
        // belong to the tick before.
        EXPECT_TRUE(last == frame_of(end) || last == frame_of(end - 1));
    }
}

TEST_F(IntroLoopTest, AKeyWaitingAtTheStartEndsItAtOnceAndOnlyThatKeyGoes) {
    std::memset(atmta::back0->data, 0x5A, size_t(PITCH) * H);
    // Two keys are queued to show that the loop takes one and leaves the other to whoever reads
    // the keyboard next.
    kbd_push(keyboard(), 'a');
    kbd_push(keyboard(), 'b');
    play_from(0);
    EXPECT_EQ(picture(), std::vector<uint8_t>(size_t(PITCH) * H, 0x5A));
    ASSERT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'b');
}

TEST_F(AtmtaTest, NothingIsDrawnBeforeInit) {
    // start() is not called here, so back0 is still null. draw_frame has to return without
    // touching a surface.
    atmta::draw_frame(100);
    EXPECT_EQ(atmta::back0, nullptr);
}

}  // namespace
