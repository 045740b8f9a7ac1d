// The compiled glyph tables of the program's two fonts, codes 32-127 (entry = code - 32).
// Glyphs lie one below another in a strip atlas in table order, each directly after the
// previous non-empty one; `offset` is the glyph's first atlas row x the font's pitch.
// An empty glyph (width and height 0) only advances the pen.
#pragma once

#include "render/fontdraw.h"

// bigfont.bmp: a strip 16 pixels wide (pitch 8 words), "!" from row 2, 905 rows in all.
extern const font_descriptor_t bigfont_desc[FONT_GLYPH_COUNT];
// smalfont.bmp: a strip 8 pixels wide (pitch 4 words), "!" from row 0, 583 rows in all.
extern const font_descriptor_t smallfont_desc[FONT_GLYPH_COUNT];
