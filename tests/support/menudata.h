// The menu's data as its tests and benchmark make it: icons, a logo with see-through holes
// and its own colours, a tunnel texture whose texels tell their place, and the sphere, all
// written into a data folder (with the shared fonts and record icon of intro_data).
#pragma once

#include <cstdint>
#include <vector>

#include "support/bmpfile.h"

namespace menu_data {

uint8_t playmode_at(int mode, int x, int y);  // playmode.bmp: mode m's icon at rows 8m-8m+7
std::vector<uint8_t> playmode_pixels();
uint8_t logo_at(int x, int y);                // logo.bmp, 256 x 41: 0 where it is see-through
std::vector<uint8_t> logo_pixels();
uint32_t logo_colour(int i);                  // its colour table, 0x00RRGGBB
uint8_t texel_at(int u, int v);               // tex2.bmp, 256 x 256, before halving
std::vector<uint8_t> texture_pixels();

// rec.bmp, the fonts, playmode.bmp, logo.bmp, tex2.bmp and ico320.obj (the 320-face
// icosphere) into the folder; false when a write fails.
bool put_menu(const temp_folder_t& folder);

}  // namespace menu_data
