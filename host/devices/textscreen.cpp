/*
 * Implements the BIOS's character output and reading on the emulated video memory, for text mode 3
 * and the 320x200 graphics mode 0x13. Mode, columns, page and cursor positions are read from the
 * BIOS data area on each call, so a program that changes them there is followed. Text goes into
 * character and attribute byte pairs; in graphics, glyphs are drawn as pixels. The CRTC registers
 * are updated to match whenever the visible cursor, its shape or the page changes.
 */
#include "devices/textscreen.h"

#include <algorithm>
#include <cstring>

#include "devices/vga/bios.h"
#include "devices/vga/font.h"

namespace {

constexpr uint32_t TEXT_BASE = 0x18000;  // 0xB8000 in the window
constexpr uint32_t GRAPHICS_WIDTH = 320;

uint8_t* bda(const video_bios_t* b) { return b->memory + 0x400; }
bool graphics(const video_bios_t* b) { return bda(b)[0x49] == 0x13; }
uint32_t columns(const video_bios_t* b) {
    uint16_t c;
    std::memcpy(&c, bda(b) + 0x4A, 2);
    // A program can store anything here; at least 1 keeps the divisions by the column count valid.
    return std::clamp<uint32_t>(c, 1, 255);
}
// The byte holds the last row's number, so 24 means 25 rows.
uint32_t rows(const video_bios_t* b) { return uint32_t(bda(b)[0x84]) + 1; }
uint32_t page_size(const video_bios_t* b) {
    uint16_t s;
    std::memcpy(&s, bda(b) + 0x4C, 2);
    return s;
}
uint8_t active_page(const video_bios_t* b) { return bda(b)[0x62] & 7; }

// The character cell of a text page, or null outside the text buffer.
uint8_t* cell(video_bios_t* b, uint8_t page, uint32_t row, uint32_t col) {
    uint32_t at = TEXT_BASE + (page & 7) * page_size(b) + (row * columns(b) + col) * 2;
    // Both the character and its attribute byte must fit in the window. Callers test for null
    // where a cursor or page may point past it.
    return at + 1 < VGA_WINDOW_SIZE ? b->vga->window + at : nullptr;
}

void crtc(video_bios_t* b, uint8_t index, uint8_t value) {
    // Without a clock the register writes are stamped with time 0.
    uint64_t t = b->clock.now ? b->clock.now(b->clock.ctx) : 0;
    vga_port_write(b->vga, 0x3D4, index, t);
    vga_port_write(b->vga, 0x3D5, value, t);
}

void update_hardware_cursor(video_bios_t* b) {
    uint8_t page = active_page(b);
    uint8_t col = bda(b)[0x50 + 2 * page], row = bda(b)[0x51 + 2 * page];
    // The CRTC counts cells, while the page size is in bytes. Page 1 of 4096 bytes, row 2, column
    // 5 at 80 columns gives 2048 + 160 + 5 = 2213, or 0x8A5, sent as 0x08 and 0xA5.
    uint32_t at = (page * page_size(b)) / 2 + row * columns(b) + col;
    crtc(b, 0x0E, uint8_t(at >> 8));
    crtc(b, 0x0F, uint8_t(at));
}

// The 8x8 form of a character for the graphics modes: the 16-line glyph's row pairs.
uint8_t glyph8(const video_bios_t* b, uint8_t ch, int row) {
    if (!b->font) return 0;
    // Joining each pair with OR keeps a stroke that lies on just one of the two lines.
    return uint8_t(b->font->glyphs[ch][2 * row] | b->font->glyphs[ch][2 * row + 1]);
}

void draw_glyph(video_bios_t* b, uint32_t row, uint32_t col, uint8_t ch, uint8_t colour) {
    // The 320x200 screen holds 40 by 25 characters; a cell beyond that would be drawn outside the
    // picture.
    if (row >= 25 || col >= 40) return;
    for (int y = 0; y < 8; ++y) {
        uint8_t bits = glyph8(b, ch, y);
        uint8_t* p = b->vga->window + (row * 8 + y) * GRAPHICS_WIDTH + col * 8;
        // Bit 7 is the leftmost pixel. Clear bits write colour 0, so the old character is erased.
        for (int x = 0; x < 8; ++x) p[x] = (bits >> (7 - x)) & 1 ? colour : 0;
    }
}

void put_char(video_bios_t* b, uint8_t page, uint32_t row, uint32_t col, uint8_t ch, uint8_t attr, bool with_attr) {
    if (graphics(b)) {
        draw_glyph(b, row, col, ch, attr);
        return;
    }
    if (uint8_t* c = cell(b, page, row, col)) {
        c[0] = ch;
        if (with_attr) c[1] = attr;
    }
}

// Moves the rectangle's rows by `lines` (up or down) and blanks the rows left free.
void scroll_rows(video_bios_t* b, bool up, uint32_t lines, uint8_t attr, uint32_t top, uint32_t left,
                 uint32_t bottom, uint32_t right) {
    uint32_t height = bottom - top + 1;
    // A count of 0 means clearing the whole rectangle, as does one larger than it. Both copy loops
    // below then do nothing and every row is blanked.
    if (lines == 0 || lines > height) lines = height;
    uint8_t page = active_page(b);
    auto copy_row = [&](uint32_t to, uint32_t from) {
        if (graphics(b)) {
            for (int y = 0; y < 8; ++y)
                std::memmove(b->vga->window + (to * 8 + y) * GRAPHICS_WIDTH + left * 8,
                             b->vga->window + (from * 8 + y) * GRAPHICS_WIDTH + left * 8, (right - left + 1) * 8);
        } else {
            std::memmove(cell(b, page, to, left), cell(b, page, from, left), (right - left + 1) * 2);
        }
    };
    auto blank_row = [&](uint32_t r) {
        if (graphics(b)) {
            for (int y = 0; y < 8; ++y)
                std::memset(b->vga->window + (r * 8 + y) * GRAPHICS_WIDTH + left * 8, attr, (right - left + 1) * 8);
        } else {
            for (uint32_t c = left; c <= right; ++c) {
                uint8_t* p = cell(b, page, r, c);
                p[0] = ' ';
                p[1] = attr;
            }
        }
    };
    if (up) {
        // Going from the top down reads each source row before it is overwritten. For rows 0 to 24
        // and one line, rows 1 to 24 move to 0 to 23 and row 24 is blanked.
        for (uint32_t r = top; r + lines <= bottom; ++r) copy_row(r, r + lines);
        for (uint32_t r = bottom + 1 - lines; r <= bottom; ++r) blank_row(r);
    } else {
        // Going from the bottom up protects the source rows in the same way. As lines is at least
        // 1 here, the unsigned r stops before it could wrap below 0.
        for (uint32_t r = bottom; r >= top + lines; --r) copy_row(r, r - lines);
        for (uint32_t r = top; r < top + lines; ++r) blank_row(r);
    }
}

bool text_or_13h(const video_bios_t* b) { return bda(b)[0x49] == 0x03 || graphics(b); }

uint32_t grid_columns(const video_bios_t* b) { return graphics(b) ? 40 : columns(b); }

}  // namespace

