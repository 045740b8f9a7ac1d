// Start-up on the virtual PC: the switches, the detection prompt, the library's flags, the
// settle wait, and every failure of the run sequence with its message, exit status and
// teardown (the run itself in this process, on the shipped data less the file that fails).
#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/appstate.h"
#include "app/main.h"
#include "app/mainprops.h"
#include "board/board.h"
#include "machine/bus.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "pixmora/pixmora.h"
#include "pixmora/timer.h"
#include "platform/platform.h"
#include "run_fixture.h"

namespace {

const std::string BANNER =
    "Velmora - an ESFM music disk - Dravinel - 2o24\n"
    "-----------------------------------\n";
const std::string HELP =
    "auto    - autosetup\n"
    "rtc     - use RTC for timing instead of IRQ0\n"
    "potato  - lower display quality\n"
    "nointro - skip intro (for 4MB machines)\n"
    "fast    - remove delays from ESFM register out (can sound glitchy!)\n";
const std::string PROMPT = "ESFM not detected! Continue? <Y/N>\n";
// player_init's line: its own two dots, then one per playlist entry.
const std::string MUSIC_LOADED = "loading music.." + std::string(9, '.') + "\n";

// ---- Switches ---------------------------------------------------------------------------

struct switches_case_t {
    std::vector<const char*> args;
    bool help;
    bool autosetup, use_irq0, potato, nointro, fast;
};

const switches_case_t SWITCHES[] = {
    {{}, false, false, true, false, false, false},
    {{"RTC"}, false, false, false, false, false, false},
    {{"rtc"}, false, false, false, false, false, false},
    {{"r"}, false, false, false, false, false, false},
    {{"-rtc"}, false, false, true, false, false, false},
    {{"/auto"}, false, false, true, false, false, false},
    {{"auto", "potato", "nointro", "fast"}, false, true, true, true, true, true},
    {{"Apple", "Pear", "nope", "Fig"}, false, true, true, true, true, true},
    {{"x"}, false, false, true, false, false, false},
    {{"?"}, true, false, true, false, false, false},
    {{"auto", "/?"}, true, true, true, false, false, false},
    {{"rtc", "x?y", "potato"}, true, false, false, false, false, false},
};

class SwitchesTest : public testing::TestWithParam<switches_case_t> {};

TEST_P(SwitchesTest, FirstLetterSelectsAndAQuestionMarkAsksForHelp) {
    const switches_case_t& c = GetParam();
    mainprops_reset();
    std::vector<char*> argv = {const_cast<char*>("VELMORA.EXE")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    testing::internal::CaptureStdout();
    const bool help = read_switches(int(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(help, c.help);
    EXPECT_EQ(out, c.help ? HELP : "");
    EXPECT_EQ(_mainprops.autosetup, c.autosetup);
    EXPECT_EQ(_mainprops.use_irq0, c.use_irq0);
    EXPECT_EQ(_mainprops.potato, c.potato);
    EXPECT_EQ(_mainprops.nointro, c.nointro);
    EXPECT_EQ(_mainprops.fast, c.fast);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchesTest, testing::ValuesIn(SWITCHES));

// ---- Detection ---------------------------------------------------------------------------

struct detect_case_t {
    const char* host;
    int key;  // -1: none pressed
    uint32_t base;
    const char* printed;
};

const detect_case_t DETECTIONS[] = {
    {"", -1, 0x220, "ESFM detected at base 0x220\n"},
    {"card=0x240", -1, 0x388, "ESFM detected at base 0x388\n"},  // no BLASTER: 0x220, then the fixed port
    {"fm_only=1", -1, 0x388, "ESFM detected at base 0x388\n"},
    {"card=0", 'Y', 0x388, "ESFM not detected! Continue? <Y/N>\n"},
    {"card=0", 'y', 0x388, "ESFM not detected! Continue? <Y/N>\n"},
    {"card=0", 'n', 0, "ESFM not detected! Continue? <Y/N>\n"},
    {"card=0", 0x1B, 0, "ESFM not detected! Continue? <Y/N>\n"},
    {"card=0", '\r', 0, "ESFM not detected! Continue? <Y/N>\n"},
};

class DetectTest : public RunTest, public testing::WithParamInterface<detect_case_t> {};

TEST_P(DetectTest, AnnouncesTheChipOrAsks) {
    const detect_case_t& c = GetParam();
    boot_with(c.host);
    if (c.key >= 0) key_at(0.5, uint8_t(c.key));
    testing::internal::CaptureStdout();
    const uint32_t base = try_esfm_detect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(base, c.base);
    // A forced port is not in effect yet: that waits for native mode at the end of start-up.
    if (c.key >= 0) {
        EXPECT_EQ(_esfm_base, 0u);
        EXPECT_FALSE(kbhit()) << "the answer is read";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DetectTest, testing::ValuesIn(DETECTIONS));

// ---- The library's flags -------------------------------------------------------------------

struct flags_case_t {
    std::vector<const char*> args;
    uint32_t flags;
};

const flags_case_t FLAGS[] = {
    {{}, PXM_FLAG_MANUAL},
    {{"auto"}, 0},
    {{"rtc"}, PXM_FLAG_MANUAL | PXM_FLAG_RTCTIMER},
    {{"a", "r", "potato", "fast", "nointro"}, PXM_FLAG_RTCTIMER},
};

class GfxFlagsTest : public RunTest, public testing::WithParamInterface<flags_case_t> {};

TEST_P(GfxFlagsTest, OptionsBecomeTheLibrarysFlagsAndTheModeIsRegistered) {
    const flags_case_t& c = GetParam();
    mainprops_reset();
    appstate_reset();
    std::vector<char*> argv = {const_cast<char*>("VELMORA.EXE")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    ASSERT_FALSE(read_switches(int(argv.size()), argv.data()));
    unsetenv("PIXMORA");
    key_at(0.1, '\r');  // the setup screen, when it shows, takes the mode it offers
    testing::internal::CaptureStdout();
    const bool failed = init_gfx();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed);
    EXPECT_EQ(pxm_flags, c.flags);
    EXPECT_GE(gfx_mode, 0);
    done_gfx();
}

INSTANTIATE_TEST_SUITE_P(Table, GfxFlagsTest, testing::ValuesIn(FLAGS));

// ---- Frame-time calibration -------------------------------------------------------------

struct frame_time_case_t {
    uint32_t line_chars;  // the CRT controller's horizontal total, in characters
    bool replaced;        // faster than 77 Hz: 1/60 s instead of the measure
};

// The program's mode has lines of 100 characters (59.9 Hz); shorter lines make the display
// faster: 80 (74.9 Hz), 76 (78.8 Hz), 60 (99.9 Hz).
const frame_time_case_t FRAME_TIMES[] = {{100, false}, {80, false}, {76, true}, {60, true}};

class FrameTimeTest : public RunTest, public testing::WithParamInterface<frame_time_case_t> {};

TEST_P(FrameTimeTest, TheMeanOfFourFramesOrASixtiethWhenFasterThan77Hz) {
    const frame_time_case_t& c = GetParam();
    mainprops_reset();
    appstate_reset();
    _mainprops.autosetup = true;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(init_gfx());
    ASSERT_FALSE(set_gfx());
    testing::internal::GetCapturedStdout();
    outp(0x3D4, 0x11);  // lift the write protection of registers 0-7
    outp(0x3D5, inp(0x3D5) & 0x7F);
    outp(0x3D4, 0x00);
    outp(0x3D5, uint8_t(c.line_chars - 5));
    const double refresh = vga_refresh_mhz(&machine_board()->display.vga) / 1000.0;
    ASSERT_EQ(refresh < 77, !c.replaced) << refresh << " Hz";
    calibrate_frame_time();
    const float measured = _mainprops.frame_time;
    if (c.replaced) {
        uint32_t bits;
        std::memcpy(&bits, &measured, 4);
        EXPECT_EQ(bits, 0x3C888889u) << measured;
    } else {
        // The library's clock takes a BIOS tick for 55 ms (it is 54.9): times read 0.14 % long.
        EXPECT_NEAR(measured, 1.0 / refresh, 0.003 / refresh) << refresh << " Hz";
    }
    done_gfx();
}

INSTANTIATE_TEST_SUITE_P(Table, FrameTimeTest, testing::ValuesIn(FRAME_TIMES));

// ---- The settle wait ------------------------------------------------------------------------

TEST_F(RunTest, SettleWaitEndsAtTwoAndAHalfSecondsOfTheLibrarysClock) {
    pxm_init(0);
    const double started = pxm_getfloat();
    settle_wait();
    const double ended = pxm_getfloat();
    EXPECT_LT(started, 0.1);
    EXPECT_GE(ended, 2.5);
    EXPECT_LT(ended, 2.51);
    EXPECT_FALSE(kbhit());
    pxm_done();
}

TEST_F(RunTest, AKeyShortensTheSettleWaitAndStaysWaiting) {
    pxm_init(0);
    const double key_time = pxm_getfloat() + 1.0;
    key_at(double(machine_now()) / MACHINE_HZ + 1.0, 0, 0x50);  // Down, an extended key
    settle_wait();
    const double ended = pxm_getfloat();
    EXPECT_GE(ended, key_time - 0.01);
    EXPECT_LT(ended, key_time + 0.01);
    ASSERT_TRUE(kbhit());
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0x50);
    pxm_done();
}

// ---- Failures of the run sequence ----------------------------------------------------------

TEST_F(RunTest, NoChipAndNoMeansExitOneWithNothingInstalled) {
    boot_with("card=0");
    link_data();
    const isr_t bios = int_get_vector(0x08);
    key_at(1.0, 'n');
    EXPECT_EQ(run({"auto"}), 1);
    EXPECT_EQ(printed, BANNER + PROMPT);
    EXPECT_EQ(int_get_vector(0x08), bios);
    EXPECT_EQ(irq0_stackbuf, nullptr);
}

TEST_F(RunTest, HelpEndsTheRunBeforeAnythingIsDetected) {
    boot_with("card=0");  // detection would ask and wait for an answer
    const isr_t bios = int_get_vector(0x08);
    EXPECT_EQ(run({"auto", "rtc", "x?y"}), 0);
    EXPECT_EQ(printed, BANNER + HELP);
    EXPECT_EQ(int_get_vector(0x08), bios);
}

struct failure_case_t {
    const char* name;
    std::set<std::string> left_out;
    std::vector<std::string> switches;
    std::string progress;  // what start-up prints after the music's line, up to the failure
    std::string message;
};

const failure_case_t FAILURES[] = {
    {"Font", {"bigfont.bmp"}, {"auto"}, ".", "can't load font bigfont.bmp!\n"},
    {"Icons", {"playmode.bmp"}, {"auto"}, "..a", "can't load texture!\n"},
    {"Logo", {"logo.bmp"}, {"auto", "nointro"}, "..a", "can't load texture!\n"},
    {"IntroMask", {"alpha.bmp"}, {"auto"}, "..a.", "can't load texture!\n"},
    {"Kaleidoscope", {"kaleido.bmp"}, {"auto"}, "..a..", "can't load texture!\n"},
};

class RunFailureTest : public RunTest, public testing::WithParamInterface<failure_case_t> {};

TEST_P(RunFailureTest, PrintsItsMessageStopsEverythingAndExitsZero) {
    const failure_case_t& c = GetParam();
    link_data(c.left_out);
    const isr_t bios = int_get_vector(0x08);
    EXPECT_EQ(run(c.switches), 0);
    const std::string expected_tail = MUSIC_LOADED + c.progress + c.message;
    ASSERT_GE(printed.size(), expected_tail.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - expected_tail.size()), expected_tail) << printed;
    EXPECT_EQ(printed.rfind(BANNER + "ESFM detected at base 0x220\n", 0), 0u) << printed;
    // close_all ran: the timer is the BIOS's again and the chip is out of native mode.
    EXPECT_EQ(int_get_vector(0x08), bios);
    EXPECT_EQ(irq0_stackbuf, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, RunFailureTest, testing::ValuesIn(FAILURES),
                         [](const testing::TestParamInfo<failure_case_t>& p) { return p.param.name; });

// No mode for the program: none that fits (a VESA BIOS with 64 KiB and no VGA modes), or the
// user leaving the setup screen with Esc.
struct no_mode_case_t {
    const char* name;
    const char* host;
    const char* pixmora;
    std::vector<std::string> switches;
    std::string message;
};

const no_mode_case_t NO_MODES[] = {
    {"NoneFits", "vram=64", "novga", {"auto"}, "can't find 320x200 8bpp video mode - error -12\n"},
    {"SetupScreenLeft", "", "", {}, "can't find 320x200 8bpp video mode - error -21\n"},
};

class NoModeTest : public RunTest, public testing::WithParamInterface<no_mode_case_t> {};

TEST_P(NoModeTest, EndsTheRunBeforeLoadingWithStatusZero) {
    const no_mode_case_t& c = GetParam();
    boot_with(c.host);
    link_data();
    if (*c.pixmora) setenv("PIXMORA", c.pixmora, 1);
    key_at(0.5, 0x1B);
    const isr_t bios = int_get_vector(0x08);
    EXPECT_EQ(run(c.switches), 0);
    unsetenv("PIXMORA");
    ASSERT_GE(printed.size(), c.message.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - c.message.size()), c.message) << printed;
    EXPECT_EQ(printed.find("loading music"), std::string::npos) << "nothing is loaded";
    EXPECT_EQ(int_get_vector(0x08), bios);
    EXPECT_EQ(irq0_stackbuf, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, NoModeTest, testing::ValuesIn(NO_MODES),
                         [](const testing::TestParamInfo<no_mode_case_t>& p) { return p.param.name; });

TEST_F(RunTest, AModeThatCannotBeSetIsReportedWithTheLibrarysCode) {
    mainprops_reset();
    appstate_reset();
    _mainprops.autosetup = true;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(init_gfx());
    gfx_mode = 5;  // not a registered mode: the library refuses it
    const bool failed = set_gfx();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed);
    EXPECT_NE(out.find("can't open video mode - error 40960\n"), std::string::npos) << out;
    done_gfx();
}

TEST_F(RunTest, ABrokenModuleStopsTheRunAfterUnpacking) {
    link_data({"tunes/ironanth.lz4"});
    ASSERT_TRUE(write_file(folder.file("tunes/ironanth.lz4"), {0x04, 0x22, 0x4D, 0x18, 0x60, 0x40, 0x82, 1, 2, 3}));
    const isr_t bios = int_get_vector(0x08);
    EXPECT_EQ(run({"auto"}), 0);
    const size_t at = printed.find("unLZ4 error, aborting!\n");
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(at + std::strlen("unLZ4 error, aborting!\n"), printed.size()) << "nothing is loaded after it";
    EXPECT_EQ(int_get_vector(0x08), bios);
}

TEST_F(RunTest, NointroPrintsFourDotsAndNeverOpensTheIntrosFiles) {
    link_data({"alpha.bmp", "overlay.bmp", "kaleido.bmp", "tracks"});
    key_at(3.0, 0x1B);  // the menu is up by then: Esc twice leaves it
    key_at(3.05, 0x1B);
    const isr_t bios = int_get_vector(0x08);
    EXPECT_EQ(run({"nointro", "auto"}), 0);
    const std::string loaded = MUSIC_LOADED + "..a..-----------------------\n";
    ASSERT_GE(printed.size(), loaded.size());
    EXPECT_EQ(printed.substr(printed.size() - loaded.size()), loaded) << printed;
    EXPECT_EQ(int_get_vector(0x08), bios);
    EXPECT_EQ(_esfm_base, 0x220u);
    EXPECT_FALSE(kbhit()) << "both presses went to the menu";
}

// Answering yes without a chip puts 0x388 into effect only for native mode, after loading;
// an error exit before that must not reach the chip at base 0, whose ports are the DMA
// controller's.
TEST_F(RunTest, AnErrorExitAfterAForcedPortNeverTouchesTheDmaController) {
    boot_with("card=0");
    link_data({"smalfont.bmp"});
    key_at(0.2, 'y');
    bus_record(machine_bus(), true);
    EXPECT_EQ(run({"auto"}), 0);
    bus_record(machine_bus(), false);
    const std::vector<bus_access_t> rec = bus_take_record(machine_bus());
    EXPECT_NE(printed.find("can't load font smalfont.bmp!\n"), std::string::npos) << printed;
    ASSERT_FALSE(rec.empty());
    for (const bus_access_t& a : rec) ASSERT_GT(a.port, 0x0F) << "port " << a.port;
    EXPECT_EQ(_esfm_base, 0u);
}

}  // namespace
