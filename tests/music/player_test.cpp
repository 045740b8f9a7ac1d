// The player on the virtual PC: loading the playlist, song changes by play mode with the
// volume fade, the meters, the messages, and the timer it programs. Modules are small
// images built here: a control stream of a given length and one channel that keys on.
#include <lz4frame.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../machine/machine_fixture.h"
#include "app/rtlib.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/player.h"
#include "pixmora/pixmora.h"
#include "pixmora/rtctimer.h"
#include "support/opmimage.h"

namespace {

// A delay opcode for 1..4095 ticks.
std::vector<uint8_t> delay(uint32_t ticks) {
    if (ticks <= 16) return {uint8_t(0xC0 + ticks - 1)};
    return {uint8_t(0xD0 + (ticks >> 8)), uint8_t(ticks)};
}

// `length` ticks long; channel 0 keys on at tick 0 and off at key_off (if below length).
std::vector<uint8_t> make_module(uint32_t length, uint16_t divisor, uint32_t key_off = 0) {
    std::vector<uint8_t> control = {0xFA};
    auto d = delay(length);
    control.insert(control.end(), d.begin(), d.end());
    control.push_back(0xFF);
    control.push_back(0xFE);
    std::vector<uint8_t> ch0 = {0x01, 0x10};  // op 0 register 1: level 0x10
    if (key_off) {
        auto k = delay(key_off);
        ch0.insert(ch0.end(), k.begin(), k.end());
        ch0.push_back(0xF3);  // key on, end of frame
        ch0.push_back(0xF2);  // key off, end of frame
    } else {
        ch0.push_back(0xF3);
    }
    ch0.push_back(0xFE);
    opm_module_t m;
    m.divisor = divisor;
    m.stream[0] = control;
    m.channel(0) = ch0;
    return m.image();
}

std::vector<uint8_t> lz4_frame(const std::vector<uint8_t>& data) {
    LZ4F_preferences_t prefs = {};
    prefs.frameInfo.contentSize = data.size();
    std::vector<uint8_t> out(LZ4F_compressFrameBound(data.size(), &prefs));
    size_t n = LZ4F_compressFrame(out.data(), out.size(), data.data(), data.size(), &prefs);
    out.resize(n);
    return out;
}

class PlayerTest : public MachineTest {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora-player-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/tunes").c_str(), 0755);
        options.data_dir = root;
        boot(options);
        rt_srand(1);
        irq0_initTimer();
        esfm_set_baseport(0x220);
    }
    void TearDown() override {
        irq0_freeTimer();
        rtc_freeTimer();
        for (auto& e : modulelist) {
            std::free(e.data);
            e.data = nullptr;
        }
        std::free(player_ctx.file_data);
        player_ctx.file_data = nullptr;
        std::system(("rm -rf " + root).c_str());
        MachineTest::TearDown();
    }
    void write_module(int entry, const std::vector<uint8_t>& module) {
        auto frame = lz4_frame(module);
        std::ofstream(root + "/" + modulelist[entry].filename, std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    // Every entry a module of its own length (100 + entry ticks, longer than a fade, which a
    // pass through the end would restart), so songs are told apart.
    void write_playlist() {
        for (int i = 0; i < PLAYER_MODULES; i++) write_module(i, make_module(100 + i, 19886));
    }
    void start(int entry = 0) {
        ASSERT_FALSE(player_init(true));
        player_ctx.volume = 15;
        ASSERT_EQ(player_load_module_idx(&player_ctx, entry), 0);
        player_ctx.current = entry;
    }
    static void ticks(int n) {
        for (int i = 0; i < n; i++) player_callback(&player_ctx);
    }
    // Ticks until the current entry changes (or a bound); returns the new entry.
    static int run_to_change(int bound = 1000) {
        int was = player_ctx.current;
        for (int i = 0; i < bound && player_ctx.current == was; i++) player_callback(&player_ctx);
        return player_ctx.current;
    }
    std::string root;
};

}  // namespace

TEST_F(PlayerTest, InitUnpacksEveryEntryAndReportsMissingOnes) {
    for (int i = 0; i < PLAYER_MODULES; i++)
        if (i != 4) write_module(i, make_module(100 + i, 19886));
    testing::internal::CaptureStdout();
    ASSERT_FALSE(player_init(true));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "loading music......can't load tunes/" + std::string(modulelist[4].filename + 6) +
                       ", skip\n.....\n");
    EXPECT_EQ(modulelist[4].data, nullptr);
    ASSERT_NE(modulelist[3].data, nullptr);
    EXPECT_EQ(modulelist[3].size, make_module(103, 19886).size());
    EXPECT_EQ(player_ctx.module_count, 9u);
    EXPECT_EQ(player_ctx.tick_rate, 0x10000u);
    // The missing entry fails at the header with -7.
    testing::internal::CaptureStdout();
    EXPECT_EQ(player_load_module_idx(&player_ctx, 4), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unable to load OPM header (error = -7)\n");
}

TEST_F(PlayerTest, BrokenFrameAbortsInit) {
    write_playlist();
    std::ofstream(root + "/" + modulelist[2].filename, std::ios::binary) << "\x04\x22\x4d\x18 broken";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(player_init(true));
    testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("unLZ4 error, aborting!\n"), std::string::npos);
}

