/*
 * Builds 256-colour tables from a computed 128-entry ramp plus fixed or borrowed entries. The ramp
 * leaves 128-255 at zero, and each palette then overwrites the ranges it needs.
 */
#include "palettes.h"

#include "pixmora/surface.h"
#include "render/palerp.h"

namespace {

palette_t ramp(uint32_t from, uint32_t to, vec3f gamma) {
    pxm_palette pal(256, 32);
    // The colours are split from 0x00RRGGBB with blue first, the reverse of the packing below.
    pal_calc(&pal, argb32{uint8_t(from), uint8_t(from >> 8), uint8_t(from >> 16), 0},
             argb32{uint8_t(to), uint8_t(to >> 8), uint8_t(to >> 16), 0}, gamma, 0, 128, false);
    palette_t out{};
    for (int i = 0; i < 128; ++i) {
        const argb32& e = pal.data[i];
        out[size_t(i)] = uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
    }
    return out;
}

}  // namespace

palette_t palette_menu(const palette_t& logo) {
    palette_t p = ramp(0x001020, 0xC1F4FF, vec3f{1.0f, 0.8f, 0.75f});
    for (int i = 128; i <= 207; ++i) p[size_t(i)] = p[127];
    // The logo's palette must be filled before this copy.
    for (int i = 224; i <= 247; ++i) p[size_t(i)] = logo[size_t(i)];
    p[253] = 0x040404;
    p[254] = 0xD0E0F0;
    p[255] = 0xFFFFFF;
    return p;
}

palette_t palette_intro() {
    palette_t p = ramp(0x000810, 0xE0F4FF, vec3f{1.0f, 0.8f, 0.8f});
    for (int i = 128; i <= 254; ++i) p[size_t(i)] = p[127];
    p[255] = 0;
    return p;
}
