// Surface creation from arbitrary geometry, formats, pages and sub-surface requests: every
// surface that creation accepts must own or share storage covering every byte of every
// page and of every sub-surface row, which is then written end to end (the sanitizers
// catch a byte outside). Sizes are kept small so a run takes microseconds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixmora/surface.h"

namespace {

struct reader_t {
    const uint8_t* p;
    size_t left;
    uint32_t u8() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    uint32_t u16() { return u8() | u8() << 8; }
};

// Every pixel byte of every page, row by row, as a drawing scene would reach them.
void touch(pxm_surface& s, uint32_t bytes_per_pixel) {
    for (uint32_t page = 0; page < s.pages; ++page) {
        uint8_t* base = pxm_surface_setbank(&s, page, 0);
        if (!base) return;
        for (uint32_t y = 0; y < s.height; ++y) std::memset(base + y * s.pitch, 0x5A, s.width * bytes_per_pixel);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_t in{data, size};
    const uint32_t width = in.u8() * 4;
    const uint32_t height = in.u8() % 65;
    const uint32_t pitch = in.u16() % 2048;
    const uint32_t format = in.u8() % 21;
    const uint32_t pages = in.u8() % 5;
    const uint32_t flags = (in.u8() & 1) ? PXM_SURF_SUBS | PXM_SURF_OWNPALETTE : 0;

    pxm_surface_request req[5] = {};
    for (int i = 0; i < 4; ++i) {
        req[i].width = in.u8() % 129;
        req[i].height = in.u8() % 129;
        req[i].pitch = in.u16() % 1024;
        req[i].format = in.u8() % 21;
        req[i].flags = in.u8() & 1 ? PXM_SURF_SUBS : 0;
        if (!req[i].width) break;
    }

    pxm_surface s;
    if (s.create(width, height, pitch, format, pages, flags, 0, nullptr, req) != 0) return 0;
    const uint32_t b = pxm_surface::getRequestedFormat(format);
    touch(s, b);
    for (uint32_t i = 0; i < s.nsubs; ++i) {
        pxm_surface& sub = *s.subs[i];
        touch(sub, sub.bpp / 8);
    }
    if (s.palette) std::memset(s.palette->data, 0x11, s.palette->count * sizeof(argb32));
    return 0;
}
