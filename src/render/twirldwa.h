// The tunnel kernel: a 320 x 200 picture looked up through a movement table stored in
// 8 x 8 tiles, each looked-up line written twice, the second time at half value.
#pragma once

#include <cstdint>

// Rows of the destination are this many bytes apart.
constexpr int TWIRL_PITCH = 384;
// 40 x 25 tiles of 32 entries: four table rows of eight entries, each serving two screen
// rows.
constexpr int TWIRL_TILES_X = 40, TWIRL_TILES_Y = 25;
constexpr int TWIRL_TILE_ENTRIES = 32;
constexpr int TWIRL_TABLE_ENTRIES = TWIRL_TILES_X * TWIRL_TILES_Y * TWIRL_TILE_ENTRIES;

// Writes all 320 x 200 pixels of dst (and nothing else): pixel (x, 2i) = texture[e] for
// the table entry e of tile row i / 4, and pixel (x, 2i + 1) = that value >> 1 (7-bit
// texels stay 7-bit). `texture` must have room for every entry (an entry is at most
// 0xFFFF, so 64 KiB past it always is). Called by the menu once per frame.
void twirl_draw_tiled8x8_laced(uint8_t* dst, const uint8_t* texture, const uint16_t* table);
