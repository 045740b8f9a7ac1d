/*
 * Takes the program from its command line through start-up, intro and menu to the final clean-up.
 * velmora_main clears the shared state, lets the switches fill _mainprops, and finds a base port,
 * which it holds until the timer, graphics, player and resources are ready and the chip can be
 * enabled. The bool start-up steps return true on failure, which once the timer is installed leads
 * through fail() to close_all.
 */
#include "app/main.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/appstate.h"
#include "app/mainprops.h"
#include "intro/atmta.h"
#include "intro/introrc.h"
#include "menu/menu.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/player.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"
#include "pixmora/timer.h"
#include "platform/platform.h"

namespace {

// read_switches looks only at the first letter of these words, so a new option needs a letter of
// its own.
const char* const HELP[] = {
    "auto    - autosetup\n",
    "rtc     - use RTC for timing instead of IRQ0\n",
    "potato  - lower display quality\n",
    "nointro - skip intro (for 4MB machines)\n",
    "fast    - remove delays from ESFM register out (can sound glitchy!)\n",
};

constexpr uint32_t FORCED_BASE = 0x388;  // the chip's fixed FM port

constexpr double FASTEST_DISPLAY = 1.0 / 77;  // frame times below this are not trusted
constexpr float DEFAULT_FRAME_TIME = 1.0f / 60;
// The 0.25f in calibrate_frame_time is one over this count, so the two must change together.
constexpr int CALIBRATION_FRAMES = 4;

constexpr double SETTLE_SECONDS = 2.5;

void dot() {
    std::printf(".");
    std::fflush(stdout);
}

// Every resource, with the progress dots and menu::init's letter between them. True on
// failure (the part that failed has said why).
bool load_resources() {
    dot();
    if (common_resources::init()) return true;
    dot();
    if (menu::init()) return true;
    dot();
    if (!_mainprops.nointro) {
        if (intro_resources::init()) return true;
        dot();
        if (atmta::init()) return true;
    }
    dot();
    std::printf("-----------------------\n");
    return false;
}

// An error exit: the music, the timer and the chip stopped; the status is still 0.
int fail() {
    close_all();
    return 0;
}

}  // namespace

// "potato", "P" and "pxyz" all set the same switch, while "-potato" sets none because its first
// character is the dash. A true result means help was printed and the program should end.
bool read_switches(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strstr(arg, "?")) {
            for (const char* line : HELP) std::printf("%s", line);
            return true;
        }
        // toupper is undefined for negative values other than EOF, which a signed char above 0x7F
        // would give without the cast.
        const int letter = std::toupper(static_cast<unsigned char>(arg[0]));
        if (letter == 'A') _mainprops.autosetup = true;
        if (letter == 'R') _mainprops.use_irq0 = false;
        if (letter == 'P') _mainprops.potato = true;
        if (letter == 'N') _mainprops.nointro = true;
        if (letter == 'F') _mainprops.fast = true;
    }
    return false;
}

// Returns the port to use, or 0 when the user declines, which ends the program with status 1.
uint32_t try_esfm_detect() {
    const uint32_t base = esfm_detect();
    if (base) {
        std::printf("ESFM detected at base 0x%03X\n", unsigned(base));
        return base;
    }
    std::printf("ESFM not detected! Continue? <Y/N>\n");
    std::fflush(stdout);
    const int key = getch();
    return key == 'Y' || key == 'y' ? FORCED_BASE : 0;
}

bool init_gfx() {
    uint32_t flags = 0;
    if (!_mainprops.autosetup) flags |= PXM_FLAG_MANUAL;
    if (!_mainprops.use_irq0) flags |= PXM_FLAG_RTCTIMER;
    const uint32_t r = pxm_init(flags);
    if (r) {
        std::printf("can't init pixmora - error %d\n", int(r));
        return true;
    }
    gfx_mode = pxm_addmode(320, 200, 8, 60, 0x41000400);
    if (gfx_mode < 0) {
        std::printf("can't find 320x200 8bpp video mode - error %d\n", int(gfx_mode));
        return true;
    }
    return false;
}

bool set_gfx() {
    const int32_t r = pxm_setmode(gfx_mode);
    if (r) {
        std::printf("can't open video mode - error %d\n", int(r));
        return true;
    }
    return false;
}

void done_gfx() { pxm_done(); }

// Averages four intervals between consecutive pxm_wait returns, after four untimed ones. Four of
// 0.0143 s sum to 0.0572 and give 0.0143, which is kept; an average of 0.0083 is below 1/77 (about
// 0.013) and becomes 1/60.
void calibrate_frame_time() {
    for (int i = 0; i < CALIBRATION_FRAMES; ++i) pxm_wait(-1);
    _mainprops.frame_time = 0.0f;
    for (int i = 0; i < CALIBRATION_FRAMES; ++i) {
        pxm_wait(-1);
        const float t1 = float(pxm_getfloat());
        pxm_wait(-1);
        const double t2 = pxm_getfloat();
        _mainprops.frame_time = float(_mainprops.frame_time + (t2 - t1));
    }
    _mainprops.frame_time = _mainprops.frame_time * 0.25f;
    if (_mainprops.frame_time < FASTEST_DISPLAY) _mainprops.frame_time = DEFAULT_FRAME_TIME;
}

// Compares the timer's absolute reading, so it returns at once if that is already past the limit.
// kbhit leaves the key unread for the next reader.
void settle_wait() {
    while (pxm_getfloat() < SETTLE_SECONDS && !kbhit()) {
    }
}

int velmora_main(int argc, char** argv) {
    mainprops_reset();
    appstate_reset();
    std::printf("Velmora - an ESFM music disk - Dravinel - 2o24\n");
    std::printf("-----------------------------------\n");
    if (read_switches(argc, argv)) return 0;

    const uint32_t base = try_esfm_detect();
    if (!base) return 1;
    // From here on an error must leave through fail(), since close_all gives the timer back.
    irq0_initTimer();
    if (init_gfx()) return fail();
    if (player_init(true)) return fail();
    if (load_resources()) return fail();

    if (set_gfx()) return fail();
    calibrate_frame_time();
    // The port goes in before the chip is used; this also puts the forced one into effect.
    esfm_set_baseport(base);
    esfm_enable();
    esfm_reset();
    settle_wait();
    pxm_resettimer();
    player_load_module_idx(&player_ctx, 0);

    // The same test as in load_resources, so the intro runs and is released only if it was loaded.
    if (!_mainprops.nointro) {
        atmta::run();
        atmta::done();
        intro_resources::done();
    }
    menu::run();
    menu::done();

    done_gfx();
    close_all();
    return 0;
}