void textscreen_set_cursor(video_bios_t* b, uint8_t page, uint8_t row, uint8_t col) {
    page &= 7;
    bda(b)[0x50 + 2 * page] = col;
    bda(b)[0x51 + 2 * page] = row;
    // A position set for a hidden page is just stored; textscreen_set_page moves the hardware
    // cursor when that page is shown.
    if (page == active_page(b) && !graphics(b)) update_hardware_cursor(b);
}

void textscreen_cursor(const video_bios_t* b, uint8_t page, uint8_t* row, uint8_t* col) {
    page &= 7;
    *col = bda(b)[0x50 + 2 * page];
    *row = bda(b)[0x51 + 2 * page];
}

void textscreen_set_shape(video_bios_t* b, uint8_t start, uint8_t end) {
    bda(b)[0x60] = end;
    bda(b)[0x61] = start;
    uint8_t s = start & 0x1F, e = end & 0x1F;
    if (bda(b)[0x85] == 16 && s < 8 && e < 8) {  // an 8-line cursor on the 16-line font
        s = uint8_t(s >= 6 ? s + 7 : s * 2);
        e = uint8_t(e >= 6 ? e + 7 : e * 2 + 1);
    }
    // Bits 5 and 6 of the start pass through unchanged; bit 5 is the one that hides the cursor.
    crtc(b, 0x0A, uint8_t((start & 0x60) | s));
    crtc(b, 0x0B, e);
}

void textscreen_set_page(video_bios_t* b, uint8_t page) {
    if (page > 7 || graphics(b) || bda(b)[0x49] != 0x03) return;
    bda(b)[0x62] = page;
    uint32_t start = page * page_size(b);
    // Copies the low 16 bits, which relies on a little-endian host. The data area takes the start
    // in bytes and the CRTC takes it in cells, hence the halving below.
    std::memcpy(bda(b) + 0x4E, &start, 2);
    crtc(b, 0x0C, uint8_t((start / 2) >> 8));
    crtc(b, 0x0D, uint8_t(start / 2));
    update_hardware_cursor(b);
}

void textscreen_scroll(video_bios_t* b, bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                       uint8_t bottom, uint8_t right) {
    if (!text_or_13h(b)) return;
    uint32_t last_row = rows(b) - 1, last_col = grid_columns(b) - 1;
    uint32_t t = top, l = left, bo = std::min<uint32_t>(bottom, last_row), r = std::min<uint32_t>(right, last_col);
    // Rejecting an empty rectangle here keeps the unsigned height and width in scroll_rows from
    // wrapping.
    if (t > bo || l > r) return;
    scroll_rows(b, up, lines, attr, t, l, bo, r);
}

