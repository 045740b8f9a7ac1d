// The setup dialog on the virtual PC: driven by keys from the keyboard, read back from the
// colour text screen (characters, attributes, the BIOS cursor). The program's request on a
// VGA-only machine and in truecolour, the cursor's moves between items, the custom refresh
// rate, the dialog placed below the printed text or scrolled up when it does not fit, a
// resolution list longer than the screen, the keys that end the dialog, the scripted
// selection's keys, and the golden screen of the program's request on the default PC.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "devices/textscreen.h"
#include "devices/vga/font.h"
#include "frontends/headless/png.h"
#include "pixmora/convert.h"
#include "pixmora/dpmi.h"
#include "setup_fixture.h"

using namespace __pxm_setup;
using __pxm_mode::setupmodes;

namespace {

constexpr int ENTER = 13, ESC = 27;
const char SEP[] = "\xB3";
const char MARK[] = "\x1A";

class ScreenTest : public SetupTest {
protected:
    display_t& display() { return machine_board()->display; }

    // Starts the library quietly (its banner goes to the terminal, not to the screen).
    void init_quietly(uint32_t flags) {
        testing::internal::CaptureStdout();
        init(flags);
        testing::internal::GetCapturedStdout();
    }
    // Text mode 3 set again: a blank screen, the cursor at the top left.
    static void clear_screen() {
        _dpmi_rmregs r = {};
        r.eax = 0x0003;
        dpmi_rminterrupt(0x10, &r);
    }
    std::pair<uint32_t, uint32_t> cursor() {
        uint8_t r, c;
        textscreen_cursor(&display().bios, 0, &r, &c);
        return {c, r};
    }
    // The dialog for a request on the current candidates, its printed head kept off the
    // screen.
    static int32_t dialog(uint32_t bpp, int32_t best, uint32_t& rate, std::initializer_list<int> codes) {
        keys(codes);
        testing::internal::CaptureStdout();
        const int32_t result = pxm_setup(320, 200, bpp, best, rate);
        testing::internal::GetCapturedStdout();
        return result;
    }
    // An 80-column row with texts at their columns.
    static std::string line(std::initializer_list<std::pair<uint32_t, const char*>> parts) {
        std::string s(80, ' ');
        for (const auto& p : parts) s.replace(p.first, std::strlen(p.second), p.second);
        return s;
    }
    struct run_t {
        uint32_t x, y;
        std::string text;
        int runs;
    };
    // The cells in the cursor's attribute: where the first run begins, its text, and how
    // many runs there are.
    static run_t highlight() {
        run_t h = {0, 0, "", 0};
        for (uint32_t r = 0; r < 25; ++r) {
            bool in = false;
            for (uint32_t c = 0; c < 80; ++c) {
                const bool lit = attr(c, r) == ATTR_CURSOR;
                if (lit && !in) {
                    if (++h.runs == 1) h.x = c, h.y = r;
                }
                if (lit && h.runs == 1) h.text += row(r)[c];
                in = lit;
            }
        }
        return h;
    }
};

// ---- the program's request -------------------------------------------------------------

TEST_F(ScreenTest, ProgramRequestOnVgaOnly) {
    boot_with("vbe=none");
    int32_t index;
    {
        console_output_t console;
        std::printf("Velmora - an ESFM music disk - Dravinel - 2o24\n-----------------------------------\n"
                    "ESFM detected at base 0x220\n");
        init(PXM_FLAG_MANUAL);
        keys({ENTER});
        index = pxm_addmode(320, 200, 8, 60, 0x41000400);
    }
    EXPECT_EQ(row(4), line({{0, " ------------------------------------"}}));
    EXPECT_EQ(row(5), line({{0, " requested mode: 320x200 8bpp 60 hz"}}));
    EXPECT_EQ(row(6), line({{0, "  gfx card info: VGA"}}));
    EXPECT_EQ(row(7), line({}));
    // The dialog from the line below the cursor on: two resolutions, depth 8 alone, 60 Hz
    // chosen and no custom rate, widepal without "on".
    const std::string want[] = {
        line({{3, " resolution"}, {28, "bpp"}, {37, SEP}, {41, "vsync"}, {49, "buffer"}, {59, "rate"},
              {70, "memmodel"}}),
        line({{1, MARK}, {3, " 320x200 VGA"}, {26, MARK}, {28, "8"}, {37, SEP}, {39, MARK}, {41, "on"}, {47, MARK},
              {49, "single"}, {59, "default"}, {68, MARK}, {70, "linear"}}),
        line({{3, " 320x240 VGA letterbox"}, {37, SEP}, {41, "off"}, {49, "double"}, {57, MARK}, {59, "60 hz"},
              {70, "planar"}}),
        line({{37, SEP}}),
        line({{37, SEP}, {41, "mmxblt"}, {49, "widepal"}}),
        line({{37, SEP}, {39, MARK}, {41, "on"}, {47, MARK}, {49, "off"}}),
        line({{37, SEP}, {41, "off"}}),
        line({}),
        line({}),
        line({{2, "return: start, esc: quit, \x18/\x19: select value, \x1B/\x1A: select parm, space: choose"}}),
    };
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(row(8 + i), want[i]) << "dialog line " << i;
    for (uint32_t r = 18; r < 25; ++r) EXPECT_EQ(row(r), line({})) << r;
    EXPECT_EQ(cursor(), std::make_pair(0u, 18u));

    // Attributes: names, markers, the cursor's value, plain values and the separator.
    EXPECT_EQ(attr(4, 8), ATTR_NAME);
    EXPECT_EQ(attr(70, 8), ATTR_NAME);
    EXPECT_EQ(attr(1, 9), ATTR_MARKER);
    EXPECT_EQ(attr(57, 10), ATTR_MARKER);
    const run_t h = highlight();
    EXPECT_EQ(h.runs, 1);
    EXPECT_EQ(h.x, 3u);
    EXPECT_EQ(h.y, 9u);
    EXPECT_EQ(h.text, " 320x200 VGA");
    EXPECT_EQ(attr(59, 10), ATTR_NORMAL);
    EXPECT_EQ(attr(37, 11), ATTR_NORMAL);
    // Bit 7 of the attribute is a bright background, not blinking.
    EXPECT_EQ(display().vga.ac[0x10] & 0x08, 0);

    // Enter took the defaults: mode 13h with one page at 60 Hz.
    ASSERT_EQ(index, 0);
    const pxm_mode* m = pxm_getmodestruct(index);
    EXPECT_FALSE(m->vesa());
    EXPECT_EQ(m->flags & PXM_MODE_PLANAR, 0u);
    EXPECT_EQ(m->pages, 1u);
    EXPECT_EQ(m->rate, 60u);
}

// A truecolour request on VGA: fake 18-bit colour, fake 12-bit colour and grey.
TEST_F(ScreenTest, TruecolourRequestChoosesFake18) {
    boot_with("vbe=none");
    init_quietly(PXM_FLAG_MANUAL);
    keys({RIGHT, ' ', ENTER});
    testing::internal::CaptureStdout();
    const int32_t index = pxm_addmode(320, 200, 32, 60, 0x41000400);
    testing::internal::GetCapturedStdout();
    // The dialog began on the line below the cursor, line 1.
    EXPECT_EQ(text(26, 2, 9), "\x1A 18 fake");
    EXPECT_EQ(text(26, 3, 9), "  12 fake");
    EXPECT_EQ(text(26, 4, 9), "  8  gray");
    EXPECT_EQ(text(26, 5, 9), "         ");
    const run_t h = highlight();
    EXPECT_EQ(h.text, "18 fake");
    EXPECT_EQ(h.y, 2u);
    ASSERT_GE(index, 0);
    const pxm_mode* m = pxm_getmodestruct(index);
    EXPECT_EQ(m->convflags & PXM_CONV_METHOD, PXM_CONV_FAKE18);
    EXPECT_EQ(m->ymul, 3u);
    EXPECT_EQ(m->pages, 1u);
    EXPECT_NE(m->flags & PXM_MODE_PLANAR, 0u);
    EXPECT_EQ(m->bpp, 32u);
    EXPECT_EQ(pxm_setmode(index), 0);
}

// ---- moving the cursor ---------------------------------------------------------------

// Six resolutions for a truecolour request on a VBE card (the automatic choice is the VGA
// 320x200, so the VBE entry of that size is preselected):
//   0 VGA 320x200 (18, 12, 8)  1 VGA 320x240  2 320x200 (16, 8)  3 320x240  4 640x400 (8)
//   5 640x480
void six_resolutions() {
    SetupTest::vga_candidates();
    const uint32_t D = PXM_MODE_DOUBLED;
    for (const pxm_mode& m :
         {SetupTest::vbe_mode(320, 200, 8, 0, 0x130), SetupTest::vbe_mode(320, 200, 16, 0, 0x10E),
          SetupTest::vbe_mode(320, 240, 8, 0, 0x131), SetupTest::vbe_mode(640, 400, 8, D, 0x100),
          SetupTest::vbe_mode(640, 480, 8, D, 0x101), SetupTest::vbe_mode(640, 480, 16, D, 0x111)})
        setupmodes.push_back(m);
    SetupTest::sort_candidates();
}

TEST_F(ScreenTest, CursorMovesBetweenItems) {
    struct {
        const char* name;
        std::vector<int> keys;
        uint32_t x, line;  // the highlighted label: its column and its line below the dialog's first
        const char* text;
    } cases[] = {
        {"start on the preselected resolution", {}, 3, 3, " 320x200"},
        {"left from item 0 to dither, the last visible, row clamped", {LEFT}, 49, 6, "off"},
        {"right from the last visible item to item 0, row carried", {LEFT, RIGHT}, 3, 2, " 320x240 VGA letterbox"},
        {"neither dither nor widepal: left to mmxblt", {UP, UP, ' ', LEFT}, 41, 5, "on"},
        {"widepal shown for 8 bits", {DOWN, DOWN, ' ', LEFT}, 49, 6, "off"},
        {"row 5 clamped on bpp", {DOWN, DOWN, DOWN, RIGHT}, 28, 2, "8  gray"},
        {"row 5 to vsync's last value", {DOWN, DOWN, DOWN, RIGHT, RIGHT}, 41, 2, "off"},
        {"down stops at the last resolution", {DOWN, DOWN, DOWN, DOWN, DOWN}, 3, 6, " 640x480 doubled"},
        {"up stops at the first", {UP, UP, UP, UP}, 3, 1, " 320x200 VGA"},
        {"letter keys", {'a', 'A', 'q', 'p', 'P', 'o'}, 28, 2, "8  gray"},
        {"right around every visible item", {RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT}, 3, 2,
         " 320x240 VGA letterbox"},
        {"T and X without a script, other keys: nothing", {'t', 'X', 'z', '1', 0x3B00}, 3, 3, " 320x200"},
    };
    init_quietly(0);
    six_resolutions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_screen();
        for (int k : c.keys) keys({k});
        uint32_t rate = 0;
        EXPECT_EQ(dialog(32, 1, rate, {ESC}), -3);
        EXPECT_EQ(start_y, 1u);
        const run_t h = highlight();
        EXPECT_EQ(h.runs, 1);
        EXPECT_EQ(h.x, c.x);
        EXPECT_EQ(h.y, start_y + c.line);
        EXPECT_EQ(h.text, c.text);
    }
}

