// Helpers of the display tests: a card with its BIOS built alone (no machine, a clock the
// test moves), register writes by port, INT 10h through DPMI on the machine, and pictures
// written for looking at.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../machine/machine_fixture.h"
#include "board/board.h"
#include "devices/vga/bios.h"
#include "devices/vga/font.h"
#include "devices/vga/vga.h"
#include "frontends/headless/png.h"
#include "platform/platform.h"

// A card and its BIOS on their own.
struct card_t {
    std::unique_ptr<vga_t> vga = std::make_unique<vga_t>();
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100000);
    video_bios_t bios;
    uint64_t now = 0;

    explicit card_t(const vbe_config_t& config = vbe_config_t{}, const consolefont_t* font = nullptr) {
        bios_clock_t clock{this, [](void* c) { return static_cast<card_t*>(c)->now; },
                           [](void* c, uint64_t t) { static_cast<card_t*>(c)->now = t; }};
        videobios_reset(&bios, vga.get(), memory.data(), config, font, clock);
    }
    void out(uint16_t port, uint8_t value) { vga_port_write(vga.get(), port, value, now); }
    uint8_t in(uint16_t port) { return vga_port_read(vga.get(), port, now); }
    void seq(uint8_t index, uint8_t value) { out(0x3C4, index), out(0x3C5, value); }
    void crtc(uint8_t index, uint8_t value) { out(0x3D4, index), out(0x3D5, value); }
    void gc(uint8_t index, uint8_t value) { out(0x3CE, index), out(0x3CF, value); }
    uint8_t crtc_read(uint8_t index) { return out(0x3D4, index), in(0x3D5); }
    // Mode 13h with chain-4 switched off: the planar 320-wide layout.
    void unchained() {
        videobios_set_mode(&bios, 0x13, true);
        seq(0x04, 0x06);
        crtc(0x14, 0x00);
        crtc(0x17, 0xE3);
    }
    uint8_t* window() { return vga->window; }
    void int10(_dpmi_rmregs* r) { videobios_int10(&bios, r); }
};

inline uint32_t expand6(uint8_t v) { return uint32_t((v << 2) | (v >> 4)); }
inline uint32_t dac_colour(const vga_t& v, uint8_t index) {
    const uint8_t* e = v.dac[index];
    return expand6(e[0]) << 16 | expand6(e[1]) << 8 | expand6(e[2]);
}

// A font whose glyph rows are a pattern of the character and the row: every bit is known.
inline consolefont_t pattern_font() {
    consolefont_t f{};
    for (int c = 0; c < 256; ++c)
        for (int r = 0; r < CONSOLEFONT_HEIGHT; ++r) f.glyphs[c][r] = uint8_t(c ^ (r * 0x11));
    return f;
}

// Writes a frame into the build folder so a person can look at it.
inline void save_frame(const vga_frame_t& f, const std::string& name) {
    std::string error;
    png_write_rgb(std::string(VELMORA_BIN_DIR) + "/../" + name, f.pixels.data(), f.width, f.height, &error);
}

// INT 10h through DPMI 0300h as the library calls it, DOS buffers and memory of the machine.
inline _dpmi_rmregs int10(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0,
                          uint16_t es = 0, uint32_t edi = 0) {
    _dpmi_rmregs r{};
    r.eax = eax, r.ebx = ebx, r.ecx = ecx, r.edx = edx, r.es = es, r.edi = edi;
    dpmi_regs_t d{};
    d.eax = 0x0300;
    d.ebx = 0x10;
    d.es_edi = &r;
    EXPECT_FALSE(dpmi_int31(&d));
    return r;
}
// A DOS buffer of `paragraphs` from DPMI 0100h: its segment.
inline uint16_t dos_buffer(uint32_t paragraphs) {
    dpmi_regs_t d{};
    d.eax = 0x0100;
    d.ebx = paragraphs;
    EXPECT_FALSE(dpmi_int31(&d));
    return uint16_t(d.eax);
}
inline uint8_t* at(uint32_t linear, uint32_t size = 1) { return static_cast<uint8_t*>(mem_linear(linear, size)); }
inline uint16_t word(uint32_t linear) {
    const uint8_t* p = at(linear, 2);
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t dword(uint32_t linear) { return word(linear) | uint32_t(word(linear + 2)) << 16; }

// A deterministic PC with its display.
class DisplayTest : public MachineTest {
protected:
    display_t& display() { return machine_board()->display; }
    vga_t& vga() { return display().vga; }
    void boot_with(const char* host_options) {
        machine_options_t o;
        std::string error;
        ASSERT_TRUE(machine_options_parse(host_options, &o, &error)) << error;
        boot(o);
    }
};
