// The VESA BIOS Extension of the video BIOS: AX=4F00h-4F0Bh with the records, mode sets
// (windowed or linear, cleared or kept, with a CRTC record on 3.0), window position, scan
// line length, display start (with the retrace option and the scheduled flips of 3.0), DAC
// width, palette and pixel clock. A failure comes back in AX as 0x014F (failed), 0x024F
// (not supported by this hardware) or 0x034F (not valid in the current mode); a function
// the configured version does not have leaves AX unchanged (AL is not 0x4F).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "devices/vga/bios.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t OK = 0x004F, FAILED = 0x014F, NOT_SUPPORTED = 0x024F, INVALID_MODE = 0x034F;
constexpr uint32_t MAX_PIXEL_CLOCK = 200000000;
// 64 numbers and the end mark take 130 bytes, so a full list at offset 34 of the controller record
// ends at 164, before the strings at 256.
constexpr uint32_t MAX_MODES = 64;
const char* const OEM_STRING = "Velmora Virtual Display BIOS";
const char* const OEM_VENDOR = "Velmora";
const char* const OEM_PRODUCT = "Virtual VGA/VBE";
const char* const OEM_REVISION = "1.0";

// Rounds up to whole bytes, so 15 bits per pixel take two.
uint8_t bytes_per_pixel(uint8_t bpp) { return uint8_t((bpp + 7) / 8); }

// Stores the low byte first whatever the host's byte order, and drops anything above 16 bits.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

uint16_t version(const video_bios_t* b) { return b->config.version; }

// The pointer leads into b->listed, and set_mode keeps it as vbe_current, so the list must not be
// rebuilt while a mode is set.
const vbe_mode_t* find_listed(const video_bios_t* b, uint32_t number) {
    for (const vbe_mode_t& m : b->listed)
        if (m.number == number) return &m;
    return nullptr;
}

// Counts the pages beyond the first, since the mode record stores the number less one. 640x480 at
// 8 bits takes 307200 bytes, so 4 MB holds 13 pages and this returns 12. Less than one page also
// gives 0, and 255 is the most a byte can hold.
uint32_t image_pages(const video_bios_t* b, const vbe_mode_t& m) {
    uint64_t page = uint64_t(vbe_pitch(m)) * m.height;
    uint64_t pages = page ? uint64_t(b->vga->vram.size()) / page : 0;
    return uint32_t(std::min<uint64_t>(pages ? pages - 1 : 0, 255));
}

// ---- timing of a mode ----

struct vbe_timing_t {
    uint32_t clock;                               // Hz
    uint32_t h_total, h_sync_start, h_sync_end;   // dots
    uint32_t v_total, v_sync_start, v_sync_end;   // scan lines
    uint32_t lines;                               // displayed scan lines
    uint8_t pixel_dots;
    uint8_t row_lines;                            // scan lines per row (1 or 2)
    bool double_scan;                             // CRTC double scan instead of row repetition
};

// The card's own timings for its modes: the 640-wide ones at the VGA's 25.175 MHz, the
// larger ones at the usual 60 Hz monitor timings, anything else at about 60 Hz.
vbe_timing_t standard_timing(const vbe_mode_t& m) {
    vbe_timing_t t{};
    // Small modes are stretched to monitor size: 320x200 shows two dots per pixel and two lines
    // per row, giving 640x400.
    t.pixel_dots = m.width <= 400 ? 2 : 1;
    t.row_lines = m.height <= 300 ? 2 : 1;
    uint32_t dots = uint32_t(m.width) * t.pixel_dots;
    t.lines = uint32_t(m.height) * t.row_lines;
    struct known_t { uint32_t dots, lines, clock, ht, hss, hse, vt, vss, vse; };
    static const known_t KNOWN[] = {
        {640, 400, 25175000, 800, 656, 752, 449, 412, 414},
        {640, 480, 25175000, 800, 656, 752, 525, 490, 492},
        {800, 600, 40000000, 1056, 840, 968, 628, 601, 605},
        {1024, 768, 65000000, 1344, 1048, 1184, 806, 771, 777},
        {1280, 1024, 108000000, 1688, 1328, 1440, 1066, 1025, 1028},
    };
    // The match is on the stretched size, so 320x200 takes the 640x400 entry and runs at 25175000
    // / (800 * 449), about 70 Hz.
    for (const known_t& k : KNOWN)
        if (k.dots == dots && k.lines == t.lines) {
            t.clock = k.clock;
            t.h_total = k.ht, t.h_sync_start = k.hss, t.h_sync_end = k.hse;
            t.v_total = k.vt, t.v_sync_start = k.vss, t.v_sync_end = k.vse;
            return t;
        }
    // Horizontal values are rounded up to whole characters of 8 dots. For 1152x864 the total is
    // 1440, sync runs from 1192 to 1336, the vertical total is 907 and the clock comes to 78364800
    // Hz.
    t.h_total = (dots * 5 / 4 + 7) / 8 * 8;
    t.h_sync_start = dots + (dots / 32 + 7) / 8 * 8;
    t.h_sync_end = t.h_sync_start + (dots / 8 + 7) / 8 * 8;
    // At least 12 lines of blanking leave room for the sync pulse, which ends 7 lines after the
    // picture.
    t.v_total = t.lines + std::max<uint32_t>(t.lines / 20, 12);
    t.v_sync_start = t.lines + 3;
    t.v_sync_end = t.v_sync_start + 4;
    t.clock = uint32_t(uint64_t(t.h_total) * t.v_total * 60);
    return t;
}

