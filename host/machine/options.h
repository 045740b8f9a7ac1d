// Host options: which devices the board has and how the machine runs. Read from the
// environment variable VELMORA_HOST (see README), a comma-separated list of key=value
// items, or set by tests.
#pragma once

#include <cstdint>
#include <string>

#include "devices/esfm/lineout.h"

enum machine_mode_t {
    MACHINE_DETERMINISTIC,  // time moves only when the foreground waits
    MACHINE_REALTIME,       // time follows a driver thread (host clock or audio device)
};

struct machine_options_t {
    machine_mode_t mode = MACHINE_DETERMINISTIC;
    uint64_t wait_step = 143;       // ticks a foreground poll advances (about 10 us)
    bool pci = true;                // a PCI bus with a host bridge
    bool solo1 = false;             // an ESS Solo-1 on bus 0; the card then answers at its BAR
    uint32_t solo1_bar = 0xE401;    // its I/O BAR at config offset 0x14
    bool pci_bridge = false;        // a PCI-to-PCI bridge on bus 0 ...
    uint8_t bridge_secondary = 1;   // ... leading to this bus
    bool bridge_solo1 = false;      // the Solo-1 sits behind the bridge instead
    int card_base = 0x220;          // ESFM card base port (ISA); 0 = no card
    bool card_fm_only = false;      // the card answers only at 0x388 (no mixer)
    double gain_db = ESFM_LINEOUT_GAIN_DB;  // the card's line-out gain
    bool card_raw = false;          // the card's output skips the line-out: the chip's samples
    int cpu = 586;                  // 386 (no alignment-check flag), 486 (no CPUID) or 586
    bool tsc = true;                // the CPU reports a time-stamp counter
    bool mmx = true;                // the CPU reports MMX
    uint32_t ram_mib = 16;          // memory in MiB; all above the first is extended memory
    std::string data_dir;           // where DOS data files live; empty = automatic
    // The display card.
    uint16_t vbe = 0x0300;          // VESA BIOS version: 0 none, 0x0102, 0x0200, 0x0300
    uint32_t vram_kib = 4096;       // the VESA modes' memory, a multiple of 64 KiB
    std::string vbe_modes;          // the mode list (NUM:WxHxD[:win|:lfb]+...); empty: standard
    bool dac8 = true;               // the DAC can be switched to 8 bits per colour
    bool notvga = false;            // the controller is not VGA compatible
    // Frontends, each a driver by name (empty: the default for the mode, see frontend.h).
    std::string audio;              // sdl, wav, none
    std::string wav;                // the file the wav driver writes
    uint32_t audio_rate = 0;        // output rate in Hz; 0: the device's own, the chip's for wav
    std::string video;              // sdl (the window) or none
    uint32_t scale = 0;             // the window's integer scale; 0: the largest that fits
    std::string capture;            // a folder that receives every capture_every-th frame as PNG
    uint32_t capture_every = 1;
    std::string input;              // script, none, and the window's keys
    std::string keys;               // the key script the script driver reads
};

// Parses "key=value,key=value" (see README) over *out. On a bad item returns false with
// *out unchanged and, when error is given, the item (and for a mode list what is wrong
// with it) in *error.
bool machine_options_parse(const char* text, machine_options_t* out, std::string* error = nullptr);
// Whether the text has an item for `key` (so a program may choose its own default).
bool machine_options_name(const char* text, const char* key);
// VELMORA_HOST, or the defaults when unset. Exits with a message when it does not parse.
machine_options_t machine_options_from_env();