// Space chooses the cursor's value: the marker moves, and a new resolution brings its own
// depths and options.
TEST_F(ScreenTest, SpaceChooses) {
    init_quietly(0);
    six_resolutions();
    uint32_t rate = 60;
    EXPECT_EQ(dialog(32, 1, rate, {UP, UP, ' ', RIGHT, DOWN, ' ', ESC}), -3);
    EXPECT_EQ(text(1, 2, 14), "\x1A  320x200 VGA");
    EXPECT_EQ(text(1, 4, 3), "   ");
    EXPECT_EQ(text(26, 2, 9), "  18 fake");
    EXPECT_EQ(text(26, 3, 9), "\x1A 12 fake");
    EXPECT_EQ(text(26, 4, 9), "  8  gray");
    EXPECT_EQ(text(57, 3, 7), "\x1A 60 hz");
    EXPECT_EQ(text(57, 4, 8), "        ");  // VGA: no custom rate
}

// ---- the custom refresh rate ---------------------------------------------------------

TEST_F(ScreenTest, CustomRateField) {
    struct {
        uint32_t rate_in;
        std::vector<int> typed;
        uint32_t rate_out;
        const char* label;
    } cases[] = {
        {60, {'7', '5', ENTER}, 75, "75 hz"},
        {60, {'1', '2', '3', '4', ENTER}, 123, "123 hz"},  // a fourth digit is ignored
        {60, {ESC}, 60, "60 hz"},
        {60, {' '}, 60, "60 hz"},
        {60, {ENTER}, 60, "60 hz"},  // nothing typed
        {0, {ESC}, 0, "custom"},
        {0, {'0', '9', '0', ENTER}, 90, "90 hz"},
        {85, {}, 85, "85 hz"},  // the requested rate is the custom one from the start
    };
    init_quietly(0);  // the default PC: VBE 3.0
    setupmodes = {vbe_mode(640, 400, 8, PXM_MODE_DOUBLED, 0x100)};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate_in) + " " + testing::PrintToString(c.typed));
        clear_screen();
        std::strcpy(rate_custr, "custom");
        uint32_t rate = c.rate_in;
        // To the rate column, down to its custom line, Space opens the field.
        keys({RIGHT, RIGHT, RIGHT, RIGHT, DOWN});
        if (c.rate_in != 85) keys({' '});
        for (int k : c.typed) keys({k});
        EXPECT_EQ(dialog(8, 0, rate, {ENTER}), 0);
        EXPECT_EQ(rate, c.rate_out);
        EXPECT_EQ(text(57, start_y + 2, 2 + uint32_t(std::strlen(c.label))), std::string(MARK) + " " + c.label);
        EXPECT_EQ(attr(59, start_y + 2), ATTR_CURSOR);
        EXPECT_EQ(text(57, start_y + 3, 9), "         ");
        EXPECT_EQ(cursor(), std::make_pair(0u, start_y + ui_height));
    }
}