// A VBE 3.0 CRTC record: totals in pixels and scan lines, the pixel clock in Hz.
bool crtc_timing(const uint8_t* rec, const vbe_mode_t& m, vbe_timing_t* t) {
    uint32_t ht = get16(rec), hss = get16(rec + 2), hse = get16(rec + 4);
    uint32_t vt = get16(rec + 6), vss = get16(rec + 8), vse = get16(rec + 10);
    uint8_t flags = rec[12];
    uint32_t clock = get32(rec + 13);
    if (flags & 0x02) return false;  // interlaced: not offered
    if (clock == 0 || clock > MAX_PIXEL_CLOCK) return false;
    // These bounds fit the register fields program_mode fills: 4128 / 8 - 5 is 511, the most for
    // nine bits, and 2049 - 2 is 2047, the most for eleven. The lower bounds keep the subtractions
    // from going below zero.
    if (ht < 64 || ht > 4128 || ht % 8 || vt < 16 || vt > 2049) return false;
    if (hss > hse || hse > ht || vss > vse || vse > vt) return false;
    *t = vbe_timing_t{};
    t->clock = clock;
    t->h_total = ht, t->h_sync_start = hss, t->h_sync_end = hse;
    t->v_total = vt, t->v_sync_start = vss, t->v_sync_end = vse;
    // A record counts one dot per pixel, so narrow modes are not stretched here as they are in
    // standard_timing. Only double scan can repeat lines, turning 240 into 480.
    t->pixel_dots = 1;
    t->row_lines = 1;
    t->double_scan = flags & 0x01;
    t->lines = uint32_t(m.height) * (t->double_scan ? 2 : 1);
    return true;
}

void crtc_out(video_bios_t* b, uint8_t index, uint8_t value, uint64_t now) {
    vga_port_write(b->vga, 0x3D4, index, now);
    vga_port_write(b->vga, 0x3D5, value, now);
}

