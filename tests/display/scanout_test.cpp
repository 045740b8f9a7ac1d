// What the CRT controller scans out: mode 13h, the unchained 320x200 and 320x240 modes
// with a moved start address, text mode with its font, attributes, cursor and blink, and
// the VESA modes' pixels.
#include "display_util.h"

namespace {

// A DAC where entry i is (i & 63, (i >> 2) & 63, 63 - (i & 63)).
void ramp_palette(card_t& card) {
    card.out(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        card.out(0x3C9, uint8_t(i & 63));
        card.out(0x3C9, uint8_t((i >> 2) & 63));
        card.out(0x3C9, uint8_t(63 - (i & 63)));
    }
}

uint8_t pattern(uint32_t x, uint32_t y) { return uint8_t(x * 3 + y * 7); }

// Every pixel (x, y) of a 320-wide picture shows as scan lines 2y and 2y + 1.
void expect_doubled_picture(const card_t& card, const vga_frame_t& f, uint32_t rows,
                            uint8_t (*pixel)(uint32_t, uint32_t)) {
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, rows * 2);
    int wrong = 0;
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            wrong += f.pixels[y * 320 + x] != dac_colour(*card.vga, pixel(x, y / 2));
    EXPECT_EQ(wrong, 0);
}

TEST(Scanout, Mode13h) {
    card_t card;
    videobios_set_mode(&card.bios, 0x13, true);
    ramp_palette(card);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) card.window()[y * 320 + x] = pattern(x, y);
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    EXPECT_FALSE(f.text);
    expect_doubled_picture(card, f, 200, pattern);
    save_frame(f, "display-mode13h.png");
}

// Pixel x of a line is in plane x & 3 at x / 4; pages of 80 x rows bytes follow each other.
void store_unchained_page(card_t& card, uint32_t page_bytes, uint32_t page, uint32_t rows,
                          uint8_t (*pixel)(uint32_t, uint32_t)) {
    for (uint8_t p = 0; p < 4; ++p) {
        card.seq(0x02, uint8_t(1 << p));
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = p; x < 320; x += 4) card.window()[page * page_bytes + y * 80 + x / 4] = pixel(x, y);
    }
}

uint8_t other(uint32_t x, uint32_t y) { return uint8_t(255 - x + y); }

TEST(Scanout, Unchained320x200WithStartAddress) {
    card_t card;
    card.unchained();
    ramp_palette(card);
    store_unchained_page(card, 16000, 0, 200, other);
    store_unchained_page(card, 16000, 1, 200, pattern);
    card.crtc(0x0C, 16000 >> 8);
    card.crtc(0x0D, 16000 & 0xFF);
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    expect_doubled_picture(card, f, 200, pattern);
    card.crtc(0x0C, 0);
    card.crtc(0x0D, 0);
    vga_scanout(card.vga.get(), &f);
    expect_doubled_picture(card, f, 200, other);
}

TEST(Scanout, Unchained320x240) {
    card_t card;
    card.unchained();
    ramp_palette(card);
    card.crtc(0x11, card.crtc_read(0x11) & 0x7F);
    card.out(0x3C2, card.in(0x3CC) | 0xC0);
    for (auto [i, v] : {std::pair<uint8_t, uint8_t>{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C},
                        {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x04}})
        card.crtc(i, v);
    store_unchained_page(card, 19200, 2, 240, pattern);  // the third page
    card.crtc(0x0C, (2 * 19200) >> 8);
    card.crtc(0x0D, (2 * 19200) & 0xFF);
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    expect_doubled_picture(card, f, 240, pattern);
    EXPECT_NEAR(vga_refresh_mhz(card.vga.get()), 25175000.0 / (800 * 525) * 1000, 1.0);
    save_frame(f, "display-unchained240.png");
}

// Mode 13h's memory seen unchained: every fourth pixel of a chained picture, stretched
// over the line (a mode set that forgets to clear looks wrong, as it should).
TEST(Scanout, ChainedPictureShownUnchained) {
    card_t card;
    videobios_set_mode(&card.bios, 0x13, true);
    for (uint32_t x = 0; x < 320; ++x) card.window()[x] = uint8_t(x);
    card.seq(0x04, 0x06);
    card.crtc(0x14, 0x00);
    card.crtc(0x17, 0xE3);
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    // Shown pixel x is byte x / 4 of plane x & 3, which holds chained pixel x / 4 + (x & 3)
    // when x / 4 is a multiple of 4 (chained pixel A went to plane A & 3 at A & ~3).
    for (uint32_t x = 0; x < 320; ++x) {
        if ((x / 4) % 4 == 0) {
            EXPECT_EQ(f.pixels[x], dac_colour(*card.vga, uint8_t(x / 4 + (x & 3)))) << x;
        }
    }
}

