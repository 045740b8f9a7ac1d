/*
 * Serves INT 10h by driving the card's ports and window and recording the resulting state in the
 * BIOS data area at 0x400. Power-on stores the environment, picks the VESA modes that fit in video
 * memory and enters text mode 3. A mode set finds its table row, programs the registers, loads
 * font or palette, clears if asked and writes the data area last. Interrupt calls are dispatched
 * on AH: text work goes to the textscreen functions, AH=4Fh to the VESA part, and palette work
 * stays here. Port access here passes through small helpers that stamp it with the current tick.
 */
#include "devices/vga/bios.h"

#include <cstring>

#include "devices/textscreen.h"
#include "devices/vga/font.h"
#include "platform/platform.h"

namespace {

// ---- the standard register sets ----

struct mode_regs_t {
    uint8_t mode;
    uint8_t misc;
    // Entry 0 is the reset register, which program_registers writes last of the five to let the
    // sequencer run again.
    uint8_t seq[5];
    uint8_t crtc[0x19];
    uint8_t gc[9];
    uint8_t ac[0x15];
    uint8_t columns, char_height;
    uint16_t page_size;
    // Copied to 0x465 and 0x466 of the data area; AH=10h AL=03h later edits bit 5 of the first.
    uint8_t mode_select, palette_byte;
};

// The initialisers follow the field order of mode_regs_t. Page size is in bytes: mode 13h has 320
// * 200 = 64000 = 0xFA00.
const mode_regs_t MODE_TABLE[] = {
    {0x03, 0x67, {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
      0x0C, 0x00, 0x0F, 0x08, 0x00},
     80, 16, 0x1000, 0x29, 0x30},
    {0x13, 0x63, {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
      0x41, 0x00, 0x0F, 0x00, 0x00},
     40, 8, 0xFA00, 0x09, 0x3F},
};

// The result points into the static table. Null lets videobios_set_mode refuse an unknown mode
// before it has touched the card.
const mode_regs_t* find_mode(uint8_t mode) {
    for (const mode_regs_t& m : MODE_TABLE)
        if (m.mode == mode) return &m;
    return nullptr;
}

// Without a clock the tick stays 0, so port access still works but card time does not advance.
uint64_t now(video_bios_t* b) { return b->clock.now ? b->clock.now(b->clock.ctx) : 0; }

void out(video_bios_t* b, uint16_t port, uint8_t value) { vga_port_write(b->vga, port, value, now(b)); }
uint8_t in(video_bios_t* b, uint16_t port) { return vga_port_read(b->vga, port, now(b)); }
// The data port follows the index port, so 0x3C4 pairs with 0x3C5 and 0x3D4 with 0x3D5.
void out_indexed(video_bios_t* b, uint16_t port, uint8_t index, uint8_t value) {
    out(b, port, index);
    out(b, uint16_t(port + 1), value);
}
// Index and data share port 0x3C0 and alternate. Reading 0x3DA first makes the next write an
// index, whatever was written before.
void ac_out(video_bios_t* b, uint8_t index, uint8_t value) {
    in(b, 0x3DA);
    out(b, 0x3C0, index);
    out(b, 0x3C0, value);
    out(b, 0x3C0, 0x20);  // palette back to the display
}
uint8_t ac_in(video_bios_t* b, uint8_t index) {
    in(b, 0x3DA);
    out(b, 0x3C0, index);
    uint8_t value = in(b, 0x3C1);
    // The index written above left the port expecting data. Without this read, the 0x20 below
    // would be stored in the register just read.
    in(b, 0x3DA);
    out(b, 0x3C0, 0x20);
    return value;
}

// The DAC takes red, green and blue in that order after the index; a missing write would shift the
// components of what follows.
void dac_set(video_bios_t* b, uint8_t index, uint8_t r, uint8_t g, uint8_t bl) {
    out(b, 0x3C8, index);
    out(b, 0x3C9, r);
    out(b, 0x3C9, g);
    out(b, 0x3C9, bl);
}

// The window is held across the whole sequence, because between the first and last write the
// registers are a mixture of the old and new modes.
void program_registers(video_bios_t* b, const mode_regs_t& m) {
    vga_window_hold(b->vga, true);
    out_indexed(b, 0x3C4, 0x00, 0x01);  // synchronous reset while the clock changes
    out(b, 0x3C2, m.misc);
    for (uint8_t i = 1; i < 5; ++i) out_indexed(b, 0x3C4, i, m.seq[i]);
    out_indexed(b, 0x3C4, 0x00, m.seq[0]);
    // Bit 7 of register 0x11 write-protects CRTC registers 0-7. It is cleared before the loop, and
    // the loop puts the table's value (0x8E in both rows) back once 0-7 have been written.
    out_indexed(b, 0x3D4, 0x11, m.crtc[0x11] & 0x7F);  // unlock 0-7
    for (uint8_t i = 0; i < 0x19; ++i) out_indexed(b, 0x3D4, i, m.crtc[i]);
    for (uint8_t i = 0; i < 9; ++i) out_indexed(b, 0x3CE, i, m.gc[i]);
    // Starts the index/data alternation at index; each pass makes two writes, so it stays in step.
    in(b, 0x3DA);
    for (uint8_t i = 0; i < 0x15; ++i) {
        out(b, 0x3C0, i);
        out(b, 0x3C0, m.ac[i]);
    }
    out(b, 0x3C0, 0x20);
    vga_window_hold(b->vga, false);
}

// The 64 colours of the EGA: bits 0-2 blue, green, red at 2/3, bits 3-5 the same at 1/3.
void load_palette_ega(video_bios_t* b) {
    // Example: i = 0x14 has bits 2 and 4 set, giving red 42, green 21, blue 0, which is brown.
    // Mode 3's attribute register 6 holds 0x14 for this reason.
    for (int i = 0; i < 256; ++i) {
        int c = i & 0x3F;
        uint8_t r = uint8_t(42 * ((c >> 2) & 1) + 21 * ((c >> 5) & 1));
        uint8_t g = uint8_t(42 * ((c >> 1) & 1) + 21 * ((c >> 4) & 1));
        uint8_t bl = uint8_t(42 * (c & 1) + 21 * ((c >> 3) & 1));
        // Entries 64-255 are black; otherwise the 0x3F mask would repeat the 64 colours.
        if (i >= 64) r = g = bl = 0;
        dac_set(b, uint8_t(i), r, g, bl);
    }
}

// The font goes into plane 2, 32 bytes per character, through the window with the planes
// addressed one by one, as a BIOS loads it.
void load_font(video_bios_t* b) {
    // Leaves the card in plane 2 addressing with the window at 0xA0000, so the caller must program
    // the mode's registers again afterwards.
    vga_window_hold(b->vga, true);
    out_indexed(b, 0x3C4, 0x02, 0x04);
    out_indexed(b, 0x3C4, 0x04, 0x06);
    out_indexed(b, 0x3CE, 0x04, 0x02);
    out_indexed(b, 0x3CE, 0x05, 0x00);
    out_indexed(b, 0x3CE, 0x06, 0x04);
    vga_window_hold(b->vga, false);
    uint8_t* w = b->vga->window;
    // Character 0x41 starts at 0x41 * 32 = 0x820. Rows below the glyph are zeroed, and with no
    // font every character is blank.
    for (int ch = 0; ch < 256; ++ch)
        for (int row = 0; row < 32; ++row)
            w[ch * 32 + row] = b->font && row < CONSOLEFONT_HEIGHT ? b->font->glyphs[ch][row] : 0;
}

// memcpy allows odd addresses, such as the CRTC port word at 0x463.
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

void write_bda(video_bios_t* b, const mode_regs_t& m) {
    uint8_t* bda = b->memory + 0x400;
    bda[0x49] = m.mode;
    store16(bda + 0x4A, m.columns);
    store16(bda + 0x4C, m.page_size);
    store16(bda + 0x4E, 0);
    std::memset(bda + 0x50, 0, 16);
    store16(bda + 0x60, 0x0607);
    bda[0x62] = 0;
    store16(bda + 0x63, 0x3D4);
    bda[0x65] = m.mode_select;
    bda[0x66] = m.palette_byte;
    bda[0x84] = 24;
    store16(bda + 0x85, m.char_height);
    bda[0x87] = 0x60;
    bda[0x88] = 0xF9;
    bda[0x89] = 0x11;
}

uint8_t lo(uint32_t r) { return uint8_t(r); }
uint8_t hi(uint32_t r) { return uint8_t(r >> 8); }
// These two replace one byte of a 32-bit register and keep the rest, so the upper half survives a
// call.
void set_lo(uint32_t* r, uint8_t v) { *r = (*r & ~0xFFu) | v; }
void set_hi(uint32_t* r, uint8_t v) { *r = (*r & ~0xFF00u) | uint32_t(v) << 8; }

// The sum does not wrap at 1 MiB: 0xFFFF:0x0010 gives 0x100000, for which the result is null.
uint8_t* far_buffer(video_bios_t* b, uint16_t seg, uint16_t off) {
    return videobios_linear(b, uint32_t(seg) * 16 + off);
}

// AH=10h: the attribute controller's palette registers and the DAC.
void palette_function(video_bios_t* b, _dpmi_rmregs* r) {
    uint8_t bl = lo(r->ebx), bh = hi(r->ebx);
    uint16_t start = uint16_t(r->ebx), count = uint16_t(r->ecx);
    switch (lo(r->eax)) {
    case 0x00: if (bl < 0x10) ac_out(b, bl, bh); break;
    case 0x01: ac_out(b, 0x11, bh); break;
    // The table is 17 bytes: palette registers 0-15, then the overscan colour for register 0x11.
    // AL=09h fills the same layout.
    case 0x02: {
        const uint8_t* table = far_buffer(b, r->es, uint16_t(r->edx));
        if (!table) break;
        for (uint8_t i = 0; i < 16; ++i) ac_out(b, i, table[i]);
        ac_out(b, 0x11, table[16]);
        break;
    }
    case 0x03:  // blink (1) or background intensity (0)
        // Only bit 3 of the mode control register changes. The data area's copy in bit 5 of 0x465
        // is updated with it so the two agree.
        ac_out(b, 0x10, uint8_t((ac_in(b, 0x10) & ~0x08) | (bl & 1) << 3));
        b->memory[0x465] = uint8_t((b->memory[0x465] & ~0x20) | (bl & 1) << 5);
        break;
    case 0x07: if (bl < 0x15) set_hi(&r->ebx, ac_in(b, bl)); break;
    case 0x08: set_hi(&r->ebx, ac_in(b, 0x11)); break;
    case 0x09: {
        uint8_t* table = far_buffer(b, r->es, uint16_t(r->edx));
        if (!table) break;
        for (uint8_t i = 0; i < 16; ++i) table[i] = ac_in(b, i);
        table[16] = ac_in(b, 0x11);
        break;
    }
    case 0x10: dac_set(b, lo(start), hi(r->edx), hi(r->ecx), lo(r->ecx)); break;
    // Entries past 255 are dropped: start 250 with count 10 sets six. The start is all of BX, so
    // 256 or more sets none.
    case 0x12: {
        const uint8_t* table = far_buffer(b, r->es, uint16_t(r->edx));
        for (uint32_t i = 0; table && i < count && start + i < 256; ++i)
            dac_set(b, uint8_t(start + i), table[3 * i], table[3 * i + 1], table[3 * i + 2]);
        break;
    }
    case 0x15:
        out(b, 0x3C7, lo(start));
        // Each read of 0x3C9 steps to the next component, so these three lines must stay in red,
        // green, blue order.
        set_hi(&r->edx, in(b, 0x3C9));
        set_hi(&r->ecx, in(b, 0x3C9));
        set_lo(&r->ecx, in(b, 0x3C9));
        break;
    case 0x17: {
        uint8_t* table = far_buffer(b, r->es, uint16_t(r->edx));
        // One index write serves the whole block, since the DAC moves to the next entry after
        // every third read.
        out(b, 0x3C7, lo(start));
        for (uint32_t i = 0; table && i < count && start + i < 256; ++i)
            for (int k = 0; k < 3; ++k) table[3 * i + k] = in(b, 0x3C9);
        break;
    }
    case 0x18: out(b, 0x3C6, bl); break;
    case 0x19: set_lo(&r->ebx, in(b, 0x3C6)); break;
    default: break;
    }
}

}  // namespace