// Programs the card for a packed-pixel or direct-colour mode: the standard registers with
// the low bits of the timing, the extension with the high bits and the memory layout.
void program_mode(video_bios_t* b, const vbe_mode_t& m, const vbe_timing_t& t, bool window, uint64_t now) {
    vga_t* v = b->vga;
    // Held until the registers and the extension agree with each other, and released as the last
    // step.
    vga_window_hold(v, true);
    uint32_t dots = uint32_t(m.width) * t.pixel_dots;
    // Horizontal registers count characters of 8 dots, less a fixed bias. For 640x480 the total of
    // 800 dots becomes 95, the display end 79, and blanking runs from 80 to 98.
    uint32_t ht = t.h_total / 8 - 5, hde = dots / 8 - 1, hbs = hde + 1, hbe = ht + 3;
    uint32_t hrs = t.h_sync_start / 8, hre = (t.h_sync_end / 8) & 0x1F;
    // The vertical registers have biases too: for 480 lines out of 525, the total is stored as 523
    // and the display end as 479.
    uint32_t vt = t.v_total - 2, vde = t.lines - 1, vrs = t.v_sync_start, vbs = t.lines, vbe = t.v_total - 1;
    // Moves bit n of a value to bit `to`, for registers that collect the high bits of several
    // others. A vertical total of 523 has bit 9 set, which lands in bit 5 of CRTC 0x07.
    auto bit = [](uint32_t value, int n, int to) { return uint8_t(((value >> n) & 1) << to); };

    // The set low bit places the CRT controller at 0x3D4 and the status register at 0x3DA, the
    // addresses used below, so this write comes first.
    vga_port_write(v, 0x3C2, 0xE3, now);
    const uint8_t seq[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
    for (uint8_t i = 0; i < 5; ++i) {
        vga_port_write(v, 0x3C4, i, now);
        vga_port_write(v, 0x3C5, seq[i], now);
    }
    uint8_t crtc[0x19] = {};
    crtc[0x00] = uint8_t(ht);
    crtc[0x01] = uint8_t(hde);
    crtc[0x02] = uint8_t(hbs);
    // Only six bits of the blanking end are kept: 98 leaves 2 in the low five bits here, and its
    // bit 5 goes into bit 7 of CRTC 0x05.
    crtc[0x03] = uint8_t(0x80 | (hbe & 0x1F));
    crtc[0x04] = uint8_t(hrs);
    crtc[0x05] = uint8_t(bit(hbe, 5, 7) | hre);
    crtc[0x06] = uint8_t(vt);
    crtc[0x07] = uint8_t(bit(vt, 8, 0) | bit(vde, 8, 1) | bit(vrs, 8, 2) | bit(vbs, 8, 3) | 0x10 | bit(vt, 9, 5) |
                         bit(vde, 9, 6) | bit(vrs, 9, 7));
    // 0x40 is bit 9 of the line compare. The low bits hold the lines per row less one, so a
    // stretched mode stores 1 and the scan-out shows each row twice.
    crtc[0x09] = uint8_t((t.double_scan ? 0x80 : 0) | 0x40 | bit(vbs, 9, 5) | (t.row_lines - 1));
    crtc[0x0A] = 0x20;  // no text cursor
    crtc[0x10] = uint8_t(vrs);
    crtc[0x11] = uint8_t(t.v_sync_end & 0x0F);
    crtc[0x12] = uint8_t(vde);
    crtc[0x13] = uint8_t(vbe_pitch(m) / 8);
    crtc[0x15] = uint8_t(vbs);
    crtc[0x16] = uint8_t(vbe);
    crtc[0x17] = 0xE3;
    // Together with the bits set in CRTC 0x07, CRTC 0x09 and ext.v_high this makes the line
    // compare 2047, so a picture of fewer than 2048 lines has no split.
    crtc[0x18] = 0xFF;
    // Clears the protect bit first. If an earlier mode left it set, the writes to CRTC 0x00-0x07
    // in the loop would be ignored.
    crtc_out(b, 0x11, 0x00, now);
    for (uint8_t i = 0; i < 0x19; ++i) crtc_out(b, i, crtc[i], now);
    const uint8_t gc[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
    for (uint8_t i = 0; i < 9; ++i) {
        vga_port_write(v, 0x3CE, i, now);
        vga_port_write(v, 0x3CF, gc[i], now);
    }
    // Reading the status register resets the attribute controller's flip-flop, so the next write
    // to 0x3C0 is taken as an index and not as data.
    vga_port_read(v, 0x3DA, now);
    for (uint8_t i = 0; i < 0x15; ++i) {
        vga_port_write(v, 0x3C0, i, now);
        // The 16 palette registers map to themselves, mode control asks for 256-colour graphics,
        // and all four planes are enabled.
        vga_port_write(v, 0x3C0, i < 0x10 ? i : i == 0x10 ? 0x41 : i == 0x12 ? 0x0F : 0x00, now);
    }
    // Index bit 5 gives the palette back to the display; with it clear, the scan-out fills the
    // frame with the border colour.
    vga_port_write(v, 0x3C0, 0x20, now);

    // Starting from a fresh extension drops the bank, display start and pitch of the mode before.
    v->ext = vga_ext_t{};
    v->ext.linear = true;
    v->ext.bpp = m.bpp;
    v->ext.pixel_dots = t.pixel_dots;
    v->ext.pitch = vbe_pitch(m);
    v->ext.dot_clock = t.clock;
    v->ext.h_high = uint8_t(bit(ht, 8, 0) | bit(hde, 8, 1));
    v->ext.v_high = uint8_t(bit(vt, 10, 0) | bit(vde, 10, 1) | bit(vrs, 10, 2) | bit(vbs, 10, 3) | 0x10);
    v->ext.window = window;
    // Every VBE mode set returns the DAC to 6 bits, so a program wanting 8 must ask again
    // afterwards.
    v->dac_bits = 6;
    vga_ext_changed(v, now);
    vga_window_hold(v, false);
}

void write_bda_for(video_bios_t* b, const vbe_mode_t& m) {
    uint8_t* bda = b->memory + 0x400;
    bda[0x49] = 0xFF;  // no BIOS mode number
    // Text measures for software that reads the BIOS data area: a 640x480 mode reports 80 columns
    // of 8x16 characters, with 30 rows stored as 29.
    put16(bda + 0x4A, m.width / 8u);
    put16(bda + 0x4C, 0);
    bda[0x84] = uint8_t(std::min(m.height / 16u, 256u) - 1);
    put16(bda + 0x85, 16);
}

uint64_t now(video_bios_t* b) { return b->clock.now ? b->clock.now(b->clock.ctx) : 0; }

void wait_for_retrace(video_bios_t* b) {
    // Returns at once when no retrace is ahead (UINT64_MAX) or when the clock offers no way to
    // wait.
    uint64_t t = now(b);
    uint64_t at = vga_next_retrace(b->vga, t);
    if (at != UINT64_MAX && b->clock.wait_until) b->clock.wait_until(b->clock.ctx, at);
}

uint32_t lo16(uint32_t r) { return r & 0xFFFF; }
// The upper half of the register is kept, as a 16-bit BIOS call leaves it.
void set16(uint32_t* r, uint32_t v) { *r = (*r & ~0xFFFFu) | (v & 0xFFFF); }
uint8_t bl_of(const _dpmi_rmregs* r) { return uint8_t(r->ebx); }
uint8_t bh_of(const _dpmi_rmregs* r) { return uint8_t(r->ebx >> 8); }

// Resolves ES:DI and gives null when the block would run past the first megabyte. ES 0x9000 with
// DI 0x0100 gives 0x90100.
uint8_t* buffer(video_bios_t* b, const _dpmi_rmregs* r, uint32_t size) {
    uint32_t at = uint32_t(r->es) * 16 + lo16(r->edi);
    return at + size <= 0x100000 ? videobios_linear(b, at) : nullptr;
}

// Puts the strings and the mode list where the pointers of vbe_controller_record lead. Both walk
// the strings in the same order with their terminators, so a change to one must be made in the
// other.
void write_rom(video_bios_t* b) {
    uint8_t* rom = b->memory;
    uint32_t at = VBE_ROM_STRINGS;
    for (const char* s : {OEM_STRING, OEM_VENDOR, OEM_PRODUCT, OEM_REVISION}) {
        std::memcpy(rom + at, s, std::strlen(s) + 1);
        at += uint32_t(std::strlen(s)) + 1;
    }
    at = VBE_ROM_MODES;
    for (const vbe_mode_t& m : b->listed) put16(rom + at, m.number), at += 2;
    put16(rom + at, 0xFFFF);
}

// ---- the functions ----

uint16_t controller_info(video_bios_t* b, _dpmi_rmregs* r) {
    uint8_t* buf = buffer(b, r, 512);
    if (!buf) return FAILED;
    // The caller asks for the longer form by placing this signature in the buffer, so it must be
    // read before the record overwrites it.
    bool vbe2 = std::memcmp(buf, "VBE2", 4) == 0 && version(b) >= 0x0200;
    uint8_t rec[512];
    vbe_controller_record(b, vbe2, r->es, uint16_t(r->edi), rec);
    // A caller without the signature may have set aside only 256 bytes, so no more than that is
    // written.
    std::memcpy(buf, rec, vbe2 ? 512 : 256);
    write_rom(b);
    return OK;
}

uint16_t mode_info(video_bios_t* b, _dpmi_rmregs* r) {
    uint32_t number = lo16(r->ecx) & ~0xC800u;  // the linear, keep-memory and CRTC bits may ride along
    const vbe_mode_t* m = find_listed(b, number);
    uint8_t* buf = buffer(b, r, 256);
    if (!m || !buf) return FAILED;
    vbe_mode_record(b, *m, buf);
    return OK;
}

uint16_t set_mode(video_bios_t* b, _dpmi_rmregs* r) {
    uint32_t bx = lo16(r->ebx);
    // BX holds the mode in its low nine bits with flags above: 0xC101 is mode 0x101, linear,
    // memory kept.
    uint32_t number = bx & 0x1FF;
    bool linear = bx & 0x4000, keep = bx & 0x8000, with_crtc = bx & 0x0800;
    // Bits 9, 10, 12 and 13 have no meaning here, and a request using them is refused.
    if (bx & 0x3600) return FAILED;
    if (number < 0x100) {
        if (linear || with_crtc) return FAILED;
        return videobios_set_mode(b, uint8_t(number), !keep) ? OK : FAILED;
    }
    const vbe_mode_t* m = find_listed(b, number);
    if (!m) return FAILED;
    // A linear request needs version 2.0 and a mode that offers it; any other request needs the
    // mode to have a window.
    if (linear ? version(b) < 0x0200 || !m->linear : !m->windowed) return FAILED;
    vbe_timing_t t = standard_timing(*m);
    if (with_crtc) {
        const uint8_t* rec = buffer(b, r, 59);
        // The last check before the card is touched, so a refused request leaves the current mode
        // as it was.
        if (version(b) < 0x0300 || !rec || !crtc_timing(rec, *m, &t)) return FAILED;
    }
    // This hold spans the registers, the palette and the clearing of memory.
    vga_window_hold(b->vga, true);
    program_mode(b, *m, t, !linear, now(b));
    videobios_load_palette256(b);
    // Must follow program_mode, which replaces the whole extension and would lose the setting.
    b->vga->ext.ports_off = b->config.notvga;
    if (!keep) std::fill(b->vga->vram.begin(), b->vga->vram.end(), uint8_t(0));
    vga_window_hold(b->vga, false);
    // Keeps the number with the linear and keep-memory flags for 4F03h to report, and drops the
    // CRTC record flag.
    b->vbe_mode = uint16_t(bx & 0xC1FF);
    b->vbe_current = m;
    // Zero lies in the past for any clock value, so 4F07h with BL=04h answers at once that no flip
    // is pending.
    b->scheduled_flip = 0;
    write_bda_for(b, *m);
    return OK;
}

uint16_t window_control(video_bios_t* b, _dpmi_rmregs* r) {
    // A linear mode set leaves ext.window false, so this function is refused there as well.
    if (!b->vbe_current || !b->vga->ext.window) return INVALID_MODE;
    if (bl_of(r) != 0) return FAILED;  // there is only window A
    if (bh_of(r) == 1) {
        set16(&r->edx, b->vga->ext.bank / VGA_BANK_SIZE);
        return OK;
    }
    if (bh_of(r) != 0) return FAILED;
    uint32_t bank = lo16(r->edx) * VGA_BANK_SIZE;
    if (bank >= b->vga->vram.size()) return FAILED;
    // The sync happens while the window still stands for the old bank; only then is the bank
    // changed.
    vga_window_sync(b->vga);
    b->vga->ext.bank = bank;
    vga_ext_changed(b->vga, now(b));
    return OK;
}

// Returns the bytes per line in BX, the pixels per line in CX and the lines that fit in DX. A
// pitch of 1280 at 16 bits gives 640 pixels and, with 4 MB, 3276 lines.
void report_scan_lines(video_bios_t* b, _dpmi_rmregs* r, uint32_t pitch) {
    const vbe_mode_t& m = *b->vbe_current;
    set16(&r->ebx, pitch);
    set16(&r->ecx, pitch / bytes_per_pixel(m.bpp));
    set16(&r->edx, uint32_t(std::min<size_t>(b->vga->vram.size() / std::max<uint32_t>(pitch, 1), 0xFFFF)));
}

uint16_t scan_line_length(video_bios_t* b, _dpmi_rmregs* r) {
    if (!b->vbe_current) return INVALID_MODE;
    const vbe_mode_t& m = *b->vbe_current;
    uint32_t bpp_bytes = bytes_per_pixel(m.bpp);
    uint32_t minimum = vbe_pitch(m);
    // The longest line with which the mode's full height still fits in memory, held to 16 bits and
    // cut to whole pixels. 1024x768 at 16 bits with 4 MB gives 5461, cut to 5460.
    uint32_t maximum = uint32_t(std::min<size_t>(b->vga->vram.size() / m.height, 0xFFFF)) / bpp_bytes * bpp_bytes;
    uint32_t pitch;
    switch (bl_of(r)) {
    case 0: pitch = lo16(r->ecx) * bpp_bytes; break;
    case 1: report_scan_lines(b, r, b->vga->ext.pitch); return OK;
    case 2:
        if (version(b) < 0x0200) return FAILED;
        // BL=02h gives the length in bytes, rounded up to a whole pixel: 1001 becomes 1002 at two
        // bytes per pixel.
        pitch = (lo16(r->ecx) + bpp_bytes - 1) / bpp_bytes * bpp_bytes;
        break;
    case 3:
        if (version(b) < 0x0200) return FAILED;
        report_scan_lines(b, r, maximum);
        return OK;
    default: return FAILED;
    }
    // A request shorter than the mode's own line is raised to it, not refused; one that is too
    // long changes nothing.
    pitch = std::max(pitch, minimum);
    if (pitch > maximum) return NOT_SUPPORTED;
    b->vga->ext.pitch = pitch;
    report_scan_lines(b, r, pitch);
    return OK;
}

uint16_t display_start(video_bios_t* b, _dpmi_rmregs* r) {
    if (!b->vbe_current) return INVALID_MODE;
    vga_ext_t& ext = b->vga->ext;
    uint32_t bpp_bytes = bytes_per_pixel(b->vbe_current->bpp);
    uint8_t sub = bl_of(r);
    switch (sub) {
    case 0x00:
    case 0x80: {
        uint64_t start = uint64_t(lo16(r->edx)) * ext.pitch + uint64_t(lo16(r->ecx)) * bpp_bytes;
        if (start >= b->vga->vram.size()) return FAILED;
        // The wait comes before the change, so the old picture stays until the retrace begins.
        if (sub == 0x80) wait_for_retrace(b);
        ext.start = uint32_t(start);
        return OK;
    }
    case 0x01:
        set16(&r->ebx, 0);
        set16(&r->ecx, ext.pitch ? (ext.start % ext.pitch) / bpp_bytes : 0);
        set16(&r->edx, ext.pitch ? ext.start / ext.pitch : 0);
        return OK;
    case 0x02:
    case 0x82:
        if (version(b) < 0x0300) return FAILED;
        // This form takes a byte address in the whole of ECX, not a pixel and line pair.
        if (r->ecx >= b->vga->vram.size()) return FAILED;
        if (sub == 0x82) wait_for_retrace(b);
        ext.start = r->ecx;
        // Remembers the retrace at which the new start will be showing; BL=04h compares the clock
        // with it and returns 1 once it is reached.
        b->scheduled_flip = vga_next_retrace(b->vga, now(b));
        return OK;
    case 0x04:
        if (version(b) < 0x0300) return FAILED;
        set16(&r->ecx, now(b) >= b->scheduled_flip ? 1 : 0);
        return OK;
    default: return FAILED;
    }
}

uint16_t dac_width(video_bios_t* b, _dpmi_rmregs* r) {
    vga_t* v = b->vga;
    if (bl_of(r) == 1) {
        r->ebx = (r->ebx & ~0xFF00u) | uint32_t(v->dac_bits) << 8;
        return OK;
    }
    if (bl_of(r) != 0) return FAILED;
    // Widths other than 6 and 8 are brought to one of them: 7 gives 6, and 10 gives 8.
    uint8_t want = bh_of(r) >= 8 ? 8 : 6;
    uint16_t result = OK;
    // A card without the wide DAC is set to 6 bits and reports that width in BH along with the
    // failure code.
    if (want == 8 && !b->config.dac8) {
        want = 6;
        result = NOT_SUPPORTED;
    }
    // Stored entries are not rescaled, so full white loaded at 6 bits (63) is a dark grey at 8
    // until the palette is loaded again.
    v->dac_bits = want;
    r->ebx = (r->ebx & ~0xFF00u) | uint32_t(want) << 8;
    return result;
}

uint16_t palette_data(video_bios_t* b, _dpmi_rmregs* r) {
    uint8_t sub = bl_of(r);
    uint32_t count = lo16(r->ecx), start = lo16(r->edx);
    if (sub != 0x00 && sub != 0x01 && sub != 0x80) return FAILED;  // no secondary palette
    // Both values come from 16-bit registers, so the 32-bit sum cannot wrap.
    if (start + count > 256) return FAILED;
    uint8_t* table = buffer(b, r, count * 4);
    if (!table) return FAILED;
    vga_t* v = b->vga;
    // In 6-bit mode the top two bits of each component are dropped, so the DAC holds no value
    // above 63.
    uint8_t mask = v->dac_bits == 8 ? 0xFF : 0x3F;
    if (sub == 0x80) wait_for_retrace(b);
    for (uint32_t i = 0; i < count; ++i) {
        // Table entries are four bytes in the order blue, green, red and a filler, while the DAC
        // keeps red first, so both directions swap the ends.
        uint8_t* e = table + 4 * i;
        uint8_t* d = v->dac[start + i];
        if (sub == 0x01) {
            e[0] = d[2], e[1] = d[1], e[2] = d[0], e[3] = 0;
        } else {
            d[0] = e[2] & mask, d[1] = e[1] & mask, d[2] = e[0] & mask;
        }
    }
    return OK;
}

uint16_t pixel_clock(video_bios_t* b, _dpmi_rmregs* r) {
    if (bl_of(r) != 0) return FAILED;
    if (!find_listed(b, lo16(r->edx) & 0x1FF)) return FAILED;
    // Answers with the clock the card would give and programs nothing: a request for 250 MHz
    // returns 200 MHz.
    r->ecx = std::min(r->ecx, MAX_PIXEL_CLOCK);
    return OK;
}

bool parse_number(const char* s, const char* end, uint32_t* out) {
    if (s == end) return false;
    std::string text(s, end);
    char* stop;
    errno = 0;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so 010 means 8.
    unsigned long v = std::strtoul(text.c_str(), &stop, 0);
    // strtoul accepts a leading minus and wraps the value round, so signs are refused here.
    if (errno || *stop || text[0] == '-' || text[0] == '+' || v > 0xFFFFFFFFul) return false;
    *out = uint32_t(v);
    return true;
}

// Takes NUM:WxHxD with an optional :win or :lfb. In 0x120:1152x864x8:lfb the first colon ends the
// number and the second starts the access part. Each failure stores its reason and returns false
// through the comma operator.
bool parse_item(const std::string& item, vbe_mode_t* m, std::string* why) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) return *why = "expected NUM:WxHxD", false;
    std::string size = item.substr(colon + 1), access;
    size_t second = size.find(':');
    if (second != std::string::npos) {
        access = size.substr(second + 1);
        size.resize(second);
    }
    uint32_t number, w, h, d;
    // The search starts after the first colon, so the x of a hexadecimal mode number is not taken
    // for a separator. Width, height and depth cannot be hexadecimal for the same reason.
    size_t x1 = size.find('x'), x2 = x1 == std::string::npos ? x1 : size.find('x', x1 + 1);
    if (!parse_number(item.data(), item.data() + colon, &number) || x2 == std::string::npos ||
        !parse_number(size.data(), size.data() + x1, &w) || !parse_number(size.data() + x1 + 1, size.data() + x2, &h) ||
        !parse_number(size.data() + x2 + 1, size.data() + size.size(), &d))
        return *why = "expected NUM:WxHxD", false;
    // set_mode reads nine bits of mode number and sends anything below 0x100 to the standard BIOS
    // modes.
    if (number < 0x100 || number > 0x1FF) return *why = "mode number must be 0x100-0x1FF", false;
    // The CRT controller counts characters of 8 dots, so other widths could not be programmed
    // exactly.
    if (w < 8 || w > 2048 || w % 8) return *why = "width must be 8-2048 and a multiple of 8", false;
    if (h < 1 || h > 2048) return *why = "height must be 1-2048", false;
    if (d != 8 && d != 15 && d != 16 && d != 24 && d != 32) return *why = "depth must be 8, 15, 16, 24 or 32", false;
    bool windowed = true, linear = true;
    if (access == "win") linear = false;
    else if (access == "lfb") windowed = false;
    else if (!access.empty()) return *why = "access must be :win or :lfb", false;
    *m = vbe_mode_t{uint16_t(number), uint16_t(w), uint16_t(h), uint8_t(d), windowed, linear};
    return true;
}

}  // namespace

