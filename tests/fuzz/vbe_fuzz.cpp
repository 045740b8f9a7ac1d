// The VESA BIOS's outside input: the vbe_modes text of the host options, and the mode
// records and mode words a program asks for. The input is a mode list text up to a NUL,
// then bytes that choose the version and memory and make INT 10h calls: 4F01h with any
// mode number, 4F02h with any mode word and CRTC record, window, scan line, display start
// and palette calls. A refused text is an error message and no modes; records stay inside
// their 256 (4F01h) and 512 (4F00h) bytes; AX is success or a VBE failure code; every mode
// set shows a picture the scan-out can draw.
//
// Long run: build-fuzz/bin/vbe_fuzz -max_total_time=3600 tests/fuzz/corpus/vbe
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/vga/bios.h"
#include "devices/vga/vga.h"
#include "platform/platform.h"

namespace {

struct cursor_t {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return left ? (left--, *p++) : 0; }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

constexpr uint32_t BUFFER = 0x20000;  // ES = 0x2000: the records land here
constexpr uint32_t GUARD = 0xA5;

void check_ax(const _dpmi_rmregs& r, uint16_t function) {
    const uint16_t ax = uint16_t(r.eax);
    if (ax != 0x004F && ax != 0x014F && ax != 0x024F && ax != 0x034F && ax != function) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t text_size = nul ? size_t(nul - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), text_size);
    cursor_t in{data + text_size + (nul ? 1 : 0), size - text_size - (nul ? 1 : 0)};

    vbe_config_t config;
    std::string error;
    if (!vbe_modes_parse(text.c_str(), &config.modes, &error)) {
        if (error.empty() || !config.modes.empty()) std::abort();
    }
    static const uint16_t VERSIONS[4] = {0x0102, 0x0200, 0x0300, 0x0300};
    config.version = VERSIONS[in.byte() & 3];
    config.vram_kib = 64u * (1 + (in.byte() & 63));
    config.dac8 = in.byte() & 1;

    auto vga = std::make_unique<vga_t>();
    std::vector<uint8_t> memory(0x100000);
    video_bios_t bios;
    uint64_t now = 0;
    bios_clock_t clock{&now, [](void* c) { return *static_cast<uint64_t*>(c); },
                       [](void* c, uint64_t t) { *static_cast<uint64_t*>(c) = t; }};
    videobios_reset(&bios, vga.get(), memory.data(), config, nullptr, clock);

    bool mode_set = false;
    for (int call = 0; call < 8 && in.left; ++call) {
        std::memset(memory.data() + BUFFER, GUARD, 1024);
        _dpmi_rmregs r{};
        r.es = BUFFER >> 4;
        const uint8_t which = in.byte() % 8;
        uint16_t function = 0x4F00 | which;
        switch (which) {
        case 0: std::memcpy(memory.data() + BUFFER, "VBE2", in.byte() & 1 ? 4 : 0); break;
        case 1: r.ecx = in.word(); break;
        case 2:
            r.ebx = in.word();
            for (int i = 0; i < 59; ++i) memory[BUFFER + i] = in.byte();
            break;
        case 3: function = 0x4F05, r.ebx = in.word(), r.edx = in.word(); break;
        case 4: function = 0x4F06, r.ebx = in.byte(), r.ecx = in.word(); break;
        case 5: function = 0x4F07, r.ebx = in.byte(), r.ecx = in.word(), r.edx = in.word(); break;
        case 6: function = 0x4F09, r.ebx = in.byte(), r.ecx = in.word() & 0x1FF, r.edx = in.word() & 0x1FF; break;
        default: function = 0x4F08, r.ebx = in.word(); break;
        }
        r.eax = function;
        videobios_int10(&bios, &r);
        check_ax(r, function);
        mode_set |= which == 2 && uint16_t(r.eax) == 0x004F;
        const uint32_t written = which == 0 ? 512 : which == 1 ? 256 : which == 6 ? 4 * 512 : 59;
        for (uint32_t i = std::min<uint32_t>(written, 1024); i < 1024; ++i)
            if (memory[BUFFER + i] != GUARD && !(which == 2 && i < 59)) std::abort();
        if (which == 1 && uint16_t(r.eax) == 0x004F) {
            const uint8_t* m = memory.data() + BUFFER;
            const uint32_t pitch = m[16] | m[17] << 8, width = m[18] | m[19] << 8, height = m[20] | m[21] << 8;
            if (pitch < width || uint64_t(pitch) * height > uint64_t(config.vram_kib) * 1024) std::abort();
        }
    }
    if (mode_set) {
        vga_frame_t frame;
        vga_scanout(vga.get(), &frame);
        if (frame.pixels.size() != size_t(frame.width) * frame.height) std::abort();
    }
    return 0;
}
