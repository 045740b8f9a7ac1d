// The tunnel kernel: four table entries make one 32-bit word of texels, written to its
// even row and, halved four bytes at a time, to the odd row below.
#include "render/twirldwa.h"

#include "render/word32.h"

void twirl_draw_tiled8x8_laced(uint8_t* dst, const uint8_t* texture, const uint16_t* table) {
    for (int ty = 0; ty < TWIRL_TILES_Y; ++ty) {
        uint8_t* tile_row = dst + ty * 8 * TWIRL_PITCH;
        for (int tx = 0; tx < TWIRL_TILES_X; ++tx, table += TWIRL_TILE_ENTRIES) {
            uint8_t* out = tile_row + tx * 8;
            for (int g = 0; g < 8; ++g) {
                const uint16_t* e = table + 4 * g;
                uint32_t word = uint32_t(texture[e[0]]) | uint32_t(texture[e[1]]) << 8 |
                                uint32_t(texture[e[2]]) << 16 | uint32_t(texture[e[3]]) << 24;
                // Group g: table row g / 2 of the tile, left or right half.
                uint8_t* p = out + (g >> 1) * 2 * TWIRL_PITCH + (g & 1) * 4;
                store32(p, word);
                store32(p + TWIRL_PITCH, (word >> 1) & 0x7F7F7F7Fu);
            }
        }
    }
}