void textscreen_teletype(video_bios_t* b, uint8_t ch, uint8_t colour) {
    if (!text_or_13h(b)) return;
    uint8_t page = graphics(b) ? 0 : active_page(b);
    uint8_t row, col;
    textscreen_cursor(b, page, &row, &col);
    uint32_t last_row = rows(b) - 1, cols = grid_columns(b);
    // The stored cursor may lie off the screen, so it is pulled back to the last row and column
    // first.
    uint32_t r = std::min<uint32_t>(row, last_row), c = std::min<uint32_t>(col, cols - 1);
    switch (ch) {
    case 0x07: return;  // the bell: no speaker to ring
    // Backspace moves without erasing and stops at column 0.
    case 0x08: if (c > 0) c--; break;
    case 0x0A: r++; break;
    case 0x0D: c = 0; break;
    default:
        // In text mode the cell keeps its attribute; the colour counts in graphics only.
        put_char(b, page, r, c, ch, colour, false);
        // The wrap happens as soon as the last column is filled, so a character in the bottom
        // right corner scrolls the screen at once.
        if (++c == cols) {
            c = 0;
            r++;
        }
        break;
    }
    if (r > last_row) {
        // The new line takes the attribute found at the cursor.
        const uint8_t* at = graphics(b) ? nullptr : cell(b, page, last_row, c);
        // The attribute is read before the scroll moves that row; graphics fills with 0.
        scroll_rows(b, true, 1, at ? at[1] : 0, 0, 0, last_row, cols - 1);
        r = last_row;
    }
    textscreen_set_cursor(b, page, uint8_t(r), uint8_t(c));
}

void textscreen_write(video_bios_t* b, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) textscreen_teletype(b, uint8_t(text[i]), 0x07);
}

uint16_t textscreen_read_char(video_bios_t* b, uint8_t page) {
    if (!text_or_13h(b)) return 0;
    uint8_t row, col;
    textscreen_cursor(b, graphics(b) ? 0 : page, &row, &col);
    if (!graphics(b)) {
        const uint8_t* c = cell(b, page, row, col);
        return c ? uint16_t(c[0] | c[1] << 8) : 0;
    }
    // In graphics the BIOS finds the character whose shape the pixels show.
    uint8_t shape[8];
    // Any nonzero pixel counts as set, whatever its colour, and the leftmost goes to bit 7 to
    // match glyph8.
    for (int y = 0; y < 8; ++y) {
        const uint8_t* p = b->vga->window + (row * 8u + y) * GRAPHICS_WIDTH + col * 8u;
        shape[y] = 0;
        for (int x = 0; x < 8; ++x) shape[y] |= uint8_t((p[x] != 0) << (7 - x));
    }
    // The first match wins, so of several characters with the same shape the lowest code is
    // returned.
    for (int ch = 0; ch < 256; ++ch) {
        bool same = true;
        for (int y = 0; y < 8 && same; ++y) same = glyph8(b, uint8_t(ch), y) == shape[y];
        if (same) return uint16_t(ch);
    }
    return 0;
}

void textscreen_write_char(video_bios_t* b, uint8_t page, uint8_t ch, uint8_t attr, uint16_t count, bool with_attr) {
    if (!text_or_13h(b)) return;
    if (graphics(b)) page = 0;
    uint8_t row, col;
    textscreen_cursor(b, page, &row, &col);
    uint32_t cols = grid_columns(b), total = rows(b) * cols;
    // Stops at the end of the page without scrolling and leaves the cursor where it was. At row
    // 24, column 78 of an 80 by 25 page, a count of 5 writes two cells, 1998 and 1999.
    for (uint32_t at = row * cols + col, n = 0; n < count && at < total; ++n, ++at)
        put_char(b, page, at / cols, at % cols, ch, attr, with_attr || graphics(b));
}

uint16_t textscreen_cell(video_bios_t* b, int row, int col) {
    // The result has the character in the low byte and the attribute in the high byte, or is 0
    // outside the buffer.
    const uint8_t* c = cell(b, active_page(b), uint32_t(row), uint32_t(col));
    return c ? uint16_t(c[0] | c[1] << 8) : 0;
}

std::string textscreen_lines(const std::vector<uint16_t>& cells, uint32_t columns, uint32_t rows) {
    std::string out;
    // A last row that the cells do not fill completely is left out.
    for (uint32_t r = 0; r < rows && size_t(r + 1) * columns <= cells.size(); ++r) {
        const uint16_t* line = cells.data() + size_t(r) * columns;
        uint32_t end = columns;
        // These codes are trimmed at the end of a line only; inside the line they are converted
        // like the rest.
        auto blank = [](uint16_t c) { uint8_t ch = uint8_t(c); return ch == 0x00 || ch == 0x20 || ch == 0xFF; };
        while (end > 0 && blank(line[end - 1])) end--;
        for (uint32_t c = 0; c < end; ++c) cp437_append_utf8(uint8_t(line[c]), &out);
        out.push_back('\n');
    }
    return out;
}
