// The menu's frame: the fade-in from white, the exit fade of picture and music and the
// double Esc, the logo's pulse, the CPU-time display on the palette and the DAC port, and
// every key on the player context and the mixer's ports.
#include <algorithm>
#include <cmath>

#include "app/mainprops.h"
#include "board/board.h"
#include "machine/bus.h"
#include "menu/menu_fixture.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "pixmora/timer.h"
#include "platform/platform.h"

namespace {

using namespace menu;

// A 60 Hz display's period as start-up measures it (a float).
constexpr double FRAME = double(float(1.0 / 60));

uint32_t word(const argb32& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

class MenuFrameTest : public MenuSceneTest {
protected:
    void SetUp() override {
        MenuSceneTest::SetUp();
        esfm_set_baseport(0x220);
        _mainprops.frame_time = float(FRAME);
        testing::internal::CaptureStdout();
        run_setup(&s, 0.0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        esfm_set_baseport(0);
        MenuSceneTest::TearDown();
    }
    void key(uint8_t ascii, uint8_t scan = 0) { kbd_push(&machine_board()->keyboard, ascii, scan); }
    // The next frame, one display period after the last.
    void frame() {
        ++frames;
        draw_frame(&s, frames * FRAME);
    }
    uint8_t mixer_volume() const { return machine_board()->card.mixer.reg[0x36]; }
    const argb32* shown() const { return surf.palette->data; }

    run_state_t s{};
    int frames = 0;
};

// ---- Fades -------------------------------------------------------------------------------

TEST_F(MenuFrameTest, FadeInFromWhite) {
    struct fade_case_t {
        int frame;
        double own;  // share of the entry's own colour
    } const cases[] = {{0, 0.0}, {15, 0.25}, {30, 0.5}, {45, 0.75}};
    for (const fade_case_t& c : cases) {
        while (frames < c.frame) frame();
        if (c.frame == 0) draw_frame(&s, 0.0);
        SCOPED_TRACE(c.frame);
        for (int i : {0, 60, 127, 200, 255}) {
            const argb32 own = pal.data[i], got = shown()[i];
            EXPECT_NEAR(got.r, own.r * c.own + 255 * (1 - c.own), 2.5) << i;
            EXPECT_NEAR(got.g, own.g * c.own + 255 * (1 - c.own), 2.5) << i;
            EXPECT_NEAR(got.b, own.b * c.own + 255 * (1 - c.own), 2.5) << i;
        }
    }
    // After the first second the master palette shows as it is (but for the logo's pulse).
    while (frames < 61) frame();
    for (int i = 0; i < 256; ++i) {
        if (i >= LOGO_FIRST_COLOUR && i < LOGO_FIRST_COLOUR + LOGO_PULSED_COLOURS) continue;
        ASSERT_EQ(word(shown()[i]), word(pal.data[i])) << i;
    }
}

TEST_F(MenuFrameTest, LogoColoursPulseTowardsPaleBlue) {
    while (frames < 70) frame();
    const double t = frames * FRAME;
    const int amount = int(std::sin(8 * t) * 32 + 192);
    ASSERT_GE(amount, 160);
    for (int i = LOGO_FIRST_COLOUR; i < LOGO_FIRST_COLOUR + LOGO_PULSED_COLOURS; ++i) {
        const argb32 own = pal.data[i], got = shown()[i];
        EXPECT_EQ(got.r, (own.r * amount + 0xD0 * (255 - amount)) >> 8) << i;
        EXPECT_EQ(got.g, (own.g * amount + 0xD0 * (255 - amount)) >> 8) << i;
        EXPECT_EQ(got.b, (own.b * amount + 0xF0 * (255 - amount)) >> 8) << i;
    }
    EXPECT_EQ(word(shown()[247]), word(pal.data[247]));
}

TEST_F(MenuFrameTest, EscFadesPictureAndMusicOutOverTwoSeconds) {
    while (frames < 90) frame();
    key(0x1B);
    const int esc_frame = frames + 1;
    std::vector<int> volumes;
    while (s.running && frames < 400) {
        frame();
        volumes.push_back(mixer_volume() & 15);
        ASSERT_EQ(mixer_volume() >> 4, mixer_volume() & 15);  // both halves alike
    }
    ASSERT_FALSE(s.running);
    // 255 / 128 s after the first fade frame, within a frame.
    EXPECT_NEAR((frames - esc_frame) * FRAME, 255.0 / 128, FRAME);
    EXPECT_EQ(volumes.front(), 15);
    EXPECT_EQ(volumes.back(), 0);
    // One step down every 16 levels: 16 / (128 / 60) = 7.5 frames a step.
    for (size_t i = 1; i < volumes.size(); ++i) ASSERT_LE(volumes[i - 1] - volumes[i], 1) << i;
    for (int v = 14; v >= 1; --v) {
        const auto n = std::count(volumes.begin(), volumes.end(), v);
        EXPECT_TRUE(n == 7 || n == 8) << v << ": " << n;
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(word(shown()[i]), 0u) << i;
}

TEST_F(MenuFrameTest, SecondEscEndsTheMenuAtOnce) {
    while (frames < 90) frame();
    key(0x1B);
    frame();
    frame();
    key(0x1B);
    frame();
    EXPECT_FALSE(s.running);  // this frame is still drawn and shown
    EXPECT_GT(mixer_volume() & 15, 10);
    EXPECT_GT(word(shown()[127]), 0u);
}

// The loop itself on the library's clock: two Esc presses waiting end it within two frames
// (no display mode is set here, so presenting does not wait).
TEST_F(MenuFrameTest, RunEndsAfterTwoEscPresses) {
    pxm_inittimer();
    key(0x1B);
    key(0x1B);
    menu::run();
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(to_fadeout, 2);
    EXPECT_GE(mixer_volume() & 15, 14);  // the fade had barely begun
    EXPECT_GT(word(shown()[127]), 0u);
    pxm_freetimer();
}

TEST_F(MenuFrameTest, CpuTimeDisplayGreyEntryAndBlackAgainAtTheEnd) {
    key('r');
    for (int f = 0; f < 70; ++f) {
        bus_take_record(machine_bus());
        bus_record(machine_bus(), true);
        frame();
        bus_record(machine_bus(), false);
        std::vector<bus_access_t> rec = bus_take_record(machine_bus());
        ASSERT_EQ(word(shown()[0]), 0x808080u) << f;  // also during the fade-in
        ASSERT_GE(rec.size(), 3u);
        const std::vector<bus_access_t> tail(rec.end() - 3, rec.end());
        ASSERT_EQ(tail, std::vector<bus_access_t>(3, bus_w8(0x3C9, 0))) << f;
    }
    key('R');
    bus_take_record(machine_bus());
    bus_record(machine_bus(), true);
    frame();
    frame();
    bus_record(machine_bus(), false);
    for (const bus_access_t& a : bus_take_record(machine_bus())) EXPECT_NE(a.port, 0x3C9);
    EXPECT_EQ(word(shown()[0]), word(pal.data[0]));
}

// ---- Keys --------------------------------------------------------------------------------

TEST_F(MenuFrameTest, CursorKeysStopAtTheEnds) {
    struct cursor_case_t {
        uint8_t ascii, scan;
        int32_t from, to;
    } const cases[] = {
        {0, 0x48, 0, 0}, {0, 0x48, 5, 4}, {'q', 0, 3, 2}, {'Q', 0, 1, 0},
        {0, 0x50, 8, 8}, {0, 0x50, 5, 6}, {'a', 0, 7, 8}, {'A', 0, 0, 1},
    };
    for (const cursor_case_t& c : cases) {
        player_ctx.selected = c.from;
        key(c.ascii, c.scan);
        handle_keyboard();
        EXPECT_EQ(player_ctx.selected, c.to) << int(c.ascii) << " " << int(c.scan) << " from " << c.from;
    }
}

TEST_F(MenuFrameTest, VolumeKeysStartFromTheMixerAndAlwaysWriteIt) {
    struct volume_case_t {
        uint8_t key;
        uint32_t mixer, volume;
    } const cases[] = {{'+', 15, 15}, {'=', 7, 8}, {'+', 0, 1}, {'-', 0, 0}, {'-', 9, 8}};
    for (const volume_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " at " << c.mixer);
        esfm_set_volume(c.mixer);
        bus_take_record(machine_bus());
        bus_record(machine_bus(), true);
        key(c.key);
        handle_keyboard();
        bus_record(machine_bus(), false);
        std::vector<bus_access_t> rec = bus_take_record(machine_bus());
        EXPECT_EQ(player_ctx.volume, int32_t(c.volume));
        EXPECT_EQ(mixer_volume(), c.volume * 0x11);
        // The mixer is read first, then written even when nothing changes.
        auto read = std::find(rec.begin(), rec.end(), bus_r8(0x225, c.mixer * 0x11));
        ASSERT_NE(read, rec.end());
        EXPECT_NE(std::find(read, rec.end(), bus_w8(0x225, c.volume * 0x11)), rec.end());
    }
}

TEST_F(MenuFrameTest, PlayModeCyclesThroughThree) {
    for (uint32_t start : {0u, 1u, 2u}) {
        player_ctx.play_mode = start;
        for (uint8_t k : {'l', 'L', 'l'}) {
            key(k);
            handle_keyboard();
        }
        EXPECT_EQ(player_ctx.play_mode, start);
    }
    player_ctx.play_mode = 2;
    key('l');
    handle_keyboard();
    EXPECT_EQ(player_ctx.play_mode, 0u);
}

TEST_F(MenuFrameTest, EnterRequestsTheSongUnderTheCursor) {
    player_ctx.volume = 11;
    player_ctx.selected = 4;
    key(0x0D);
    handle_keyboard();
    EXPECT_EQ(player_ctx.fade_counter, 64);
    EXPECT_EQ(player_ctx.next, 4);
    EXPECT_TRUE(player_ctx.fading);
    EXPECT_EQ(player_ctx.fade_volume, 11);
    // During the fade another choice starts it again.
    player_ctx.fade_counter = 20;
    player_ctx.fade_volume = 5;
    player_ctx.selected = 7;
    key(0x0A);
    handle_keyboard();
    EXPECT_EQ(player_ctx.fade_counter, 64);
    EXPECT_EQ(player_ctx.next, 7);
    EXPECT_TRUE(player_ctx.fading);
    EXPECT_EQ(player_ctx.fade_volume, 11);
}

TEST_F(MenuFrameTest, TogglesAndIgnoredKeys) {
    struct toggle_case_t {
        uint8_t lower, upper;
        bool* flag;
    };
    const toggle_case_t toggles[] = {
        {'b', 'B', &show_debug_info},
        {'r', 'R', &show_cpu_time},
        {'f', 'F', const_cast<bool*>(&_mainprops.fast)},
        {'p', 'P', const_cast<bool*>(&_mainprops.potato)},
    };
    for (const toggle_case_t& c : toggles) {
        const bool before = *c.flag;
        key(c.lower);
        handle_keyboard();
        EXPECT_EQ(*c.flag, !before) << c.lower;
        key(c.upper);
        handle_keyboard();
        EXPECT_EQ(*c.flag, before) << c.upper;
    }
    // F1, another extended key whose scan code is an ASCII letter's, and a stray letter.
    player_ctx.selected = 3;
    player_ctx.play_mode = 1;
    const player_ctx_t before = player_ctx;
    const int32_t esc_before = to_fadeout;
    for (auto k : {std::pair<uint8_t, uint8_t>{0, 0x3B}, {0, 'l'}, {'z', 0}, {'x', 0}}) {
        key(k.first, k.second);
        handle_keyboard();
        EXPECT_FALSE(kbhit());
    }
    EXPECT_EQ(std::memcmp(&before, &player_ctx, sizeof before), 0);
    EXPECT_EQ(to_fadeout, esc_before);
    EXPECT_FALSE(show_debug_info);
}

TEST_F(MenuFrameTest, OneKeyPerFrame) {
    player_ctx.selected = 0;
    key(0, 0x50);
    key(0, 0x50);
    key('a');
    frame();
    EXPECT_EQ(player_ctx.selected, 1);
    frame();
    EXPECT_EQ(player_ctx.selected, 2);
    frame();
    frame();
    EXPECT_EQ(player_ctx.selected, 3);
}

TEST_F(MenuFrameTest, ScrollerKeepsItsSpeedWhenFramesAreDropped) {
    while (frames < 5) frame();
    const scroller_t before = scroller_desc;
    // A frame of one and a half display periods moves the text three pixels.
    s.t_prev -= FRAME / 2;
    frame();
    const int moved = (before.offset - scroller_desc.offset) +
                      (scroller_desc.cur != before.cur ? font_get_length(scroller_desc.font, " ") : 0);
    EXPECT_EQ(moved, 3);
}

}  // namespace