std::vector<vbe_mode_t> vbe_default_modes() {
    std::vector<vbe_mode_t> m = {
        {0x100, 640, 400, 8, true, true},  {0x101, 640, 480, 8, true, true},
        {0x103, 800, 600, 8, true, true},  {0x105, 1024, 768, 8, true, true},
    };
    // Each size has three consecutive numbers for 15, 16 and 32 bits: 640x480 gets 0x110, 0x111
    // and 0x112.
    const struct { uint16_t first, w, h; } groups[] = {{0x10D, 320, 200}, {0x110, 640, 480}, {0x113, 800, 600}, {0x116, 1024, 768}};
    for (const auto& g : groups) {
        const uint8_t depths[3] = {15, 16, 32};
        for (int i = 0; i < 3; ++i) m.push_back({uint16_t(g.first + i), g.w, g.h, depths[i], true, true});
    }
    return m;
}

bool vbe_modes_parse(const char* text, std::vector<vbe_mode_t>* out, std::string* error) {
    // Collected apart from *out, which is replaced only when the whole text has parsed. error must
    // not be null.
    std::vector<vbe_mode_t> modes;
    std::string all = text ? text : "";
    if (all.empty()) return *error = "the mode list is empty", false;
    size_t at = 0;
    // The comparison includes the end of the text, so a trailing plus yields an empty item, which
    // parse_item refuses.
    while (at <= all.size()) {
        size_t plus = all.find('+', at);
        std::string item = all.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        at = plus == std::string::npos ? all.size() + 1 : plus + 1;
        vbe_mode_t m;
        std::string why;
        if (!parse_item(item, &m, &why)) return *error = "mode \"" + item + "\": " + why, false;
        for (const vbe_mode_t& o : modes)
            if (o.number == m.number) return *error = "mode \"" + item + "\": number listed twice", false;
        if (modes.size() == MAX_MODES) return *error = "more than 64 modes", false;
        modes.push_back(m);
    }
    *out = modes;
    return true;
}

