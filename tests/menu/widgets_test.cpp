// The menu's widgets one by one on a cleared picture: level values from the player's
// view, the background bars, the brackets, the icons, the ring of level lines, the
// progress line and time, the song list, the logo and the scroller's step.
#include <cmath>
#include <set>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "menu/menu_fixture.h"
#include "render/linedraw.h"
#include "support/introdata.h"

namespace {

using namespace menu;

// Fixture for the tests that need a scene. The free functions under test read the globals
// player_ctx, _mainprops and vu_bars, so a test fills those first, calls update_vu_bars() where
// levels matter, and then draws into its own blank picture.
class WidgetsTest : public MenuSceneTest {
protected:
    // The base set-up runs first; seeding after it means the random offsets of the bars start from
    // the same state in every test.
    void SetUp() override {
        MenuSceneTest::SetUp();
        linedraw_calc_pitch_table(SURFACE_PITCH);
        rt_srand(1);
    }
    // Gives all 18 channels and their 4 operators the same values, so a test can expect one length
    // for every bar. The mean level feeds the random part of the offset; with a mean of 0 that
    // part vanishes.
    void set_levels(int32_t op, int32_t channel, int32_t mean) {
        for (int ch = 0; ch < 18; ++ch) {
            for (int o = 0; o < 4; ++o) player_ctx.op_level[ch][o] = op;
            player_ctx.bar[ch].level = channel;
        }
        player_ctx.mean_level = mean;
    }
};

// The runtime's generator as its documentation gives it.
struct lcg_t {
    // Starts at 1 to match rt_srand(1); the two sequences agree only while both are drawn from
    // equally often.
    uint32_t next = 1;
    int operator()() {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From 1 the state
        // becomes 1103527590, and its bits 16 to 30 give 16838 as the first value.
        next = next * 1103515245u + 12345u;
        return int((next >> 16) & 0x7FFF);
    }
};

// ---- Level values ------------------------------------------------------------------------

TEST_F(WidgetsTest, LevelValuesFromTheView) {
    struct level_case_t {
        int32_t op, channel, mean;
        int32_t length;  // element 1 of every pair
    } const cases[] = {
        {0, 0, 0, 0},
        {63, 16, 0, 59},   // v = 67
        {10, 0, 0, 0},     // below 12 counts as nothing
        {30, -5, 0, 12},   // a bar sinking after key-off: v = 13
        {20, 8, 4, 14},    // v = 16
    };
    for (const level_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.channel << " " << c.mean);
        set_levels(c.op, c.channel, c.mean);
        // Seeded again for each case, because the previous case has already used up random values
        // while the model below starts afresh.
        rt_srand(1);
        lcg_t rand_model;
        update_vu_bars();
        for (int k = 0; k < VU_BARS; ++k) {
            // One draw per bar, in bar order: an extra or missing draw in update_vu_bars() would
            // shift the later offsets. The first value, 16838, leaves r = 6.
            const int32_t r = rand_model() & 15;
            // For mean 4, channel 8 and r = 6 this is (48 >> 4) + (8 >> 2) = 5; over all r it runs
            // from 2 to 9. A negative channel level must add nothing, since shifting -5 right
            // would pull the bar to the other side of its base.
            const int32_t offset = ((2 * c.mean * r) >> 4) + (c.channel > 0 ? c.channel >> 2 : 0);
            ASSERT_EQ(vu_bars[k][0], offset) << k;
            ASSERT_EQ(vu_bars[k][1], c.length) << k;
        }
    }
}

TEST_F(WidgetsTest, LevelsFollowEachOperator) {
    set_levels(0, 0, 0);
    // Bars are numbered channel * 4 + operator, so 5 * 4 + 2 = 22. The loop below also checks that
    // no neighbouring bar picks the level up.
    player_ctx.op_level[5][2] = 40;  // channel 5, operator 2: bar 22
    update_vu_bars();
    for (int k = 0; k < VU_BARS; ++k) EXPECT_EQ(vu_bars[k][1], k == 22 ? 25 : 0) << k;
}

