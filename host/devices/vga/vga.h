// The VGA display card as a program sees it: Miscellaneous Output, Sequencer, CRT
// controller, graphics and attribute controllers, the DAC, Input Status 1, 256 KiB of video
// memory in four planes, and the video memory of the VESA modes. Modelled: every register
// stored as written (CRTC 0x00-0x07 write-protected by bit 7 of 0x11, except the line
// compare bit of 0x07); chain-4, odd/even and unchained addressing through the map mask;
// the graphics controller's write modes 0-3 with set/reset, rotate, logical function, bit
// mask and latches for accesses through vga_mem_read/vga_mem_write; the CRTC scan-out of
// text, 16- and 256-colour graphics (byte/word/doubleword addressing, offset, start address,
// maximum scan line, double scan, line compare, display end with its overflow bits) and of
// the packed-pixel and direct-colour modes the VESA BIOS sets; refresh and retrace timing
// from the programmed registers. Left out: pixel panning, the graphics controller's colour
// compare read mode through the plain window, light pen, split-screen panning control, and
// the EGA-compatible monochrome memory maps beyond register storage.
//
// The memory window at 0xA0000-0xBFFFF is plain host memory (`window`) that the program
// stores into directly. The card keeps it in one of a few layouts chosen by the registers
// (vga_window_sync / the register writes keep it exact, see window.cpp) so that it always
// shows, and files into the planes, what was written under the map mask of that moment.
// The planar kernels select their plane with vga_select_direct instead and store into the
// plane itself, which leaves the window alone.
//
// A vga_t is a plain record: tests build one alone; the board owns the machine's card.
// Time is passed in, in master clock ticks (MACHINE_HZ).
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t VGA_PLANE_SIZE = 0x10000;
constexpr uint32_t VGA_WINDOW_BASE = 0xA0000;   // linear address of the window
constexpr uint32_t VGA_WINDOW_SIZE = 0x20000;   // 0xA0000-0xBFFFF
constexpr uint32_t VGA_BANK_SIZE = 0x10000;     // the VESA modes' bank window at 0xA0000
constexpr uint32_t VGA_DOT_CLOCK_25 = 25175000; // Miscellaneous Output clock select 0
constexpr uint32_t VGA_DOT_CLOCK_28 = 28322000; // clock select 1

// Extended (SVGA) state, set by the VESA BIOS; no VGA port reaches it. In linear mode the
// CRTC's timing and display end still hold (with the high bits below), but pixels come from
// `vram` at `start` with `pitch` bytes per line.
struct vga_ext_t {
    bool linear = false;     // packed-pixel / direct-colour scan-out from vram
    uint8_t bpp = 8;         // 8, 15, 16, 24 or 32
    uint8_t pixel_dots = 1;  // dots per pixel (2 for the 320-wide modes)
    uint32_t pitch = 0;      // bytes per scan line
    uint32_t start = 0;      // display start, byte offset in vram
    uint32_t dot_clock = 0;  // Hz; 0 = the clock Miscellaneous Output selects
    uint8_t h_high = 0;      // bit 8 of the horizontal total (bit 0) and display end (bit 1)
    uint8_t v_high = 0;      // bit 10 of vertical total (0), display end (1), retrace start
                             // (2), blank start (3), line compare (4)
    bool window = false;     // the 64 KiB window at 0xA0000 shows vram from `bank`
    uint32_t bank = 0;       // byte offset of the window in vram
    bool ports_off = false;  // a controller that is not VGA compatible, in a VESA mode
};

// How the window bytes relate to video memory right now (window.cpp).
enum vga_layout_t : uint8_t {
    VGA_LAYOUT_OFF,      // not decoded: reads 0xFF, stores are lost
    VGA_LAYOUT_PLANE,    // unchained, one plane written: the window is that plane
    VGA_LAYOUT_CHAIN4,   // chain-4 with all planes enabled: byte A is plane A&3, offset A&~3
    VGA_LAYOUT_ODDEVEN,  // odd/even into planes 0 and 1: byte A is plane A&1, offset A&~1
    VGA_LAYOUT_GENERAL,  // any other mask or write mode: stores found by comparison
    VGA_LAYOUT_BANK,     // a VESA mode's bank window into vram
};

// The programmed timing, in dots and scan lines.
struct vga_timing_t {
    uint32_t dot_clock;     // Hz
    uint32_t line_dots;     // horizontal total
    uint32_t display_dots;  // horizontal display end
    uint32_t frame_lines;   // vertical total
    uint32_t display_lines; // vertical display end
    uint32_t retrace_start; // first line of the vertical retrace
    uint32_t retrace_end;   // first line after it
};

