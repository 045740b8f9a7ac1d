// What the CRT controller scans out: a line at a time, from the memory address counter, the
// row scan counter and the registers of the moment, through the attribute controller and
// the DAC to 32-bit pixels.
#include <algorithm>
#include <cstring>

#include "devices/vga/vga.h"

namespace {

// Repeats the top bits at the bottom so the full range is reached: 63 becomes 255 and 32 becomes
// 130.
uint32_t expand6(uint8_t c) { return uint32_t((c << 2) | (c >> 4)) & 0xFF; }
// Same idea for five bits: 31 becomes 255 and 16 becomes 132.
uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// Set up once per frame, except for row_ma and row_scan, which the frame loop advances and the
// line painters only read.
struct scan_t {
    const vga_t* v;
    uint32_t palette[256];  // DAC entries as pixels
    uint32_t chars;         // character clocks displayed per line
    uint32_t char_dots;
    unsigned count_shift;   // the address counter advances every 1, 2 or 4 character clocks
    uint32_t row_ma;        // address counter at the start of the row
    uint32_t row_scan;      // row scan counter
};

// Memory address counter -> plane offset: doubleword, word or byte addressing, then the
// CGA/Hercules row scan substitution when CRTC 0x17 asks for it.
uint32_t plane_address(const vga_t* v, uint32_t ma, uint32_t row_scan) {
    // In word addressing the bit chosen by CRTC 0x17 bit 5 returns as bit 0: with that bit clear,
    // counter 0x2000 gives 0x4001.
    const uint8_t* c = v->crtc;
    uint32_t a;
    if (c[0x14] & 0x40)
        a = ma << 2;
    else if (!(c[0x17] & 0x40))
        a = (ma << 1) | ((c[0x17] & 0x20) ? (ma >> 15) & 1 : (ma >> 13) & 1);
    else
        a = ma;
    // Row scan bit 0 replaces address bit 13, so odd scan lines of a row come from 0x2000 further
    // on; the next line does the same with row scan bit 1 and address bit 14.
    if (!(c[0x17] & 0x01)) a = (a & ~0x2000u) | (row_scan & 1) << 13;
    if (!(c[0x17] & 0x02)) a = (a & ~0x4000u) | (row_scan & 2) << 13;
    return a & 0xFFFF;
}

// An attribute controller colour index -> DAC index.
uint8_t attribute_colour(const vga_t* v, uint8_t index) {
    uint8_t c = v->ac[index & 0x0F] & 0x3F;
    // With mode bit 7 set, colour select supplies bits 4 and 5 as well as 6 and 7. Palette value
    // 0x05 with colour select 0x07 gives 0x35, then 0x75.
    if (v->ac[0x10] & 0x80) c = uint8_t((c & 0x0F) | (v->ac[0x14] & 0x03) << 4);
    return uint8_t(c | (v->ac[0x14] & 0x0C) << 4);
}

// Each character clock yields four pixels, one from each plane at the same address, and the
// attribute palette is not consulted.
void line_256(const scan_t& s, uint32_t* out) {
    const vga_t* v = s.v;
    for (uint32_t c = 0; c < s.chars; ++c, out += 4) {
        uint32_t a = plane_address(v, s.row_ma + (c >> s.count_shift), s.row_scan);
        out[0] = s.palette[v->planes[0][a] & v->pel_mask];
        out[1] = s.palette[v->planes[1][a] & v->pel_mask];
        out[2] = s.palette[v->planes[2][a] & v->pel_mask];
        out[3] = s.palette[v->planes[3][a] & v->pel_mask];
    }
}

void line_16(const scan_t& s, uint32_t* out) {
    const vga_t* v = s.v;
    for (uint32_t c = 0; c < s.chars; ++c) {
        uint32_t a = plane_address(v, s.row_ma + (c >> s.count_shift), s.row_scan);
        for (int bit = 7; bit >= 0; --bit) {
            uint8_t index = 0;
            // Plane 0 gives bit 0 of the index and plane 3 gives bit 3; bit 7 of each byte is the
            // leftmost pixel.
            for (unsigned p = 0; p < 4; ++p) index |= uint8_t(((v->planes[p][a] >> bit) & 1) << p);
            *out++ = s.palette[attribute_colour(v, index & v->ac[0x12]) & v->pel_mask];
        }
        // A plane byte has only eight dots, so in 9-dot timing the ninth shows colour index 0.
        for (uint32_t d = 8; d < s.char_dots; ++d) *out++ = s.palette[attribute_colour(v, 0) & v->pel_mask];
    }
}

uint32_t font_base(const vga_t* v, uint8_t attribute) {
    uint8_t s = v->seq[3];
    // Attribute bit 3 picks one of two font maps. The map's low two bits step by 16 KB and its
    // third bit adds 8 KB, so map 5 starts at 0x6000.
    uint32_t map = (attribute & 0x08) ? ((s >> 3) & 4) | ((s >> 2) & 3) : ((s >> 2) & 4) | (s & 3);
    return (map & 3) * 0x4000 + (map & 4) * 0x800;
}

void line_text(const scan_t& s, uint32_t* out) {
    const vga_t* v = s.v;
    const uint8_t* c = v->crtc;
    bool blink = v->ac[0x10] & 0x08;
    // Blinking text changes every 16 frames and the cursor every 8.
    bool blink_off = (v->frames >> 4) & 1;
    bool cursor_on = !(c[0x0A] & 0x20) && !((v->frames >> 3) & 1);
    uint32_t cursor_ma = uint32_t(c[0x0E]) << 8 | c[0x0F];
    // A start line greater than the end line matches no row, so the cursor is not shown.
    bool cursor_row = s.row_scan >= (c[0x0A] & 0x1Fu) && s.row_scan <= (c[0x0B] & 0x1Fu);
    bool underline_row = s.row_scan == (c[0x14] & 0x1Fu);
    for (uint32_t i = 0; i < s.chars; ++i) {
        uint32_t ma = s.row_ma + (i >> s.count_shift);
        uint32_t a = plane_address(v, ma, s.row_scan);
        uint8_t ch = v->planes[0][a], at = v->planes[1][a];
        // Glyphs lie 32 bytes apart whatever the character height: character 0x41 starts 0x820
        // into its map.
        uint32_t glyph = v->planes[2][(font_base(v, at) + ch * 32u + s.row_scan) & 0xFFFF];
        uint8_t fg = at & 0x0F, bg = at >> 4;
        if (blink) {
            // With blinking enabled, attribute bit 7 no longer belongs to the background, which
            // leaves eight background colours.
            bg &= 0x07;
            if ((at & 0x80) && blink_off) glyph = 0;
        }
        // The ninth dot repeats the eighth for the line-drawing characters.
        glyph <<= 1;
        if (s.char_dots == 9 && (v->ac[0x10] & 0x04) && ch >= 0xC0 && ch <= 0xDF) glyph |= (glyph >> 1) & 1;
        // Comes after the blink test, so the underline and the cursor stay visible on a blanked
        // character. Bit 8 is the leftmost dot, and 0x1FF lights the whole width.
        if ((underline_row && (at & 0x77) == 0x01) || (cursor_on && cursor_row && ma == cursor_ma)) glyph = 0x1FF;
        uint32_t fgc = s.palette[attribute_colour(v, fg) & v->pel_mask];
        uint32_t bgc = s.palette[attribute_colour(v, bg) & v->pel_mask];
        for (uint32_t d = 0; d < s.char_dots; ++d) *out++ = (glyph >> (8 - d)) & 1 ? fgc : bgc;
    }
}

uint32_t linear_pixel(const vga_t* v, const uint32_t* palette, size_t a) {
    const uint8_t* m = v->vram.data();
    size_t size = v->vram.size();
    // Each byte address wraps on its own, so a pixel may straddle the end of memory. The caller
    // has already ruled out empty memory.
    auto at = [&](size_t k) { return m[(a + k) % size]; };
    switch (v->ext.bpp) {
    case 8: return palette[at(0) & v->pel_mask];
    case 15: {
        uint32_t p = at(0) | uint32_t(at(1)) << 8;
        return rgb(expand5((p >> 10) & 31), expand5((p >> 5) & 31), expand5(p & 31));
    }
    case 16: {
        uint32_t p = at(0) | uint32_t(at(1)) << 8;
        return rgb(expand5((p >> 11) & 31), expand6((p >> 5) & 63), expand5(p & 31));
    }
    default: return rgb(at(2), at(1), at(0));
    }
}

void line_linear(const vga_t* v, const uint32_t* palette, uint32_t row_byte, uint32_t width, uint32_t* out) {
    if (v->vram.empty()) {
        std::fill(out, out + width, rgb(0, 0, 0));
        return;
    }
    uint32_t bytes = (v->ext.bpp + 7) / 8;
    size_t a = row_byte % v->vram.size();
    for (uint32_t x = 0; x < width; ++x, a += bytes) out[x] = linear_pixel(v, palette, a);
}

}  // namespace