// ---- Background bars ---------------------------------------------------------------------

TEST_F(WidgetsTest, BackgroundBarsAddToThreePixelsOfFour) {
    set_levels(0, 0, 0);
    player_ctx.op_level[0][0] = 63;
    player_ctx.bar[0].level = 16;
    update_vu_bars();
    // With mean 0 the offset is just 16 >> 2 = 4. Offset and length are asserted before drawing
    // because the rows expected below derive from them.
    ASSERT_EQ(vu_bars[0][0], 4);
    ASSERT_EQ(vu_bars[0][1], 59);
    std::vector<uint8_t> p = blank();
    draw_bars(p.data(), VU_BARS, 16);
    // Bar 0: bottom row 196 - 4, 29 rows up; channel 0's other operators have v = 4 + ...
    for (int y = 0; y < SURFACE_HEIGHT; ++y)
        for (int x = 0; x < 20; ++x) {
            // The height is half the length, 59 >> 1 = 29, which lights rows 164 to 192. Column 19
            // is the gap before bar 1 at column 20.
            const bool on = x >= 16 && x <= 18 && y <= 192 && y > 192 - 29;
            ASSERT_EQ(px(p, x, y), on ? 16 : 0) << x << ", " << y;
        }
    // Bars 1-3 (level 16 and op 0: v = 4, length 4 - 0, height 2) stand beside it.
    EXPECT_EQ(px(p, 20, 192), 16);
    // Length 4 halves to two rows, 191 and 192, so row 190 must stay empty; column 23 is this
    // bar's gap.
    EXPECT_EQ(px(p, 20, 191), 16);
    EXPECT_EQ(px(p, 20, 190), 0);
    EXPECT_EQ(px(p, 23, 192), 0);
}

// Length 0 must leave the picture untouched, without even a one-row stub at the bottom.
TEST_F(WidgetsTest, QuietLevelsDrawNoBars) {
    set_levels(0, 0, 0);
    update_vu_bars();
    std::vector<uint8_t> p = blank();
    draw_bars(p.data(), VU_BARS, 16);
    EXPECT_EQ(p, blank());
}

// ---- Brackets and icons ------------------------------------------------------------------

TEST_F(WidgetsTest, FrameLinesAtTheirPlaces) {
    // Inclusive pixel ranges. No two runs share a pixel: the second starts at row 5 because the
    // corner (4, 4) belongs to the first. The lines are added to the picture, so a corner drawn
    // twice would show 48 instead of 24.
    struct run_t {
        int x0, x1, y0, y1, add;
    } const runs[] = {
        {4, 19, 4, 4, 24},    {4, 4, 5, 19, 24},    {300, 314, 4, 4, 24}, {315, 315, 4, 19, 24},
        {153, 153, 142, 154, 16}, {152, 152, 142, 142, 16}, {140, 151, 142, 142, 16},
        {15, 15, 148, 160, 10}, {16, 27, 160, 160, 10},
    };
    std::vector<uint8_t> want = blank();
    for (const run_t& r : runs)
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) want[size_t(y) * SURFACE_PITCH + x] += uint8_t(r.add);
    std::vector<uint8_t> p = blank();
    draw_frame_lines(p.data());
    // Compares the whole buffer, so a stray pixel anywhere fails the test as well as a missing
    // one.
    EXPECT_EQ(p, want);
}