// The rate typed on the screen reaches the registered mode, with timings for it.
TEST_F(ScreenTest, TypedRateReachesTheRegisteredMode) {
    init_quietly(PXM_FLAG_MANUAL);
    // 640x400 (the third resolution), then its custom rate.
    keys({DOWN, DOWN, ' ', RIGHT, RIGHT, RIGHT, RIGHT, DOWN, ' ', '7', '5', ENTER, ENTER});
    testing::internal::CaptureStdout();
    const int32_t index = pxm_addmode(320, 200, 8, 60, 0x41000400);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(index, 0);
    const pxm_mode* m = pxm_getmodestruct(index);
    EXPECT_TRUE(m->vesa());
    EXPECT_EQ(m->modeinfo.XResolution, 640);
    EXPECT_EQ(m->modeinfo.YResolution, 400);
    EXPECT_EQ(m->rate, 75u);
    EXPECT_NE(m->flags & PXM_MODE_CUSTOMCRTC, 0u);
    EXPECT_NEAR(m->crtc.RefreshRate, 7500, 100);  // 0.01 Hz, as near as the pixel clock steps come
}

// ---- where the dialog goes -----------------------------------------------------------

TEST_F(ScreenTest, DialogBelowThePrintedTextOrScrolledUp) {
    struct {
        uint32_t printed;     // lines printed before the request's three
        uint32_t start_y;
        uint32_t first_text;  // the printed line now on the top row
    } cases[] = {
        {2, 6, 0},     // fits below
        {10, 14, 0},   // ends just above the last row
        {11, 14, 1},   // one line short: scrolled by one
        {21, 14, 11},  // the cursor on the last row: scrolled by eleven
        {15, 14, 5},   // the cursor inside the dialog's lines after the scroll
    };
    boot_with("vbe=none");
    init_quietly(0);
    vga_candidates();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.printed) + " lines printed");
        clear_screen();
        uint32_t rate = 60;
        {
            console_output_t console;
            for (uint32_t i = 0; i < c.printed; ++i) std::printf("text %u\n", i);
            keys({ESC});
            EXPECT_EQ(pxm_setup(320, 200, 8, 1, rate), -3);
        }
        EXPECT_EQ(start_y, c.start_y);
        const std::string top = "text " + std::to_string(c.first_text);
        EXPECT_EQ(row(0), line({{0, top.c_str()}}));
        // The request's head, a blank line, then the dialog, whose help line is its last.
        EXPECT_EQ(text(0, c.start_y - 4, 6), " -----");
        EXPECT_EQ(row(c.start_y - 1), line({}));
        EXPECT_EQ(text(4, c.start_y, 10), "resolution");
        EXPECT_EQ(text(2, c.start_y + 9, 7), "return:");
        EXPECT_EQ(cursor(), std::make_pair(0u, c.start_y + 10));
        for (uint32_t r = c.start_y + 10; r < 25; ++r) EXPECT_EQ(row(r), line({})) << r;
        // What the program prints next comes below the dialog.
        {
            console_output_t console;
            std::printf("next");
        }
        EXPECT_EQ(text(0, c.start_y + 10, 4), "next");
        EXPECT_EQ(text(2, c.start_y + 9, 7), "return:");
    }
}