// Text mode: 720x400, characters from plane 2, colours through the attribute controller.
TEST(Scanout, TextModeCellsColoursCursorAndBlink) {
    consolefont_t font = pattern_font();
    card_t card(vbe_config_t{}, &font);
    uint8_t* text = card.window() + 0x18000;
    text[0] = 'A', text[1] = 0x1E;          // yellow on blue
    text[2] = 0xC4, text[3] = 0x07;         // a line character: its ninth column repeats
    text[4] = 'B', text[5] = 0x8F;          // blinking (or bright background)
    card.crtc(0x0A, 0x20);                  // no cursor in the way
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    ASSERT_EQ(f.width, 720u);
    ASSERT_EQ(f.height, 400u);
    ASSERT_TRUE(f.text);
    EXPECT_EQ(f.columns, 80u);
    EXPECT_EQ(f.rows, 25u);
    EXPECT_EQ(f.cells[0], 0x1E00 | 'A');
    const vga_t& v = *card.vga;
    auto colour = [&](uint8_t index) { return dac_colour(v, v.ac[index]); };
    for (int row = 0; row < 16; ++row) {
        uint8_t bits = font.glyphs[uint8_t('A')][row];
        for (int dot = 0; dot < 8; ++dot)
            EXPECT_EQ(f.pixels[row * 720 + dot], (bits >> (7 - dot)) & 1 ? colour(0x0E) : colour(0x01)) << row << "/" << dot;
        EXPECT_EQ(f.pixels[row * 720 + 8], colour(0x01)) << "ninth column: background";
        EXPECT_EQ(f.pixels[row * 720 + 9 + 8], (font.glyphs[0xC4][row] & 1) ? colour(0x07) : colour(0x00));
    }
    // Blink phase off (frames 16-31): the blinking character shows its background only.
    for (int i = 0; i < 16; ++i) vga_retrace_begun(card.vga.get());
    vga_scanout(card.vga.get(), &f);
    for (int dot = 0; dot < 9; ++dot) EXPECT_EQ(f.pixels[5 * 720 + 18 + dot], colour(0x00));
    // AX=1003h BL=0: bit 7 selects a bright background instead.
    _dpmi_rmregs r{};
    r.eax = 0x1003;
    r.ebx = 0x0000;
    card.int10(&r);
    vga_scanout(card.vga.get(), &f);
    uint8_t bits = font.glyphs[uint8_t('B')][5];
    for (int dot = 0; dot < 8; ++dot)
        EXPECT_EQ(f.pixels[5 * 720 + 18 + dot], (bits >> (7 - dot)) & 1 ? colour(0x0F) : colour(0x08)) << dot;
}

TEST(Scanout, TextCursorLinesAtItsCell) {
    consolefont_t blank{};
    card_t card(vbe_config_t{}, &blank);
    uint8_t* text = card.window() + 0x18000;
    for (int i = 0; i < 4000; i += 2) text[i] = 0, text[i + 1] = 0x07;
    _dpmi_rmregs r{};
    r.eax = 0x0200;
    r.edx = 0x0305;  // row 3, column 5
    card.int10(&r);
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    const uint32_t grey = dac_colour(*card.vga, card.vga->ac[7]);
    auto lit = [&](int row, int col, int line) {
        int n = 0;
        for (int dot = 0; dot < 9; ++dot) n += f.pixels[(row * 16 + line) * 720 + col * 9 + dot] == grey;
        return n;
    };
    for (int line = 0; line < 16; ++line) {
        bool cursor_line = line >= 13 && line <= 14;  // the BIOS's underline cursor, 0x0D-0x0E
        EXPECT_EQ(lit(3, 5, line), cursor_line ? 9 : 0) << line;
        EXPECT_EQ(lit(3, 6, line), 0) << line;
    }
}

// A direct-colour VESA mode: 5:6:5 pixels from the linear memory, each line of the 320x200
// mode shown twice.
TEST(Scanout, VesaDirectColourMode) {
    card_t card;
    _dpmi_rmregs r{};
    r.eax = 0x4F02;
    r.ebx = 0x410E;  // 320x200, 16 bits, linear
    card.int10(&r);
    ASSERT_EQ(r.eax & 0xFFFF, 0x004Fu);
    auto put = [&](uint32_t x, uint32_t y, uint16_t p) { std::memcpy(&card.vga->vram[(y * 320 + x) * 2], &p, 2); };
    put(0, 0, 0xF800);
    put(1, 0, 0x07E0);
    put(2, 0, 0x001F);
    put(319, 199, 0xFFFF);
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    ASSERT_EQ(f.width, 320u);
    ASSERT_EQ(f.height, 400u);
    EXPECT_EQ(f.pixels[0], 0xFF0000u);
    EXPECT_EQ(f.pixels[1], 0x00FF00u);
    EXPECT_EQ(f.pixels[2], 0x0000FFu);
    EXPECT_EQ(f.pixels[320], 0xFF0000u);
    EXPECT_EQ(f.pixels[399 * 320 + 319], 0xFFFFFFu);
    // The display start moves the picture by whole lines.
    r = _dpmi_rmregs{};
    r.eax = 0x4F07;
    r.edx = 199;
    card.int10(&r);
    vga_scanout(card.vga.get(), &f);
    EXPECT_EQ(f.pixels[319], 0xFFFFFFu);
}

}  // namespace