TEST_F(WidgetsTest, RecordIconBlinksAndPlayModeIconShowsTheMode) {
    // An 8 by 8 picture stored row by row; screen pixel (297, 13) is therefore element 1 * 8 + 1 =
    // 9.
    const std::vector<uint8_t> rec = intro_data::rec_pixels();
    struct icon_case_t {
        double t;
        bool potato;
        uint32_t mode;
        bool rec_on;
    } const cases[] = {
        {0.2, false, 0, true}, {0.4, false, 1, false}, {0.65, false, 2, true},
        {0.2, true, 1, false},  // no blinking icon in potato mode
    };
    for (const icon_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.potato << " " << c.mode);
        // Both settings are written for every case, so none depends on what the case before left
        // behind.
        _mainprops.potato = c.potato;
        player_ctx.play_mode = c.mode;
        std::vector<uint8_t> p = blank();
        draw_icons(p.data(), c.t);
        for (int y = 0; y < SURFACE_HEIGHT; ++y)
            for (int x = 0; x < SURFACE_WIDTH; ++x) {
                uint8_t want = 0;
                if (c.rec_on && x >= 296 && x < 304 && y >= 12 && y < 20) want = rec[(y - 12) * 8 + x - 296];
                // The mode icon is expected in every case, potato mode included; only the
                // recording icon comes and goes with the time.
                if (x >= 12 && x < 20 && y >= 11 && y < 19) want = menu_data::playmode_at(int(c.mode), x - 12, y - 11);
                ASSERT_EQ(px(p, x, y), want) << x << ", " << y;
            }
    }
}

// ---- Ring of level lines -----------------------------------------------------------------

TEST_F(WidgetsTest, QuietRingRunsFromRadius32To36) {
    set_levels(0, 0, 0);
    update_vu_bars();
    // Both ways of drawing the lines must meet the same loose geometry, so the checks use distance
    // and direction rather than exact pixels.
    for (bool potato : {false, true}) {
        SCOPED_TRACE(potato);
        _mainprops.potato = potato;
        linedraw_calc_aa_table(32, 0);
        std::vector<uint8_t> p = blank();
        draw_level_lines(p.data(), 0.0);  // g = 1, the first line at angle 0
        int drawn = 0;
        std::set<int> directions;
        for (int y = 0; y < SURFACE_HEIGHT; ++y)
            for (int x = 0; x < SURFACE_WIDTH; ++x) {
                if (!px(p, x, y)) continue;
                ++drawn;
                // The ring's centre is (240, 105). The limits below leave about a pixel on either
                // side of radii 32 and 36 for rounding and soft edges.
                const double d = std::hypot(x - 240.0, y - 105.0);
                ASSERT_GE(d, 31.0) << x << ", " << y;
                ASSERT_LE(d, 37.5) << x << ", " << y;
                // Sorts the pixel into one of 36 sectors of 10 degrees. atan2 can return exactly
                // pi, which would give sector 36; the remainder folds it back to 0.
                directions.insert(int(std::floor((std::atan2(y - 105.0, x - 240.0) + M_PI) / (2 * M_PI) * 36)) % 36);
            }
        EXPECT_GE(drawn, 72 * 3);
        EXPECT_EQ(directions.size(), 36u);  // all the way round
        EXPECT_NE(px(p, 273, 105), 0);      // the line at angle 0
    }
}

TEST_F(WidgetsTest, LoudRingReachesFurtherOut) {
    // Mean 4 adds 0 to 7 to the channel's 4, so the line at angle 0 starts between radius 36 and
    // 43 whatever the random value. Radius 60 is then lit in any case.
    set_levels(63, 16, 4);
    update_vu_bars();
    std::vector<uint8_t> p = blank();
    _mainprops.potato = true;
    draw_level_lines(p.data(), 0.0);
    // Offset at least 4 (level 16) and length 59: from 36 to at least 36 + 31.5.
    EXPECT_NE(px(p, 240 + 60, 105), 0);
    // Radius 33 is lit in the quiet ring, so a dark pixel here shows that the offset moves the
    // inner end outwards too.
    EXPECT_EQ(px(p, 240 + 33, 105), 0);
}

// ---- Progress and time -------------------------------------------------------------------