uint8_t* videobios_linear(video_bios_t* b, uint32_t linear) {
    // Tested before plain memory because the window also lies below 1 MiB; its addresses must
    // reach the card's buffer.
    if (linear >= VGA_WINDOW_BASE && linear < VGA_WINDOW_BASE + VGA_WINDOW_SIZE)
        return b->vga->window + (linear - VGA_WINDOW_BASE);
    return linear < 0x100000 ? b->memory + linear : nullptr;
}

// Fills all 256 entries: 16 EGA colours, 16 greys, 9 * 24 = 216 hues at 32-247, and black for the
// last eight.
void videobios_load_palette256(video_bios_t* b) {
    static const uint8_t EGA[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t GREY[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) dac_set(b, uint8_t(i), EGA[i][0], EGA[i][1], EGA[i][2]);
    for (int i = 0; i < 16; ++i) dac_set(b, uint8_t(16 + i), GREY[i], GREY[i], GREY[i]);
    // Nine rings of 24 hues: three brightnesses, each at three saturations.
    static const uint8_t BRIGHT[3] = {63, 28, 16};
    static const uint8_t FLOOR[3][3] = {{0, 31, 45}, {0, 14, 20}, {0, 8, 11}};
    int index = 32;
    for (int l = 0; l < 3; ++l)
        for (int s = 0; s < 3; ++s) {
            int top = BRIGHT[l], low = FLOOR[l][s];
            int step[5];
            // Five levels from low to top. For 63 and 0 they are 0, 15, 31, 47, 63.
            for (int k = 0; k < 5; ++k) step[k] = low + (top - low) * k / 4;
            for (int h = 0; h < 24; ++h) {
                // Each of six phases moves one component while the others stay at top or low. In
                // the first ring, h = 5 is phase 1, k = 1, so entry 37 is (63, 0, 47).
                int phase = h / 4, k = h % 4;
                int up = step[k], down = step[4 - k];
                int rgb[6][3] = {{up, low, top},  {top, low, down}, {top, up, low},
                                 {down, top, low}, {low, top, up},  {low, down, top}};
                dac_set(b, uint8_t(index++), uint8_t(rgb[phase][0]), uint8_t(rgb[phase][1]), uint8_t(rgb[phase][2]));
            }
        }
    for (; index < 256; ++index) dac_set(b, uint8_t(index), 0, 0, 0);
}

bool videobios_set_mode(video_bios_t* b, uint8_t mode, bool clear) {
    const mode_regs_t* m = find_mode(mode);
    if (!m) return false;
    vbe_leave(b);
    // Both palettes below hold 6-bit values, so the DAC width is set before they are loaded.
    b->vga->dac_bits = 6;
    program_registers(b, *m);
    out(b, 0x3C6, 0xFF);
    if (m->mode == 0x03) {
        load_font(b);
        program_registers(b, *m);  // back from the font's plane addressing
        load_palette_ega(b);
        if (clear)
            for (uint32_t a = 0x18000; a < VGA_WINDOW_SIZE; a += 2) {
                b->vga->window[a] = 0x20;
                b->vga->window[a + 1] = 0x07;
            }
    } else {
        videobios_load_palette256(b);
        if (clear) std::memset(b->vga->window, 0, 0x10000);
    }
    vga_window_sync(b->vga);
    write_bda(b, *m);
    return true;
}

// The pointers and clock are stored first because the mode set at the end uses them. An empty mode
// list is replaced by the default before filtering.
void videobios_reset(video_bios_t* b, vga_t* vga, uint8_t* memory, const vbe_config_t& config,
                     const consolefont_t* font, const bios_clock_t& clock) {
    b->vga = vga;
    b->memory = memory;
    b->font = font;
    b->clock = clock;
    b->config = config;
    if (b->config.modes.empty()) b->config.modes = vbe_default_modes();
    b->listed.clear();
    // Widened to 64 bits so neither this product nor pitch times height can overflow.
    uint64_t bytes = uint64_t(config.vram_kib) * 1024;
    for (const vbe_mode_t& m : b->config.modes)
        if (uint64_t(vbe_pitch(m)) * m.height <= bytes) b->listed.push_back(m);
    b->vbe_mode = 0;
    b->vbe_current = nullptr;
    b->scheduled_flip = 0;
    vga_reset(vga, uint32_t(bytes));
    videobios_set_mode(b, 0x03, true);
}

void videobios_int10(video_bios_t* b, _dpmi_rmregs* r) {
    uint8_t ah = hi(r->eax), al = lo(r->eax);
    uint8_t* bda = b->memory + 0x400;
    switch (ah) {
    // Bit 7 of AL asks to keep video memory: 0x93 sets mode 13h without clearing.
    case 0x00: videobios_set_mode(b, al & 0x7F, !(al & 0x80)); break;
    case 0x01: textscreen_set_shape(b, hi(r->ecx), lo(r->ecx)); break;
    case 0x02: textscreen_set_cursor(b, hi(r->ebx), hi(r->edx), lo(r->edx)); break;
    case 0x03: {
        uint8_t row, col;
        textscreen_cursor(b, hi(r->ebx), &row, &col);
        r->edx = (r->edx & ~0xFFFFu) | uint32_t(row) << 8 | col;
        r->ecx = (r->ecx & ~0xFFFFu) | uint32_t(bda[0x61]) << 8 | bda[0x60];
        break;
    }
    case 0x05: textscreen_set_page(b, al); break;
    case 0x06:
    case 0x07:
        textscreen_scroll(b, ah == 0x06, al, hi(r->ebx), hi(r->ecx), lo(r->ecx), hi(r->edx), lo(r->edx));
        break;
    case 0x08: {
        uint16_t cell = textscreen_read_char(b, hi(r->ebx));
        r->eax = (r->eax & ~0xFFFFu) | cell;
        break;
    }
    case 0x09:
    case 0x0A:
        textscreen_write_char(b, hi(r->ebx), al, lo(r->ebx), uint16_t(r->ecx), ah == 0x09);
        break;
    case 0x0E: textscreen_teletype(b, al, lo(r->ebx)); break;
    case 0x0F:
        // Mode 3 with 80 columns returns AX = 0x5003; the active page goes to BH.
        r->eax = (r->eax & ~0xFFFFu) | uint32_t(bda[0x4A]) << 8 | bda[0x49];
        set_hi(&r->ebx, bda[0x62]);
        break;
    case 0x10: palette_function(b, r); break;
    case 0x12:
        if (lo(r->ebx) == 0x10) {  // EGA information: colour, 256 KiB
            r->ebx = (r->ebx & ~0xFFFFu) | 0x0003;
            r->ecx &= ~0xFFFFu;
        }
        break;
    case 0x1A:
        if (al == 0x00) {  // display combination: VGA with colour display
            // AL = 0x1A tells the caller that the function exists; BL = 8 is the active display
            // and BH = 0 means no second one.
            set_lo(&r->eax, 0x1A);
            r->ebx = (r->ebx & ~0xFFFFu) | 0x0008;
        }
        break;
    case 0x4F: vbe_int10(b, r); break;
    default: break;
    }
}
