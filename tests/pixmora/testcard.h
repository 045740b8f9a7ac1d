// A 320x200 8-bit test card for the presentation tests: a gradient through all 256
// indices, vertical ramps, a one-pixel grid, corner marks and a line of text, with a
// palette whose 256 entries differ even at the DAC's 6 bits (so every misplaced pixel
// shows). Also a 32-bit card with colour gradients for the converting modes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "pixmora/surface.h"

namespace testcard {

constexpr uint32_t W = 320, H = 200, PITCH = 384;

// Entry i: red i, green 255 - i, blue 4 i (mod 256): the top six bits of red and blue
// together give i back.
inline argb32 colour(uint32_t i) { return argb32{uint8_t(i * 4), uint8_t(255 - i), uint8_t(i), 0}; }

// 5x7 glyphs of the few characters the card writes, one row per byte, bit 4 leftmost.
inline const uint8_t* glyph(char c) {
    static const struct {
        char c;
        uint8_t rows[7];
    } glyphs[] = {
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
        {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& g : glyphs)
        if (g.c == c) return g.rows;
    return glyphs[10].rows;
}

inline void text(uint8_t* data, uint32_t pitch, uint32_t x, uint32_t y, const char* s, uint8_t ink) {
    for (; *s; ++s, x += 6)
        for (uint32_t r = 0; r < 7; ++r)
            for (uint32_t b = 0; b < 5; ++b)
                if (glyph(*s)[r] & (0x10 >> b)) data[(y + r) * pitch + x + b] = ink;
}

// The card's index at (x, y).
inline void draw(uint8_t* data, uint32_t pitch) {
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint8_t v;
            if (y < 40)
                v = uint8_t(x * 256 / W);                 // every index across the top
            else if (y < 120)
                v = uint8_t((x / 40) * 32 + (y - 40) * 32 / 80);  // eight vertical ramps
            else
                v = uint8_t(((x / 8) + (y / 8)) & 1 ? 40 : 200);  // a checkerboard of cells
            if (x % 16 == 0 || y % 16 == 0) v = 255;    // the one-pixel grid
            data[y * pitch + x] = v;
        }
    for (uint32_t i = 0; i < 6; ++i) {  // corner marks, one pixel inside the edge
        data[1 * pitch + 1 + i] = data[(1 + i) * pitch + 1] = 0;
        data[(H - 2) * pitch + W - 2 - i] = data[(H - 2 - i) * pitch + W - 2] = 0;
    }
    for (uint32_t y = 150; y < 170; ++y) std::memset(data + y * pitch + 100, 0, 120);
    text(data, pitch, 116, 157, "PIXMORA 320X200", 255);
}

// An INDEX8 surface with the card and its palette.
inline uint32_t make(pxm_surface* s) {
    const uint32_t r = pxm_surface_create(s, W, H, PITCH, PXM_FORMAT_INDEX8, 1, 0);
    if (r) return r;
    draw(s->data, s->pitch);
    for (uint32_t i = 0; i < 256; ++i) s->palette->data[i] = colour(i);
    return 0;
}

// A 32-bit card (0x00RRGGBB): red across, green down, blue in the cells, a white grid.
inline uint32_t pixel32(uint32_t x, uint32_t y) {
    if (x % 16 == 0 || y % 16 == 0) return 0xFFFFFF;
    const uint32_t r = x * 255 / (W - 1), g = y * 255 / (H - 1), b = ((x / 32 + y / 32) & 1) ? 0xC0 : 0x30;
    return r << 16 | g << 8 | b;
}
inline uint32_t make32(pxm_surface* s) {
    const uint32_t r = pxm_surface_create(s, W, H, PXM_FORMAT_XRGB8888, 1, 0);
    if (r) return r;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t p = pixel32(x, y);
            std::memcpy(s->data + y * s->pitch + 4 * x, &p, 4);
        }
    return 0;
}

}  // namespace testcard