TEST(MenuProgress, LineEndAlongTheSong) {
    struct progress_case_t {
        const char* name;
        uint32_t frame;
        int32_t length;
        double x;
    } const cases[] = {
        {"start", 0, 12000, 20.0},
        {"half way", 6000, 12000, 84.5},
        {"end", 12000, 12000, 149.0},
        {"past the end", 13000, 12000, 149.0},
        {"31 ticks, half way", 15, 31, 20.0 + 129.0 * 15 / 31},
        {"31 ticks, end", 31, 31, 149.0},
        {"1 tick", 1, 1, 149.0},
        {"no length", 10, 0, 20.0},
    };
    // progress_end() returns 16.16 fixed point, hence the division, and the tolerance is one unit
    // of it. The line spans 129 pixels from column 20: 6000 of 12000 gives 20 + 64.5 = 84.5.
    // Frames past the end stay at 149, and length 0 gives the start.
    for (const progress_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(progress_end(c.frame, c.length) / 65536.0, c.x, 1.0 / 65536);
    }
}

TEST(MenuProgress, TimeText) {
    struct time_case_t {
        uint32_t frame;
        int32_t length;
        uint32_t divisor;
        const char* text;
    } const cases[] = {
        {4500, 12000, 19886, "1:15/3:20"},  // 60 ticks a second: 75 of 200 s
        {0, 12000, 19886, "0:00/3:20"},
        {59, 3599, 19886, "0:00/0:59"},
        {360000, 360000, 19886, "100:00/100:00"},
        {4500, 12000, 0, "0:00/0:00"},  // nothing loaded
    };
    // Seconds are cut off, not rounded: 3599 ticks are 59.98 s and show as 0:59. The rate has to
    // count as a whole 60; with the exact 60.001, 12000 ticks would fall just short of 200 s and
    // read 3:19. Minutes run on past 59 without hours.
    for (const time_case_t& c : cases) {
        char text[40];
        format_time(text, sizeof text, c.frame, c.length, c.divisor);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(WidgetsTest, ProgressLineAtHalfLength) {
    player_ctx.opm.header.timer_divisor = 19886;
    player_ctx.length = 12000;
    player_ctx.opm.frame = 6000;
    std::vector<uint8_t> p = blank();
    draw_progress(p.data());
    // Columns 20 to 84 of row 155 (the end at 84.5 is not drawn), added 48.
    for (int x = 0; x < SURFACE_WIDTH; ++x) EXPECT_EQ(px(p, x, 155), x >= 20 && x <= 84 ? 48 : 0) << x;
    // The time text "1:40/3:20" right of x = 104 above row 153.
    int text_pixels = 0;
    // The rows stop short of the line at 155, so its pixels are not counted as text.
    for (int y = 140; y < 154; ++y)
        for (int x = 0; x < SURFACE_WIDTH; ++x)
            if (px(p, x, y)) {
                ++text_pixels;
                ASSERT_GE(x, 104);
            }
    EXPECT_GT(text_pixels, 40);
}

TEST_F(WidgetsTest, NothingLoadedDrawsNoProgress) {
    // Length and frame are valid on purpose: the zero divisor alone must suppress the line.
    player_ctx.opm.header.timer_divisor = 0;
    player_ctx.length = 12000;
    player_ctx.opm.frame = 6000;
    std::vector<uint8_t> p = blank();
    draw_progress(p.data());
    for (int x = 0; x < SURFACE_WIDTH; ++x) EXPECT_EQ(px(p, x, 155), 0) << x;
}

// ---- Song list and logo ------------------------------------------------------------------

// The font atlas is solid over each glyph's advance: a drawn pixel is the colour itself.
TEST_F(WidgetsTest, SongListPulsesThePlayingTitleAndPointsAtTheSelected) {
    player_ctx.current = 2;
    player_ctx.selected = 5;
    for (double t : {0.0, 0.3}) {
        SCOPED_TRACE(t);
        std::vector<uint8_t> p = blank();
        draw_module_selector(p.data(), t);
        // At t = 0 this is 127 - 12 = 115, and at 0.3 it is 127 - 27 = 100; both differ from the
        // 255 of the other titles.
        const int pulse = (127 - int(std::sin(5.5 * t) * 16 + 12)) & 255;
        // Gives column 11 at t = 0 and 12 at 0.3. The pointer stays left of column 20, where the
        // titles start, which lets the scan below tell the two apart.
        const int cursor_x = int(std::sin(3 * t) * 1.5 + 11);
        for (int i = 0; i < PLAYER_MODULES; ++i) {
            std::set<int> colours;
            int first_x = SURFACE_WIDTH, cursor_pixels = 0;
            // Ten rows per title, the same as the line spacing, so the scans neither overlap nor
            // leave a gap.
            for (int y = 56 + 10 * i - 7; y <= 56 + 10 * i + 2; ++y)  // glyph tops to descenders
                for (int x = 0; x < SURFACE_WIDTH; ++x) {
                    const uint8_t v = px(p, x, y);
                    if (!v) continue;
                    if (x < 20) {
                        ++cursor_pixels;
                        ASSERT_GE(x, cursor_x);
                        continue;
                    }
                    colours.insert(v);
                    first_x = std::min(first_x, x);
                }
            // Comparing sets also fails for a title that drew nothing, as its set would be empty.
            EXPECT_EQ(colours, std::set<int>{i == 2 ? pulse : 255}) << i;
            EXPECT_EQ(first_x, 20) << i;
            EXPECT_EQ(cursor_pixels > 0, i == 5) << i;
        }
    }
}

TEST_F(WidgetsTest, LongTitleIsCutAtTheListsEdge) {
    const char* saved = modulelist[0].title;
    modulelist[0].title = "an extremely long song title that would run into the sphere";
    std::vector<uint8_t> p = blank();
    draw_module_selector(p.data(), 0.0);
    // The list is global, so the title goes back straight after drawing, before later tests can
    // see it.
    modulelist[0].title = saved;
    int right = 0;
    for (int y = 47; y <= 56; ++y)
        for (int x = 0; x < SURFACE_PITCH; ++x)
            if (px(p, x, y)) right = std::max(right, x);
    EXPECT_LT(right, 140);
    EXPECT_GT(right, 130);  // as much of it as fits
}

TEST_F(WidgetsTest, LogoCoversWhereItIsNotSeeThrough) {
    // Filled with 9 instead of 0, so a see-through logo pixel, which must leave 9, differs from
    // one drawn as 0, and an added pixel differs from a replaced one.
    std::vector<uint8_t> p(size_t(SURFACE_PITCH) * SURFACE_HEIGHT, 9);
    draw_logo(p.data());
    for (int y = 0; y < SURFACE_HEIGHT; ++y)
        for (int x = 0; x < SURFACE_PITCH; ++x) {
            const bool inside = x >= 32 && x < 32 + 256 && y >= 3 && y < 3 + 41;
            const uint8_t logo = inside ? menu_data::logo_at(x - 32, y - 3) : 0;
            ASSERT_EQ(px(p, x, y), logo ? logo : 9) << x << ", " << y;
        }
}

// ---- Scroller ----------------------------------------------------------------------------

TEST(MenuScroller, StepFollowsTheFrameTime) {
    const float ft = 1.0f / 60;
    struct step_case_t {
        double periods;
        int step;
    } const cases[] = {{1.0, 2}, {1.3, 2}, {0.7, 2}, {1.5, 3}, {0.5, 1}, {2.0, 4}, {3.2, 6}, {0.0, 0}};
    // Two pixels per period: 1.5 periods give 3 and 3.2 give 6. Around one period the step holds
    // at 2, although 0.7 and 1.3 would come to 1.4 and 2.6, so slightly uneven frames do not
    // change the speed.
    for (const step_case_t& c : cases) EXPECT_EQ(scroller_step(c.periods * ft, ft), c.step) << c.periods;
    // Without a measured period every frame moves two pixels.
    EXPECT_EQ(scroller_step(0.05, 0.0f), 2);
}

}  // namespace
