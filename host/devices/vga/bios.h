// The video BIOS of the card (the ROM at 0xC0000): INT 10h mode set for the colour text
// mode 3 and the 256-colour mode 13h, cursor shape and position, active page, scrolling,
// character output and teletype, palette and blink control, the display combination and
// EGA information queries, and the VESA BIOS Extension (vbe.cpp) when one is fitted. It
// programs the card through its registers and memory as a real BIOS does, and keeps the
// BIOS data area true: 0x449 mode, 0x44A columns, 0x44C page size, 0x44E page start,
// 0x450 cursor positions, 0x460 cursor shape, 0x462 page, 0x463 CRTC port, 0x484 last row,
// 0x485 character height. Functions it does not have return with the registers unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/vga/vga.h"

struct _dpmi_rmregs;
struct consolefont_t;

// One mode of the VESA BIOS's list.
struct vbe_mode_t {
    uint16_t number;
    uint16_t width, height;
    uint8_t bpp;     // 8, 15, 16, 24 or 32
    bool windowed;   // reachable through the bank window at 0xA0000
    bool linear;     // reachable through the linear frame buffer (VBE 2.0 and later)
};

struct vbe_config_t {
    uint16_t version = 0x0300;          // 0 = no VESA BIOS, else 0x0102, 0x0200, 0x0300
    uint32_t vram_kib = 4096;           // a multiple of 64
    std::vector<vbe_mode_t> modes;      // the mode list wanted (vbe_default_modes if empty)
    bool dac8 = true;                   // the DAC can be switched to 8 bits
    bool notvga = false;                // the controller is not VGA compatible
};

// Time as the BIOS needs it: the present tick, and a wait that returns at a later tick
// (the retrace waits of 4F07h and 4F09h).
struct bios_clock_t {
    void* ctx = nullptr;
    uint64_t (*now)(void* ctx) = nullptr;
    void (*wait_until)(void* ctx, uint64_t tick) = nullptr;
};

struct video_bios_t {
    vga_t* vga = nullptr;
    uint8_t* memory = nullptr;           // conventional memory, 1 MiB (BDA, ROM, buffers)
    const consolefont_t* font = nullptr; // the text font loaded into plane 2; none = blank
    bios_clock_t clock;
    vbe_config_t config;
    std::vector<vbe_mode_t> listed;      // the modes that fit in video memory
    // The VESA mode set last (0 while a VGA mode is set), as 4F03h reports it.
    uint16_t vbe_mode = 0;
    const vbe_mode_t* vbe_current = nullptr;
    uint64_t scheduled_flip = 0;         // tick of the retrace that shows a scheduled start
};

// Power-on: the card reset with the configured memory, the ROM's tables written, and text
// mode 3 set. `memory` and `vga` must outlive the BIOS.
void videobios_reset(video_bios_t* b, vga_t* vga, uint8_t* memory, const vbe_config_t& config,
                     const consolefont_t* font, const bios_clock_t& clock);
// INT 10h with the registers of a real-mode call (DPMI 0300h).
void videobios_int10(video_bios_t* b, _dpmi_rmregs* r);
// AH=00h: sets VGA mode `mode` (3 or 0x13); false for a mode the BIOS does not have.
bool videobios_set_mode(video_bios_t* b, uint8_t mode, bool clear);

// ---- VESA BIOS Extension (vbe.cpp)
// The standard mode list: 0x100 640x400x8, 0x101 640x480x8, 0x103 800x600x8, 0x105
// 1024x768x8, 0x10D-0x10F 320x200 at 15/16/32 bits, 0x110-0x118 640x480, 800x600 and
// 1024x768 at 15/16/32 bits, each windowed and linear.
std::vector<vbe_mode_t> vbe_default_modes();
// Parses a `vbe_modes` text: NUM:WxHxD items joined by '+', each optionally followed by
// ":win" (windowed access only) or ":lfb" (linear only). False with the reason in *error.
bool vbe_modes_parse(const char* text, std::vector<vbe_mode_t>* out, std::string* error);
// Bytes per scan line of a mode.
uint32_t vbe_pitch(const vbe_mode_t& m);
// The records of 4F00h (512 bytes; `vbe2` = the caller asked for the 2.0 form, placed at
// seg:off) and 4F01h (256 bytes) as the BIOS returns them.
void vbe_controller_record(const video_bios_t* b, bool vbe2, uint16_t seg, uint16_t off, uint8_t out[512]);
void vbe_mode_record(const video_bios_t* b, const vbe_mode_t& m, uint8_t out[256]);
// AX=4Fxxh; false when no VESA BIOS is fitted (then nothing is touched).
bool vbe_int10(video_bios_t* b, _dpmi_rmregs* r);
// A VGA mode was set through AH=00h: the extended state is off.
void vbe_leave(video_bios_t* b);

// Physical address of the linear frame buffer.
constexpr uint32_t VBE_LFB_BASE = 0xE0000000;
// Where the ROM keeps the VESA strings and mode list (segment 0xC000).
constexpr uint32_t VBE_ROM_STRINGS = 0xC0100;
constexpr uint32_t VBE_ROM_MODES = 0xC0200;

// ---- internal to the BIOS's files
// The default 256-colour palette into the DAC (6-bit values).
void videobios_load_palette256(video_bios_t* b);
// A byte of conventional memory or of the card's window, by linear address.
uint8_t* videobios_linear(video_bios_t* b, uint32_t linear);