uint32_t vbe_pitch(const vbe_mode_t& m) { return uint32_t(m.width) * bytes_per_pixel(m.bpp); }

void vbe_controller_record(const video_bios_t* b, bool vbe2, uint16_t seg, uint16_t off, uint8_t out[512]) {
    std::memset(out, 0, 512);
    std::memcpy(out, "VESA", 4);
    put16(out + 4, version(b));
    uint32_t caps = (b->config.dac8 ? 1u : 0u) | (b->config.notvga ? 2u : 0u);
    put32(out + 10, caps);
    // Memory is reported in blocks of 64 KB: 4 MB gives 64.
    put16(out + 18, uint32_t(b->vga->vram.size() / 0x10000));
    auto far = [](uint16_t s, uint32_t o) { return uint32_t(s) << 16 | (o & 0xFFFF); };
    uint32_t ptrs[4];
    const char* strings[4] = {OEM_STRING, OEM_VENDOR, OEM_PRODUCT, OEM_REVISION};
    if (vbe2) {
        // The 2.0 form carries its strings in the OEM data area, the modes in the reserved one.
        uint32_t at = 256;
        for (int i = 0; i < 4; ++i) {
            std::memcpy(out + at, strings[i], std::strlen(strings[i]) + 1);
            // The pointers name the caller's buffer at seg:off, where the record will end up, not
            // the local array being filled.
            ptrs[i] = far(seg, off + at);
            at += uint32_t(std::strlen(strings[i])) + 1;
        }
        uint32_t list = 34;
        put32(out + 14, far(seg, off + list));
        for (const vbe_mode_t& m : b->listed) put16(out + list, m.number), list += 2;
        put16(out + list, 0xFFFF);
    } else {
        // The short form has no room for its own strings, so its pointers lead to the copies
        // write_rom places in segment 0xC000.
        uint32_t at = VBE_ROM_STRINGS;
        for (int i = 0; i < 4; ++i) {
            ptrs[i] = far(0xC000, at - 0xC0000);
            at += uint32_t(std::strlen(strings[i])) + 1;
        }
        put32(out + 14, far(0xC000, VBE_ROM_MODES - 0xC0000));
    }
    put32(out + 6, ptrs[0]);
    if (version(b) >= 0x0200) {
        put16(out + 20, 0x0100);
        put32(out + 22, ptrs[1]);
        put32(out + 26, ptrs[2]);
        put32(out + 30, ptrs[3]);
    }
}