// The last row comes from the BIOS data area; a value that leaves no room for the dialog
// or lies outside the text window is taken as the 25-line screen's. The cursor is on
// row 18.
TEST_F(ScreenTest, LastRowFromTheBios) {
    struct {
        uint8_t last_row;
        uint32_t start_y;
    } cases[] = {{24, 14}, {30, 19}, {0, 14}, {9, 14}, {10, 0}, {203, 19}, {204, 14}, {255, 14}};
    boot_with("vbe=none");
    init_quietly(0);
    vga_candidates();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.last_row));
        clear_screen();
        _dpmi_rmregs r = {};
        r.eax = 0x0200;
        r.edx = 18 << 8;
        dpmi_rminterrupt(0x10, &r);
        *static_cast<uint8_t*>(mem_linear(0x484, 1)) = c.last_row;
        uint32_t rate = 60;
        EXPECT_EQ(dialog(8, 1, rate, {ESC}), -3);
        EXPECT_EQ(start_y, c.start_y);
        EXPECT_EQ(cursor(), std::make_pair(0u, c.start_y + 10));
    }
}

// Thirty resolutions do not fit: the dialog takes the whole screen above the last row,
// and the list scrolls with the cursor, arrows at its left edge telling what is hidden.
TEST_F(ScreenTest, ResolutionListLongerThanTheScreen) {
    init_quietly(0);
    for (uint32_t k = 0; k < 30; ++k)
        setupmodes.push_back(vbe_mode(640, 402 + 2 * k, 8, PXM_MODE_DOUBLED, 0x100 + k));
    uint32_t rate = 0;
    std::vector<int> down(25, DOWN);
    for (int k : down) keys({k});
    EXPECT_EQ(dialog(8, 0, rate, {ESC}), -3);
    EXPECT_EQ(start_y, 0u);
    EXPECT_EQ(ui_height, 24u);
    EXPECT_EQ(text(2, 23, 7), "return:");
    EXPECT_EQ(row(24), line({}));
    EXPECT_EQ(cursor(), std::make_pair(0u, 24u));
    // Entries 6 to 25 on lines 1 to 20, the cursor's on the last of them.
    EXPECT_EQ(text(3, 1, 16), " 640x414 doubled");
    EXPECT_EQ(text(3, 20, 16), " 640x452 doubled");
    const run_t h = highlight();
    EXPECT_EQ(h.y, 20u);
    EXPECT_EQ(h.text, " 640x452 doubled");
    EXPECT_EQ(text(0, 1, 1), "\x18");
    EXPECT_EQ(text(0, 20, 1), "\x19");
    EXPECT_EQ(text(0, 2, 1), " ");
    EXPECT_EQ(row(21).substr(0, 36), std::string(36, ' '));
    // The separator runs beside the whole list.
    for (uint32_t r = 0; r <= 20; ++r) EXPECT_EQ(text(37, r, 1), SEP) << r;
    EXPECT_EQ(text(37, 21, 1), " ");

    // Back up: the list follows, the first entry's marker shows again at the top.
    clear_screen();
    std::vector<int> up(25, UP);
    for (int k : up) keys({k});
    keys({DOWN, DOWN});
    EXPECT_EQ(dialog(8, 0, rate, {ESC}), -3);
    EXPECT_EQ(text(1, 1, 18), "\x1A  640x402 doubled");
    EXPECT_EQ(highlight().y, 3u);
    EXPECT_EQ(text(0, 1, 1), " ");
    EXPECT_EQ(text(0, 20, 1), "\x19");
}