TEST_F(PlayerTest, LoadProgramsTheTimerAndRates) {
    write_playlist();
    start();
    EXPECT_EQ(player_ctx.tick_rate, 3932160u);
    EXPECT_EQ(player_ctx.tick_rate >> 10, 3840u);
    EXPECT_EQ(player_ctx.length, 100);
    EXPECT_EQ(irq0_timerProc, player_callback);
    EXPECT_EQ(irq0_delta, 19886u);
    EXPECT_EQ(irq0_timerProcParm, &player_ctx);
}

// RTC mode hands the step to the RTC timer through the library's clock, which takes a
// callback only when the RTC flag was given at its start.
TEST_F(PlayerTest, RtcModeHandsTheCallbackToTheLibraryClock) {
    write_playlist();
    start();
    _mainprops.use_irq0 = false;
    for (uint32_t flags : {0u, PXM_FLAG_RTCTIMER}) {
        rtc_timerProc = nullptr;
        pxm_init(flags);
        ASSERT_EQ(player_load_module_idx(&player_ctx, 1), 0);
        if (flags) {
            EXPECT_EQ(rtc_timerProc, player_callback);
            EXPECT_EQ(rtc_delta, 3840u);
            EXPECT_EQ(rtc_timerProcParm, &player_ctx);
        } else {
            EXPECT_EQ(rtc_timerProc, nullptr);
        }
        pxm_done();
    }
}

TEST_F(PlayerTest, ModeZeroLoopsForever) {
    write_playlist();
    start(3);
    player_ctx.play_mode = 0;
    ticks(104 * 20);
    EXPECT_EQ(player_ctx.current, 3);
    EXPECT_EQ(player_ctx.loops_left, 0);
    EXPECT_FALSE(player_ctx.fading);
}

TEST_F(PlayerTest, ModeTwoGoesInOrderAndWraps) {
    write_playlist();
    start(7);
    player_ctx.play_mode = 2;
    EXPECT_EQ(run_to_change(), 8);
    EXPECT_EQ(player_ctx.loops_left, modulelist[8].loops);
    EXPECT_EQ(run_to_change(), 0);
    EXPECT_EQ(player_ctx.length, 100);  // entry 0's module is the one playing
}

TEST_F(PlayerTest, LoopsCountBeforeTheChange) {
    write_playlist();
    start(0);
    player_ctx.play_mode = 2;
    ASSERT_EQ(run_to_change(), 1);  // entry 0 started with loops_left 0: one pass
    // Entry 1 plays loops = 1 pass, entry 2 plays 2 passes: count their ticks to the change.
    int n = 0;
    while (player_ctx.current == 1) {
        player_callback(&player_ctx);
        n++;
    }
    // One pass is length + 1 ticks (the first frame waits one tick); the fade starts on the
    // tick that passes the end and loads on its 64th tick.
    EXPECT_EQ(n, (101 + 1) + 63);
    n = 0;
    while (player_ctx.current == 2) {
        player_callback(&player_ctx);
        n++;
    }
    EXPECT_EQ(n, 2 * (102 + 1) + 63);
}

TEST_F(PlayerTest, ModeOneNeverRepeatsTheCurrentEntry) {
    write_playlist();
    start(0);
    player_ctx.play_mode = 1;
    for (int change = 0; change < 40; change++) {
        int was = player_ctx.current;
        int now = run_to_change(5000);
        EXPECT_NE(now, was);
        EXPECT_GE(now, 0);
        EXPECT_LT(now, 9);
    }
}

TEST_F(PlayerTest, FadeLowersVolumeEveryFourTicksAndLoadsAtSixtyFour) {
    write_playlist();
    start(0);
    player_ctx.play_mode = 0;
    // The menu's request: counter and next, then fading, then the volume.
    player_ctx.fade_counter = 64;
    player_ctx.next = 5;
    player_ctx.fading = true;
    player_ctx.fade_volume = player_ctx.volume;
    for (int t = 1; t <= 63; t++) {
        player_callback(&player_ctx);
        EXPECT_EQ(int(esfm_volume), t >= 60 ? 0 : 15 - t / 4) << t;
        EXPECT_EQ(player_ctx.current, 0) << t;
    }
    player_callback(&player_ctx);
    EXPECT_EQ(player_ctx.current, 5);
    EXPECT_FALSE(player_ctx.fading);
    EXPECT_EQ(esfm_volume, 15u);  // the user's volume is back
    EXPECT_EQ(player_ctx.length, 105);
}

TEST_F(PlayerTest, ZeroVolumeStaysSilentThroughTheFade) {
    write_playlist();
    start(0);
    player_ctx.volume = 0;
    esfm_set_volume(0);
    player_ctx.fade_counter = 64;
    player_ctx.next = 2;
    player_ctx.fading = true;
    player_ctx.fade_volume = 0;
    for (int t = 0; t < 64; t++) {
        player_callback(&player_ctx);
        EXPECT_EQ(esfm_volume, 0u);
    }
    EXPECT_EQ(player_ctx.current, 2);
}