void vbe_mode_record(const video_bios_t* b, const vbe_mode_t& m, uint8_t out[256]) {
    std::memset(out, 0, 256);
    uint16_t ver = version(b);
    // Versions before 2.0 have no linear frame buffer, so the mode's linear flag is hidden from
    // them.
    bool linear = m.linear && ver >= 0x0200;
    uint32_t attributes = 0x01 | 0x02 | 0x08 | 0x10;  // supported, extended record, colour, graphics
    if (b->config.notvga) attributes |= 0x20;
    if (!m.windowed) attributes |= 0x40;
    if (linear) attributes |= 0x80;
    if (ver >= 0x0300) attributes |= 0x100;  // double scan offered (CRTC records)
    put16(out + 0, attributes);
    if (m.windowed) {
        out[2] = 0x07;                    // window A: exists, readable, writable
        // Granularity and size are both the bank size because window_control multiplies the
        // caller's position by it; the two must stay equal.
        put16(out + 4, VGA_BANK_SIZE / 1024);
        put16(out + 6, VGA_BANK_SIZE / 1024);
        put16(out + 8, 0xA000);
    }
    uint32_t pitch = vbe_pitch(m);
    put16(out + 16, pitch);
    put16(out + 18, m.width);
    put16(out + 20, m.height);
    out[22] = 8;
    out[23] = 16;
    out[24] = 1;
    out[25] = m.bpp;
    out[26] = 1;
    out[27] = m.bpp == 8 ? 4 : 6;  // packed pixel, direct colour
    uint32_t pages = image_pages(b, m);
    out[29] = uint8_t(pages);
    out[30] = 1;
    // Mask sizes and positions: red, green, blue, reserved.
    uint8_t masks[8] = {};
    switch (m.bpp) {
    // The values are pairs of size and position: red is 5 bits from bit 10, green 5 from bit 5,
    // blue 5 from bit 0. They must agree with how the scan-out takes pixels apart.
    case 15: { const uint8_t v[8] = {5, 10, 5, 5, 5, 0, 1, 15}; std::memcpy(masks, v, 8); break; }
    case 16: { const uint8_t v[8] = {5, 11, 6, 5, 5, 0, 0, 0}; std::memcpy(masks, v, 8); break; }
    case 24: { const uint8_t v[8] = {8, 16, 8, 8, 8, 0, 0, 0}; std::memcpy(masks, v, 8); break; }
    case 32: { const uint8_t v[8] = {8, 16, 8, 8, 8, 0, 8, 24}; std::memcpy(masks, v, 8); break; }
    default: break;
    }
    std::memcpy(out + 31, masks, 8);
    if (ver >= 0x0200 && linear) put32(out + 40, VBE_LFB_BASE);
    // Version 3.0 states the pitch, page counts and masks separately for linear use; the page
    // count of an access the mode lacks is 0.
    if (ver >= 0x0300) {
        put16(out + 50, pitch);
        out[52] = m.windowed ? uint8_t(pages) : 0;
        out[53] = linear ? uint8_t(pages) : 0;
        std::memcpy(out + 54, masks, 8);
        put32(out + 62, MAX_PIXEL_CLOCK);
    }
}