// ---- keys that end the dialog ---------------------------------------------------------

TEST_F(ScreenTest, EscAndAt) {
    boot_with("vbe=none");
    init_quietly(PXM_FLAG_MANUAL);
    keys({DOWN, ESC});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pxm_addmode(320, 200, 8, 60, 0x41000400), -21);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "user break\n");
    // "@" takes the automatic choice: the planar 320x200 with its four pages.
    keys({DOWN, RIGHT, '@'});
    const int32_t index = pxm_addmode(320, 200, 8, 60, 0x41000400);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(index, 0);
    const pxm_mode* m = pxm_getmodestruct(index);
    EXPECT_NE(m->flags & PXM_MODE_PLANAR, 0u);
    EXPECT_EQ(m->modeinfo.YResolution, 200);
    EXPECT_EQ(m->pages, 4u);
}

TEST_F(ScreenTest, ScriptedSelectionKeys) {
    boot_with("vbe=none");
    init_quietly(0);
    vga_candidates();
    const pxm_setup_autotest_data_t data = {{320, 200, RES_VGA, 0}, 8, 0, 1, 1, MEM_PLANAR, 1, 0, 0};
    pxm_setup_set_autotest_data(&data);
    uint32_t rate = 60;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialog(8, 0, rate, {'T', ' '}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\nautotest asserted: 320x200 8bpp VGA\n"),
              std::string::npos);
    EXPECT_FALSE(keys_left());
    EXPECT_EQ(setupmodes[1].flags, PXM_MODE_PLANAR | PXM_MODE_NOVSYNC | PXM_MODE_MMX);

    keys({'x'});
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            pxm_setup(320, 200, 8, 0, rate);
        },
        testing::ExitedWithCode(1), "autotest panic!!!!!\n\n");
}