TEST_F(PlayerTest, RequestDuringFadeRestartsIt) {
    write_playlist();
    start(0);
    player_ctx.fade_counter = 64;
    player_ctx.next = 3;
    player_ctx.fading = true;
    player_ctx.fade_volume = 15;
    ticks(40);
    player_ctx.fade_counter = 64;
    player_ctx.next = 6;
    player_ctx.fading = true;
    player_ctx.fade_volume = 15;
    ticks(63);
    EXPECT_EQ(player_ctx.current, 0);
    ticks(1);
    EXPECT_EQ(player_ctx.current, 6);
}

TEST_F(PlayerTest, BarsDecayAfterKeyOnAndSinkAfterKeyOff) {
    write_module(0, make_module(200, 19886, 40));
    for (int i = 1; i < PLAYER_MODULES; i++) write_module(i, make_module(100 + i, 19886));
    start(0);
    ticks(1);  // tick 0: key on
    player_update_view();
    EXPECT_EQ(player_ctx.bar[0].level, 16);
    EXPECT_EQ(player_ctx.key_state[0], 3);
    EXPECT_EQ(player_ctx.op_level[0][0], 63 - 0x10);
    std::vector<int> levels;
    for (int t = 0; t < 20; t++) {
        ticks(1);
        player_update_view();
        levels.push_back(player_ctx.bar[0].level);
    }
    for (int t = 0; t < 20; t++) EXPECT_EQ(levels[t], std::max(15 - t, 0)) << t;
    EXPECT_EQ(player_ctx.key_state[0], 1);  // the event was taken; the key is held
    ticks(20);  // tick 40: key off
    player_update_view();
    EXPECT_EQ(player_ctx.key_state[0], 2);
    EXPECT_EQ(player_ctx.bar[0].floor, -64);
    ticks(100);
    EXPECT_EQ(player_ctx.bar[0].level, -64);
}

TEST_F(PlayerTest, MeanLevelOverChannels) {
    write_playlist();
    start(0);
    for (int i = 0; i < 18; i++) player_ctx.bar[i] = {i < 9 ? 16 : -5, -64, 0};
    player_update_view();
    EXPECT_EQ(player_ctx.mean_level, ((9 * 16) / 18) >> 2);
}

TEST_F(PlayerTest, PlaysFromTheTimerInterrupt) {
    write_playlist();
    start(0);
    player_ctx.play_mode = 2;
    uint32_t before = player_ctx.opm.frame;
    run_seconds(2);
    // 60 ticks per second: entry 0 (100 ticks) has ended and its fade of 64 ticks runs.
    EXPECT_TRUE(player_ctx.fading);
    EXPECT_GT(player_ctx.opm.frame, before);
    run_seconds(1);
    EXPECT_EQ(player_ctx.current, 1);
}

TEST_F(PlayerTest, MessagesOfLoadsInsideTheInterruptWaitForTheForeground) {
    write_playlist();
    start(0);
    // Entry 4's file vanished before start-up read it: its data is null.
    std::free(modulelist[4].data);
    modulelist[4].data = nullptr;
    modulelist[4].size = 0;
    player_ctx.fade_counter = 1;
    player_ctx.next = 4;
    player_ctx.fading = true;
    player_ctx.fade_volume = 15;
    testing::internal::CaptureStdout();
    run_seconds(0.1);
    std::string during = testing::internal::GetCapturedStdout();
    EXPECT_EQ(during, "");
    testing::internal::CaptureStdout();
    player_service();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unable to load OPM header (error = -7)\n");
    // The failed load ticks silently: the position counts, no song end comes.
    uint32_t frame = player_ctx.opm.frame;
    run_seconds(0.5);
    EXPECT_GT(player_ctx.opm.frame, frame);
    EXPECT_EQ(player_ctx.current, 4);
}

TEST_F(PlayerTest, WithoutPreloadTheForegroundLoadsTheFile) {
    write_playlist();
    ASSERT_FALSE(player_init(false));
    player_ctx.volume = 15;
    testing::internal::CaptureStdout();
    ASSERT_EQ(player_load_module_idx(&player_ctx, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "done\n");
    player_ctx.play_mode = 2;
    ticks((100 + 1) + 63);
    EXPECT_TRUE(player_ctx.busy);  // the interrupt only asked for the load
    EXPECT_EQ(player_ctx.file_load_pending, 1);
    testing::internal::CaptureStdout();
    player_service();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(player_ctx.current, 1);
    EXPECT_FALSE(player_ctx.busy);
    EXPECT_EQ(player_ctx.length, 101);
}

TEST_F(PlayerTest, MissingFileLoadFailsQuietlyAndStaysBusy) {
    ASSERT_FALSE(player_init(false));
    testing::internal::CaptureStdout();
    EXPECT_EQ(player_load_module(&player_ctx, "tunes\\nothere.lz4"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(player_ctx.busy);
}
