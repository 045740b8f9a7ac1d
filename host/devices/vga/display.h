// The display card on the board: the VGA (vga.h) with its video BIOS and VESA BIOS
// (bios.h) behind INT 10h, its memory window at 0xA0000-0xBFFFF, its linear frame buffer at
// 0xE0000000, and the frames it shows at the start of every vertical retrace.
//
// Reads of Input Status 1 in the foreground are polls: a read that finds the same value as
// the read before it (with no other platform call between) reports a poll that found
// nothing new, up to the next change of the bits the loop can be waiting for. Once such a
// run of reads has seen the blanking bit both set and clear without ending, the loop waits
// for the retrace bit alone, and the poll reaches to the next retrace edge. Deterministic
// time then advances (one step at most, so every edge is met exactly); real time sleeps.
// A real-time foreground that slept wakes a little late, and the retrace of mode 13h lasts
// 64 us: a read reports the retrace (and the blanking) as set when it began since the read
// before, as a CPU polling all the while would have seen it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "devices/device.h"
#include "devices/vga/bios.h"
#include "devices/vga/vga.h"

struct display_t {
    vga_t vga;
    video_bios_t bios;
    const device_services_t* services = nullptr;
    // The retrace status is read by interrupt handlers on the clock's thread in real time.
    std::mutex lock;
    vga_frame_t frame;           // the last scan-out
    video_text_t text{};
    uint64_t retraces = 0;       // vertical retraces begun since power-on
    uint64_t checked = 0;        // real time: host tick up to which retraces are counted
    uint64_t fired = 0;          // deterministic time: the tick of the last retrace event
    // The current run of Input Status 1 reads: the platform call count at the last one.
    uint64_t run_calls = UINT64_MAX;
    uint8_t run_value = 0;
    uint64_t last_read = 0;      // host tick of the last foreground status read
    bool run_saw[2] = {};
};

// Power-on: the card with `config`'s VESA BIOS, its memory mapped, text mode 3 set.
void display_reset(display_t* d, const device_services_t* s, const vbe_config_t& config);
port_handler_t display_ports(display_t* d);
// Deterministic time: the retraces, each showing a frame.
event_source_t display_source(display_t* d);
// Real time: the retraces met by the foreground.
foreground_hook_t display_foreground(display_t* d);
// INT 10h.
rm_handler_t display_int10(display_t* d);

// The console path: every byte of `text` through the BIOS teletype at the cursor (CR, LF,
// backspace, bell, wrap and scroll), as DOS writes a program's standard output.
void display_console_write(display_t* d, const char* text, size_t length);
// The scanned-out picture of the moment (tests, tools): the same frame a retrace shows.
const vga_frame_t& display_snapshot(display_t* d);