void vga_scanout(vga_t* v, vga_frame_t* out) {
    vga_window_sync(v);
    const vga_timing_t& t = v->timing;
    const uint8_t* c = v->crtc;
    scan_t s{};
    s.v = v;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = v->dac[i];
        // 8-bit entries are used as stored. The table is built once, so one palette serves the
        // whole frame.
        s.palette[i] = v->dac_bits == 8 ? rgb(e[0], e[1], e[2]) : rgb(expand6(e[0]), expand6(e[1]), expand6(e[2]));
    }
    s.char_dots = (v->seq[1] & 0x01) ? 8 : 9;
    s.chars = t.display_dots / s.char_dots;
    s.count_shift = (c[0x14] & 0x20) ? 2 : (c[0x17] & 0x08) ? 1 : 0;

    enum { TEXT, COLOUR16, COLOUR256, LINEAR } kind =
        v->ext.linear ? LINEAR : !(v->ac[0x10] & 0x01) ? TEXT : (v->ac[0x10] & 0x40) ? COLOUR256 : COLOUR16;
    // With 640 dots of 8 per character, 256-colour mode gives 80 * 4 = 320 pixels; a linear mode
    // with two dots per pixel also gives 320.
    uint32_t width = kind == LINEAR ? t.display_dots / std::max<uint32_t>(v->ext.pixel_dots, 1)
                     : kind == COLOUR256 ? s.chars * 4
                                         : s.chars * s.char_dots;
    out->width = width;
    out->height = t.display_lines;
    out->pixels.assign(size_t(width) * out->height, rgb(0, 0, 0));
    out->text = kind == TEXT;
    out->columns = kind == TEXT ? s.chars : 0;
    out->rows = 0;
    out->cells.clear();
    if (width == 0) return;

    // Screen off (sequencer) shows black; the palette given to the CPU shows the border.
    bool screen_on = !(v->seq[1] & 0x20);
    bool palette_on = v->ac_index & 0x20;
    if (!palette_on) std::fill(out->pixels.begin(), out->pixels.end(), s.palette[v->ac[0x11]]);

    uint32_t msl = c[0x09] & 0x1F;
    bool double_scan = c[0x09] & 0x80;
    // Gathers an 11-bit line number: bit 8 from CRTC 0x07, bit 9 from CRTC 0x09 and bit 10 from
    // the extension. All ones give 2047.
    uint32_t line_compare = c[0x18] | (c[0x07] & 0x10u) << 4 | (c[0x09] & 0x40u) << 3 | (v->ext.v_high & 0x10u) << 6;
    uint32_t start = kind == LINEAR ? v->ext.start : uint32_t(c[0x0C]) << 8 | c[0x0D];
    uint32_t offset = kind == LINEAR ? v->ext.pitch : uint32_t(c[0x13]) * 2;
    bool substitutes = (c[0x17] & 0x03) != 0x03;

    s.row_ma = start;
    s.row_scan = 0;
    bool same_as_above = false;  // this scan line shows the same memory as the one above
    bool second_scan = false;    // double scan: the second showing of a scan line
    bool row_begins = true;
    for (uint32_t y = 0; y < out->height; ++y) {
        // Split screen: from this line on, the picture restarts at address 0 with a fresh row,
        // whatever the start address was.
        if (y == line_compare) {
            s.row_ma = 0;
            s.row_scan = 0;
            same_as_above = second_scan = false;
            row_begins = true;
        }
        // The cells are taken once per row, and also while the screen is blanked. The character is
        // in the low byte, the attribute in the high byte.
        if (kind == TEXT && row_begins) {
            for (uint32_t i = 0; i < s.chars; ++i) {
                uint32_t a = plane_address(v, s.row_ma + (i >> s.count_shift), 0);
                out->cells.push_back(uint16_t(v->planes[0][a] | v->planes[1][a] << 8));
            }
            out->rows++;
        }
        uint32_t* line = out->pixels.data() + size_t(y) * width;
        if (screen_on && palette_on) {
            // The flag is set only at the end of an earlier iteration, so a line above exists to
            // copy from.
            if (same_as_above) {
                std::memcpy(line, line - width, width * 4);
            } else {
                switch (kind) {
                case TEXT: line_text(s, line); break;
                case COLOUR16: line_16(s, line); break;
                case COLOUR256: line_256(s, line); break;
                case LINEAR: line_linear(v, s.palette, s.row_ma, width, line); break;
                }
            }
        }
        row_begins = false;
        // Double scan shows every scan line twice; a row has msl + 1 scan lines.
        if (double_scan && !second_scan) {
            second_scan = same_as_above = true;
            continue;
        }
        second_scan = false;
        if (s.row_scan == msl) {
            s.row_scan = 0;
            s.row_ma += offset;
            row_begins = true;
            same_as_above = false;
        } else {
            s.row_scan++;
            // Text must be drawn again because the glyph line changes, and so must graphics whose
            // address depends on the row scan counter.
            same_as_above = kind != TEXT && !substitutes;
        }
    }
}