// ---- the golden screen ---------------------------------------------------------------

// The cells as text: the 25 lines in code page 437 shown as UTF-8, then the 25 lines of
// attributes, two hex digits a cell.
std::string screen_text(const vga_frame_t& f) {
    std::string s = textscreen_lines(f.cells, f.columns, f.rows);
    char hex[3];
    for (uint32_t r = 0; r < f.rows; ++r) {
        for (uint32_t c = 0; c < f.columns; ++c) {
            std::snprintf(hex, sizeof hex, "%02X", f.cells[r * f.columns + c] >> 8);
            s += hex;
        }
        s += '\n';
    }
    return s;
}

// The program's request on the default PC, below the lines the program prints before it.
TEST_F(ScreenTest, ProgramRequestGoldenScreen) {
    {
        console_output_t console;
        std::printf("Velmora - an ESFM music disk - Dravinel - 2o24\n-----------------------------------\n"
                    "ESFM detected at base 0x220\n");
        init(PXM_FLAG_MANUAL);
        keys({ENTER});
        ASSERT_GE(pxm_addmode(320, 200, 8, 60, 0x41000400), 0);
    }
    const vga_frame_t& f = display_snapshot(&display());
    ASSERT_TRUE(f.text);
    ASSERT_EQ(f.columns, 80u);
    ASSERT_EQ(f.rows, 25u);
    std::string error;
    EXPECT_TRUE(png_write_rgb(std::string(VELMORA_BIN_DIR) + "/setup_screen.png", f.pixels.data(), f.width,
                              f.height, &error))
        << error;
    const std::string actual = screen_text(f);
    const std::string golden = std::string(VELMORA_TEST_DIR) + "/pixmora/golden/setup_screen.txt";
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() != actual) {
        const std::string out = std::string(VELMORA_BIN_DIR) + "/setup_screen_actual.txt";
        std::ofstream(out, std::ios::binary) << actual;
        ADD_FAILURE() << "the screen differs from " << golden << "; this run's screen is " << out;
    }
}

}  // namespace
