// Menu frames drawn from the shipped pictures, sphere and scroll text with a fixed player
// state, compared with golden PNGs (indexed, with the palette the frame uploads, so each
// golden is the frame as it was shown): during the fade-in, two later frames, and one in
// potato mode. When a frame differs, this run's picture is written beside the build.
#include "app/mainprops.h"
#include "app/rtlib.h"
#include "intro/introrc.h"
#include "machine/machine_fixture.h"
#include "menu/menu.h"
#include "menu/menu_local.h"
#include "music/esfmout.h"
#include "music/player.h"
#include "support/pngfile.h"

namespace {

using namespace menu;

constexpr double FRAME = double(float(1.0 / 60));

class MenuPictureTest : public MachineTest {
protected:
    void SetUp() override {
        machine_options_t o;
        o.data_dir = VELMORA_DATA_DIR;
        boot(o);
        _mainprops.frame_time = float(FRAME);
        esfm_set_baseport(0x220);
        std::memset(static_cast<void*>(&player_ctx), 0, sizeof player_ctx);
        player_ctx.module_count = PLAYER_MODULES;
        testing::internal::CaptureStdout();
        const int common = common_resources::init(), scene = menu::init();
        run_setup(&state, 0.0);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(common, 0) << printed;
        ASSERT_EQ(scene, 0) << printed;
        ASSERT_EQ(printed, "a");
        playing_state();
    }
    void TearDown() override {
        esfm_set_baseport(0);
        MachineTest::TearDown();
    }

    // Song 3 playing at 1:15 of 3:20 in random mode, the cursor on song 5, and the meters
    // of a busy passage: levels rising across the channels, keys struck on half of them.
    static void playing_state() {
        for (int ch = 0; ch < 18; ++ch) {
            for (int op = 0; op < 4; ++op) player_ctx.op_level[ch][op] = 20 + (ch * 7 + op * 11) % 44;
            player_ctx.bar[ch] = player_bar_t{ch % 2 ? 16 - ch / 2 : 0, 0, 0};
        }
        player_ctx.mean_level = 2;
        player_ctx.current = 3;
        player_ctx.selected = 5;
        player_ctx.play_mode = 1;
        player_ctx.opm.header.timer_divisor = 19886;
        player_ctx.length = 12000;
        player_ctx.opm.frame = 4500;
    }

    // The frame at time t as the loop would show it after t seconds at 60 frames a second.
    png_picture_t frame_at(double t, bool potato) {
        _mainprops.potato = potato;
        rt_srand(1);
        scroller_init(&scroller_desc);
        scroller_advance(&scroller_desc, int(t * 120.0));
        state.t_prev = t - FRAME;
        state.level = 255.0f;
        state.running = true;
        draw_frame(&state, t);
        png_picture_t picture;
        picture.width = SURFACE_WIDTH;
        picture.height = SURFACE_HEIGHT;
        for (int y = 0; y < SURFACE_HEIGHT; ++y)
            picture.pixels.insert(picture.pixels.end(), surf.data + y * SURFACE_PITCH,
                                  surf.data + y * SURFACE_PITCH + SURFACE_WIDTH);
        for (int i = 0; i < 256; ++i) {
            const argb32 c = surf.palette->data[i];
            picture.palette.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
        return picture;
    }

    run_state_t state{};
};

TEST_F(MenuPictureTest, FramesMatchTheGoldens) {
    struct frame_case_t {
        const char* name;
        double t;
        bool potato;
    } const frames[] = {
        {"fadein", 0.5, false},
        {"early", 2.3, false},
        {"later", 7.9, false},
        {"potato", 4.1, true},
    };
    for (const frame_case_t& f : frames) {
        SCOPED_TRACE(f.name);
        const png_picture_t picture = frame_at(f.t, f.potato);
        const std::string golden = std::string(VELMORA_TEST_DIR) + "/menu/golden/" + f.name + ".png";
        const std::string actual = std::string(VELMORA_BIN_DIR) + "/menu_" + f.name + "_actual.png";
        png_picture_t expected;
        if (!png_read(golden, &expected) || expected.pixels != picture.pixels || expected.palette != picture.palette) {
            ASSERT_TRUE(png_write(actual, picture));
            ADD_FAILURE() << "frame differs from " << golden << "; this run's frame is " << actual;
        }
    }
}

// The same frame drawn twice is the same picture: nothing but the inputs above decides it.
TEST_F(MenuPictureTest, FramesRepeat) {
    const png_picture_t first = frame_at(3.3, false);
    frame_at(5.0, true);
    const png_picture_t again = frame_at(3.3, false);
    EXPECT_EQ(first.pixels, again.pixels);
    EXPECT_EQ(first.palette, again.palette);
}

}  // namespace
