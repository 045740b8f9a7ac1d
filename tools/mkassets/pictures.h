// The picture procedures: every shipped picture except the font atlases is made here from
// code (or, for the icons, from text art), deterministically.
#pragma once

#include <string>

#include "diag.h"
#include "image.h"

// tex2.bmp, the menu's tunnel: a circuit board, 256 x 256, tiling in both directions, values
// 0-255 (the menu halves them onto its ramp).
image8_t picture_tunnel();
// kaleido.bmp, the intro's kaleidoscope: glass beads and crystal shards on veined marble,
// 256 x 256, tiling in both directions, values 0-127 (the intro's ramp, unhalved).
image8_t picture_kaleido();
// alpha.bmp, the intro's darkening mask: 320 x 200, a vignette, a darker band behind the
// credits at the bottom and a fine grain; values 0-127, subtracted from the picture.
image8_t picture_alpha();
// overlay.bmp, the intro's overlay tiles: 16 pixels wide, OVERLAY_TILES tiles of 16 x 16
// stacked top to bottom (dots, crosses, hatching, ...), values added to the picture.
image8_t picture_overlay();
constexpr int OVERLAY_TILES = 32;
constexpr int OVERLAY_MAX_VALUE = 64;  // with a texel of 127 and the record icon, below 255

// logo.bmp: "VELMORA", 256 x 41, in palette entries 224-247, 0 transparent; *palette gets
// the logo's colours in those entries (the menu copies them; 224-246 pulse, 247 the dark
// outline stays).
image8_t picture_logo(palette_t* palette);

// rec.bmp (8 x 8) and playmode.bmp (8 x 24: repeat, random, in order) from the icon art in
// `art_path`. Values are added to the picture.
bool picture_icons(const std::string& art_path, image8_t* rec, image8_t* playmode, diag_t* diag);
constexpr int ICON_MAX_VALUE = 64;