struct vga_t {
    // ---- registers
    uint8_t misc;
    uint8_t feature;
    uint8_t seq_index, seq[5];
    uint8_t crtc_index, crtc[0x19];
    uint8_t gc_index, gc[9];
    uint8_t ac_index;  // with the palette address source in bit 5
    bool ac_data;      // the next 0x3C0 write is data (flip-flop, reset by reading 0x3DA)
    uint8_t ac[0x15];
    uint8_t dac[256][3];       // red, green, blue as written (6 bits unless dac_bits is 8)
    uint8_t dac_bits;          // 6 or 8, switched by the VESA BIOS
    uint8_t pel_mask;
    uint8_t dac_write_index, dac_write_step, dac_write_latch[3];
    uint8_t dac_read_index, dac_read_step;
    bool dac_reading;          // the last index written was the read index (0x3C7 reads 3)
    uint8_t latch[4];
    vga_ext_t ext;

    // ---- memory
    uint8_t planes[4][VGA_PLANE_SIZE];
    std::vector<uint8_t> vram;        // the VESA modes' memory (the linear frame buffer)
    // The window is copied to and from the planes at every plain plane select; half a page
    // keeps the copies' loads and stores from sharing 4 KiB page offsets, which stalls them.
    uint8_t spacing[2048];
    uint8_t window[VGA_WINDOW_SIZE];  // what the CPU sees at 0xA0000-0xBFFFF
    uint8_t spacing2[2048];
    uint8_t shadow[VGA_WINDOW_SIZE];  // the window as last armed (stores are differences)
    vga_layout_t layout;
    uint32_t layout_key;              // registers the layout was armed from
    // In a run of direct selects (vga_select_direct): the kernels store into the planes
    // themselves, stores through the window are found by comparison with `shadow`.
    bool direct;
    uint8_t held;                     // vga_window_hold depth: mapping writes wait for the release

    // ---- time
    vga_timing_t timing;
    uint64_t anchor_tick;  // tick at which the beam was at anchor_dot of its frame
    uint64_t anchor_dot;
    uint64_t frames;       // vertical retraces begun (blink phase)
};

// Power-on state: registers zero, memory clear, `vram_bytes` of VESA memory (a multiple of
// 64 KiB). The BIOS then sets a mode.
void vga_reset(vga_t* v, uint32_t vram_bytes);

// One byte access to ports 0x3B4-0x3DA at tick `now`. Reads of Input Status 1 also reset
// the attribute controller's flip-flop.
uint8_t vga_port_read(vga_t* v, uint16_t port, uint64_t now);
void vga_port_write(vga_t* v, uint16_t port, uint8_t value, uint64_t now);
// The extended state changed (the VESA BIOS wrote v->ext): re-time and re-arm the window.
void vga_ext_changed(vga_t* v, uint64_t now);

// Files every store made through the window into video memory; the window stays valid.
// Called before anything looks at the planes or vram (scan-out, BIOS, tests).
void vga_window_sync(vga_t* v);
// The BIOS programs many registers in a row with nothing stored between: holding files the
// window once, lets the register writes through without re-arming it, and the last
// release arms it for the registers as they then are. Holds nest.
void vga_window_hold(vga_t* v, bool hold);
// The planar kernels' plane select (the platform's vga_select_plane): the map mask `mask`
// written as the word 0x02 | mask << 8 to 0x3C4 writes it, for the `bytes` the kernel stores
// next from window byte `address` on. When the card is unchained with plain writes (write
// mode 0, no set/reset, rotation, function or bit mask), `mask` names one plane and the
// bytes lie in the decoded window, the select is direct: the window is filed once when the
// first of a run of direct selects comes and is then left alone, and the result is where
// those bytes are in the plane's own memory. The kernel stores only there until its next
// select. Otherwise nothing changes and the result is null (the caller writes the ports).
uint8_t* vga_select_direct(vga_t* v, uint8_t mask, const uint8_t* address, uint32_t bytes);
// A memory access at window offset `offset` (0 = 0xA0000) through the full graphics
// controller (latches, write modes, logical function, bit mask). The window is synced first.
uint8_t vga_mem_read(vga_t* v, uint32_t offset);
void vga_mem_write(vga_t* v, uint32_t offset, uint8_t value);

// ---- timing
// Input Status 1 at `now`: bit 3 vertical retrace, bit 0 display blanked (also between lines).
uint8_t vga_status(const vga_t* v, uint64_t now);
// The next tick after `now` at which a status bit in `bits` changes; UINT64_MAX for never.
uint64_t vga_next_status_change(const vga_t* v, uint64_t now, uint8_t bits);
// The next tick after `now` at which a vertical retrace begins; UINT64_MAX for never.
uint64_t vga_next_retrace(const vga_t* v, uint64_t now);
// The refresh rate in millihertz.
uint32_t vga_refresh_mhz(const vga_t* v);

// ---- scan-out
// One displayed frame as 32-bit pixels 0x00RRGGBB, `width` x `height` as the CRTC scans it
// out (every repeated line included).
struct vga_frame_t {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool text = false;       // a text mode: the cells below are meaningful
    uint32_t columns = 0, rows = 0;
    std::vector<uint16_t> cells;  // character | attribute << 8, row by row
};
// Renders what the card shows now (syncs the window first).
void vga_scanout(vga_t* v, vga_frame_t* out);
// Counts a vertical retrace (the blink phase advances every 16 of them).
void vga_retrace_begun(vga_t* v);