// Gives the display back to the standard registers. With vbe_current null, the window, scan line
// and display start functions answer 0x034F.
void vbe_leave(video_bios_t* b) {
    vga_window_hold(b->vga, true);
    b->vga->ext = vga_ext_t{};
    b->vbe_mode = 0;
    b->vbe_current = nullptr;
    vga_ext_changed(b->vga, now(b));
    vga_window_hold(b->vga, false);
}

bool vbe_int10(video_bios_t* b, _dpmi_rmregs* r) {
    uint16_t ver = version(b);
    // Version 0 means no VESA BIOS, and false tells the caller that the request was not handled
    // here.
    if (ver == 0) return false;
    uint8_t function = uint8_t(r->eax);
    uint8_t last = ver >= 0x0300 ? 0x0B : ver >= 0x0200 ? 0x0A : 0x08;
    if (function > last) return true;  // not in this version: AL stays the function number
    uint16_t result;
    switch (function) {
    case 0x00: result = controller_info(b, r); break;
    case 0x01: result = mode_info(b, r); break;
    case 0x02: result = set_mode(b, r); break;
    case 0x03:
        // Outside a VBE mode this reports the mode byte the standard BIOS keeps at 0x449.
        set16(&r->ebx, b->vbe_current ? b->vbe_mode : b->memory[0x449]);
        result = OK;
        break;
    case 0x05: result = window_control(b, r); break;
    case 0x06: result = scan_line_length(b, r); break;
    case 0x07: result = display_start(b, r); break;
    case 0x08: result = dac_width(b, r); break;
    case 0x09: result = palette_data(b, r); break;
    case 0x0B: result = pixel_clock(b, r); break;
    default: result = FAILED; break;  // 4F04h state save, 4F0Ah protected-mode interface
    }
    set16(&r->eax, result);
    return true;
}
