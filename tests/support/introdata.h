// The intro's data as its tests and benchmark make it: pictures whose every pixel tells
// its place (icon, mask, tile sheet, texture) and font atlases solid over each glyph's
// advance, written as BMP files, and track files written as the intro's reader finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/fontdraw.h"
#include "support/bmpfile.h"

namespace intro_data {

constexpr int TEST_TILES = 4;

std::vector<uint8_t> rec_pixels();  // rec.bmp, 8 x 8
uint8_t alpha_at(int x, int y);     // alpha.bmp, 320 x 200
std::vector<uint8_t> alpha_pixels();
uint8_t tile_at(int n, int x, int y);  // tile n (from 1) of overlay.bmp
std::vector<uint8_t> sheet_pixels(int tiles);
uint8_t texel_at(int u, int v);  // kaleido.bmp, 256 x 256
std::vector<uint8_t> texture_pixels();
// A strip atlas for a glyph table: every glyph solid (0xFF) over the columns its advance
// covers, so drawn text spans exactly its advances.
std::vector<uint8_t> atlas_pixels(const font_descriptor_t* glyphs, int strip, int rows);

// rec.bmp, bigfont.bmp and smalfont.bmp into the folder; false when a write fails.
bool put_common(const temp_folder_t& folder);
// alpha.bmp and an overlay.bmp of `tiles` tiles.
bool put_intro(const temp_folder_t& folder, int tiles = TEST_TILES);
bool put_texture(const temp_folder_t& folder);

// One key of a track file: row, value, interpolation (0 step, 1 linear, 2 smooth, 3 square).
struct track_key_t {
    int32_t row;
    float value;
    uint8_t type;
};
// A track file as stored: the key count, then 9 bytes per key.
std::vector<uint8_t> track_bytes(const std::vector<track_key_t>& keys);
// The track `name` under tracks/ in the folder, as the intro's reader names it.
bool put_track(const temp_folder_t& folder, const char* name, const std::vector<track_key_t>& keys);

}  // namespace intro_data
