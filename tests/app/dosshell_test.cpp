// The DOS shell from the menu, on the virtual PC with the program's mode set: leaving
// graphics for text mode, the message, the user's shell (a script standing in for it),
// the way back to the same song, directory, drive and mode; a song that ends while the
// shell runs (real time) followed as the play mode says; a mode that cannot be set again
// stopping the music, with the final teardown harmless afterwards.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/appstate.h"
#include "app/dosshell.h"
#include "app/mainprops.h"
#include "machine/machine_fixture.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/player.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"
#include "platform/platform.h"
#include "support/fakeshell.h"
#include "support/opmimage.h"

namespace {

constexpr uint32_t BDA_VIDEO_MODE = 0x449;

// The player going with in-memory modules, the library started and the program's mode
// registered and set, as the menu has it when D is pressed.
class DosShellTest : public MachineTest {
protected:
    void start(machine_mode_t mode) {
        machine_options_t o;
        o.mode = mode;
        boot(o);
        if (mode == MACHINE_REALTIME) machine_realtime_start();
        appstate_reset();
        unsetenv("PIXMORA");
        unsetenv("COMSPEC");
        irq0_initTimer();
        esfm_set_baseport(0x220);
        esfm_enable();
        std::memset(static_cast<void*>(&player_ctx), 0, sizeof player_ctx);
        player_ctx.module_count = PLAYER_MODULES;
        player_ctx.preloaded = true;
        player_ctx.volume = 15;
        for (int i = 0; i < PLAYER_MODULES; ++i) {
            opm_module_t m;
            // About 298 ticks a second, 64 ticks long; entry 5 plays 15 times longer.
            m.divisor = uint16_t(i == 5 ? 60000 : 4000 + i);
            images[i] = m.image();
            modulelist[i].data = images[i].data();
            modulelist[i].size = uint32_t(images[i].size());
        }
        pxm_init(0);
        gfx_mode = pxm_addmode(320, 200, 8, 60, 0x41000400);
        ASSERT_GE(gfx_mode, 0);
        ASSERT_EQ(pxm_setmode(gfx_mode), 0);
    }
    void play(int entry) {
        ASSERT_EQ(player_load_module_idx(&player_ctx, entry), 0);
        player_ctx.current = entry;
        player_ctx.loops_left = modulelist[entry].loops;
    }
    void TearDown() override {
        pxm_done();
        close_all();
        for (module_selector_entry_t& e : modulelist) e.data = nullptr;
        esfm_set_baseport(0);
        MachineTest::TearDown();
    }
    // dos_shell, keeping what it printed.
    void shell() {
        testing::internal::CaptureStdout();
        dos_shell();
        std::fflush(stdout);
        printed = testing::internal::GetCapturedStdout();
    }
    static uint8_t video_mode() { return *static_cast<uint8_t*>(mem_linear(BDA_VIDEO_MODE, 1)); }

    std::vector<uint8_t> images[PLAYER_MODULES];
    std::string printed;
};

TEST_F(DosShellTest, ExitAtOnceComesBackToTheSameSongDirectoryDriveAndMode) {
    start(MACHINE_DETERMINISTIC);
    play(3);
    ASSERT_NE(video_mode(), 3);
    char before[4096];
    ASSERT_TRUE(dos_getcwd(before, sizeof before));
    const unsigned drive = dos_getdrive();
    // The shell notes the text mode it was started in, changes directory and leaves.
    const fake_shell_t user("cd / && exit");
    shell();
    EXPECT_EQ(printed, "type \"exit\" to return back!\n");
    EXPECT_EQ(user.logged(), "args:0:\ninput:end\n") << "the interpreter alone, at the end of its input";
    char after[4096];
    ASSERT_TRUE(dos_getcwd(after, sizeof after));
    EXPECT_STREQ(after, before);
    EXPECT_EQ(dos_getdrive(), drive);
    EXPECT_EQ(player_ctx.current, 3);
    EXPECT_EQ(irq0_timerProc, player_callback) << "the music is still on the timer";
    ASSERT_NE(pxm_getcurrentmodestruct(), nullptr);
    EXPECT_EQ(pxm_getcurrentmodestruct(), pxm_getmodestruct(gfx_mode));
    EXPECT_NE(video_mode(), 3) << "graphics again";
}

TEST_F(DosShellTest, TheShellRunsInTextMode) {
    start(MACHINE_DETERMINISTIC);
    play(0);
    // The BIOS's mode byte as the shell finds it: read once the shell has logged its start,
    // while its script sleeps, however long the way into the shell took.
    uint8_t mode_seen = 0;
    std::atomic<bool> returned{false};
    const fake_shell_t user("sleep 0.3");
    std::thread look([&] {
        while (user.logged().empty() && !returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mode_seen = video_mode();
    });
    shell();
    returned = true;
    look.join();
    EXPECT_EQ(mode_seen, 3);
    EXPECT_NE(video_mode(), 3);
}

TEST_F(DosShellTest, ASongThatEndsDuringTheShellIsFollowedAsThePlayModeSays) {
    start(MACHINE_REALTIME);
    player_ctx.play_mode = 2;  // in order
    play(4);
    player_ctx.loops_left = 1;
    // 64 ticks of song and 64 of fade at about 298 a second: the next song is on well
    // within the shell's second, and still playing when it ends.
    const fake_shell_t user("sleep 1");
    shell();
    EXPECT_EQ(player_ctx.current, 5);
    EXPECT_EQ(irq0_timerProc, player_callback);
}

TEST_F(DosShellTest, AModeThatCannotBeSetAgainStopsTheMusicOnce) {
    start(MACHINE_DETERMINISTIC);
    play(2);
    const isr_t music = int_get_vector(0x08);
    gfx_mode = 7;  // no such mode: the library refuses it
    const fake_shell_t user("exit");
    shell();
    EXPECT_EQ(printed, "type \"exit\" to return back!\ncan't open video mode - error 40960\n");
    EXPECT_NE(int_get_vector(0x08), music) << "the timer is the BIOS's again";
    EXPECT_EQ(irq0_stackbuf, nullptr);
    EXPECT_EQ(video_mode(), 3);
    // The final teardown runs close_all again: nothing more happens.
    bus_record(machine_bus(), true);
    close_all();
    bus_record(machine_bus(), false);
    EXPECT_TRUE(bus_take_record(machine_bus()).empty());
}

}  // namespace
