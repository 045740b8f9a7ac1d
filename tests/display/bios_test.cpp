// The video BIOS through INT 10h on the machine, as the program calls it: mode sets and
// the BIOS data area, the cursor, scrolling, the teletype, blink control, and the console
// path that puts a program's output on the text screen.
#include "devices/textscreen.h"
#include "display_util.h"

namespace {

using BiosTest = DisplayTest;

// Text of row `row` of the screen, `n` characters.
std::string row_text(int row, int n = 80) {
    std::string s;
    for (int c = 0; c < n; ++c) s += char(textscreen_cell(&machine_board()->display.bios, row, c) & 0xFF);
    return s;
}
uint8_t attribute(int row, int col) { return uint8_t(textscreen_cell(&machine_board()->display.bios, row, col) >> 8); }

TEST_F(BiosTest, ModeSetsKeepTheDataAreaTrue) {
    struct { uint8_t mode; uint8_t columns, char_height; uint32_t window_check; } cases[] = {
        {0x13, 40, 8, 0xA0000},
        {0x03, 80, 16, 0xB8000},
    };
    for (const auto& c : cases) {
        std::memset(at(c.window_check, 16), 0x5A, 16);
        int10(c.mode);
        EXPECT_EQ(*at(0x449), c.mode);
        EXPECT_EQ(word(0x44A), c.columns);
        EXPECT_EQ(*at(0x484), 24);
        EXPECT_EQ(word(0x485), c.char_height);
        EXPECT_EQ(word(0x463), 0x3D4);
        if (c.mode == 0x13) EXPECT_EQ(*at(0xA0000), 0x00) << "graphics memory cleared";
        else EXPECT_EQ(word(0xB8000), 0x0720) << "blank grey cells";
        _dpmi_rmregs r = int10(0x0F00);
        EXPECT_EQ(r.eax & 0xFF, c.mode);
        EXPECT_EQ((r.eax >> 8) & 0xFF, c.columns);
    }
    // Bit 7 keeps the memory.
    *at(0xB8000) = 'Q';
    int10(0x0083);
    EXPECT_EQ(*at(0xB8000), 'Q');
    int10(0x0042);  // a mode this BIOS does not have changes nothing
    EXPECT_EQ(*at(0x449), 0x03);
}

TEST_F(BiosTest, CursorPositionAndShape) {
    int10(0x0200, 0, 0, 0x0C21);  // row 12, column 33
    _dpmi_rmregs r = int10(0x0300);
    EXPECT_EQ(r.edx & 0xFFFF, 0x0C21u);
    EXPECT_EQ(r.ecx & 0xFFFF, 0x0607u);
    const uint32_t expect = 12 * 80 + 33;
    vga_t& v = vga();
    EXPECT_EQ(uint32_t(v.crtc[0x0E]) << 8 | v.crtc[0x0F], expect);
    int10(0x0100, 0, 0x2000);  // hidden
    EXPECT_TRUE(v.crtc[0x0A] & 0x20);
    int10(0x0100, 0, 0x0007);  // a full block of the 8-line cursor, on the 16-line font
    EXPECT_EQ(v.crtc[0x0A], 0x00);
    EXPECT_EQ(v.crtc[0x0B], 0x0E);
    EXPECT_EQ(int10(0x0300).ecx & 0xFFFF, 0x0007u);
}

TEST_F(BiosTest, ScrollUpAndDown) {
    for (int row = 0; row < 25; ++row) {
        int10(0x0200, 0, 0, uint32_t(row) << 8);
        int10(0x0E00 | uint32_t('a' + row));
    }
    int10(0x0602, 0x1F00, 0x0100, 0x0A4F);  // rows 1-10 up by 2, blank blue
    EXPECT_EQ(row_text(0, 1), "a");
    EXPECT_EQ(row_text(1, 1), "d");
    EXPECT_EQ(row_text(8, 1), "k");
    EXPECT_EQ(row_text(9, 1), " ");
    EXPECT_EQ(attribute(10, 79), 0x1F);
    EXPECT_EQ(row_text(11, 1), "l");
    int10(0x0701, 0x0700, 0x0000, 0x184F);  // the whole screen down by one
    EXPECT_EQ(row_text(0, 1), " ");
    EXPECT_EQ(row_text(1, 1), "a");
    int10(0x0600, 0x7000, 0x0000, 0x184F);  // AL=0 clears
    EXPECT_EQ(row_text(12), std::string(80, ' '));
    EXPECT_EQ(attribute(24, 0), 0x70);
}

TEST_F(BiosTest, TeletypeControlsWrapAndScroll) {
    auto tty = [](const std::string& s) {
        for (char c : s) int10(0x0E00 | uint8_t(c), 0x0007);
    };
    int10(0x0600, 0x0700, 0, 0x184F);
    int10(0x0200);
    tty("AB\r\nCD\bE\aF");
    EXPECT_EQ(row_text(0, 3), "AB ");
    EXPECT_EQ(row_text(1, 3), "CEF");
    // The 80th character wraps the cursor to the next line.
    int10(0x0200, 0, 0, 0x054F);
    tty("xy");
    EXPECT_EQ(row_text(5, 80).back(), 'x');
    EXPECT_EQ(row_text(6, 1), "y");
    // A line feed on the last row scrolls; the new row takes the cursor cell's attribute.
    int10(0x0200, 0, 0, 0x1800);
    int10(0x0900 | 'Z', 0x0030, 1);  // character and attribute at the cursor
    tty("\n");
    EXPECT_EQ(row_text(23, 1), "Z");
    EXPECT_EQ(row_text(24, 1), " ");
    EXPECT_EQ(attribute(24, 0), 0x30);
    EXPECT_EQ(row_text(0, 3), "CEF") << "row 0 scrolled away";
    _dpmi_rmregs r = int10(0x0300);
    EXPECT_EQ(r.edx & 0xFFFF, 0x1800u);
}

TEST_F(BiosTest, ConsolePathWritesAtTheCursor) {
    int10(0x0600, 0x0700, 0, 0x184F);
    int10(0x0200, 0, 0, 0x0304);
    display_console_write(&display(), "Velmora\r\n> ", 11);
    EXPECT_EQ(row_text(3, 11), "    Velmora");
    EXPECT_EQ(row_text(4, 2), "> ");
    _dpmi_rmregs r = int10(0x0300);
    EXPECT_EQ(r.edx & 0xFFFF, 0x0402u);
}

TEST_F(BiosTest, BlinkControl) {
    int10(0x1003, 0x0000);
    EXPECT_FALSE(vga().ac[0x10] & 0x08);
    EXPECT_EQ(vga().ac_index & 0x20, 0x20) << "the palette is back with the display";
    int10(0x1003, 0x0001);
    EXPECT_TRUE(vga().ac[0x10] & 0x08);
}

TEST_F(BiosTest, DacThroughTheBios) {
    int10(0x1010, 0x0040, 0x1122, 0x3300);  // entry 0x40: red 0x33, green 0x11, blue 0x22
    _dpmi_rmregs r = int10(0x1015, 0x0040);
    EXPECT_EQ((r.edx >> 8) & 0xFF, 0x33u);
    EXPECT_EQ((r.ecx >> 8) & 0xFF, 0x11u);
    EXPECT_EQ(r.ecx & 0xFF, 0x22u);
}

TEST_F(BiosTest, Mode13hTeletypeDrawsTheCharacter) {
    int10(0x0013);
    int10(0x0E00 | 'H', 0x000E);
    // Some pixel of the first cell is lit in colour 14, none of the second.
    int lit = 0, next = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            lit += *at(0xA0000 + y * 320 + x) == 14;
            next += *at(0xA0000 + y * 320 + 8 + x) != 0;
        }
    EXPECT_GT(lit, 8);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(int10(0x0300).edx & 0xFFFF, 0x0001u);
    int10(0x0200);
    EXPECT_EQ(int10(0x0800).eax & 0xFF, uint32_t('H')) << "the BIOS reads the character back";
}

}  // namespace
