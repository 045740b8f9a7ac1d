// The menu's tunnel background: a movement table giving every second screen row's
// texture coordinates (angle, inverse distance), kept in 8 x 8 tiles for the kernel, a
// 256 x 256 texture stored twice so the animation offset never needs a mask, and a dark
// spot over the noisy centre.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/mainprops.h"
#include "menu/menu_local.h"
#include "render/bmpload.h"
#include "render/rectdraw.h"
#include "render/twirldwa.h"

namespace menu {

uint16_t movetab[MOVETAB_ENTRIES];
uint16_t movetab_tiled[MOVETAB_ENTRIES];
uint8_t texture[TEXTURE_BYTES];
uint8_t fixup_hole[SPOT_SIZE][SPOT_SIZE];

namespace {

constexpr int TEXTURE_SIDE = 256;
constexpr int TEXELS = TEXTURE_SIDE * TEXTURE_SIDE;

void fill_table(uint16_t* table) {
    uint16_t* e = table;
    for (double y = -100.0; y < 100.0; y += 2.0) {
        for (double x = -160.0; x < 160.0; x += 1.0) {
            double r = std::sqrt(x * x + y * y);
            if (r < 1.0) r = 1.0;
            // One turn spans 512 units: the texture goes twice around the tunnel.
            uint32_t u = uint32_t(int32_t((std::atan2(y, x) - 1.5707963267948966) * 256.0 *
                                          0.3183098861837907)) & 255;
            uint32_t v = uint32_t(int32_t(4096.0 / r)) & 255;
            *e++ = uint16_t(v << 8 | u);
        }
    }
}

// Tile (ty, tx) holds table rows 4 ty .. 4 ty + 3, columns 8 tx .. 8 tx + 7.
void tile_table(const uint16_t* table, uint16_t* tiled) {
    for (int ty = 0; ty < TWIRL_TILES_Y; ++ty)
        for (int tx = 0; tx < TWIRL_TILES_X; ++tx)
            for (int r = 0; r < 4; ++r)
                std::memcpy(tiled + TWIRL_TILE_ENTRIES * (TWIRL_TILES_X * ty + tx) + 8 * r,
                            table + MOVETAB_COLUMNS * (4 * ty + r) + 8 * tx, 8 * sizeof(uint16_t));
}

// False (after the message) when tex2.bmp cannot be used.
bool load_texture() {
    BITMAPV5HEADER header;
    if (bmp_load8_header("tex2.bmp", &header)) {
        std::printf("can't load texture!\n");
        return false;
    }
    if (header.bV5Width != TEXTURE_SIDE ||
        (header.bV5Height != TEXTURE_SIDE && header.bV5Height != -TEXTURE_SIDE)) {
        std::printf("dimensions must be 256x256!\n");
        return false;
    }
    if (bmp_load8_data("tex2.bmp", &header, texture, nullptr, -1, TEXTURE_SIDE)) {
        // A half-read picture is not shown.
        std::memset(texture, 0, TEXELS);
        std::printf("can't load texture!\n");
        return false;
    }
    // Texels become ramp entries 0-127.
    for (int i = 0; i < TEXELS; ++i) texture[i] >>= 1;
    std::memcpy(texture + TEXELS, texture, TEXELS);
    return true;
}

void make_spot() {
    for (int yy = -16; yy < 16; ++yy)
        for (int xx = -16; xx < 16; ++xx) {
            double d = std::sqrt(double(xx * xx + yy * yy));
            double f = 127.0 * std::pow(d * 0.0625, 0.4);
            if (f > 127.0) f = 127.0;
            fixup_hole[yy + 16][xx + 16] = uint8_t(int(127.0 - f));
        }
}

}  // namespace

void make_movetab(uint16_t* table) {
    std::memset(texture, 0, sizeof texture);
    std::memset(fixup_hole, 0, sizeof fixup_hole);
    fill_table(table);
    tile_table(table, movetab_tiled);
    if (!load_texture()) return;
    make_spot();
}

uint32_t movetab_offset(int32_t T) {
    // Depth advances 128 units a second, the angle 16.
    return uint32_t(((T >> 3) & 255) << 8) + uint32_t((T >> 6) & 255);
}

void draw_movetab(uint8_t* pixels, double t) {
    int32_t T = int32_t(t * 1024.0);
    twirl_draw_tiled8x8_laced(pixels, texture + movetab_offset(T), movetab_tiled);
    if (!_mainprops.potato)
        rect_blit_subs(pixels + 84 * SURFACE_PITCH + 144, &fixup_hole[0][0], SPOT_SIZE / 4, SPOT_SIZE,
                       SURFACE_PITCH - SPOT_SIZE, 0);
}

}  // namespace menu
