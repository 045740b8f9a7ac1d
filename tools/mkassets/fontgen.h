// Font atlases from glyph art: each glyph of a compiled table drawn from its text block at
// the atlas row its `offset` names, in a strip as wide as the font's widest glyph box.
#pragma once

#include <string>

#include "diag.h"
#include "image.h"
#include "render/fontdraw.h"

enum font_look_t {
    FONT_FLAT,      // lit pixels at 255, so the drawing colour alone decides (small font)
    FONT_OUTLINED,  // shaded bodies with a dark outline, drawn as they are (big font)
};

// Builds the atlas for `table` (codes 32-127) from the art in `art_path`: every glyph with
// a box needs exactly one block of exactly its box size, and glyphs without one may have
// none. The atlas is `strip_width` pixels wide and ends with the lowest glyph. False with
// errors in diag when the art does not fit the table.
bool font_build(const std::string& art_path, const font_descriptor_t* table, int strip_width,
                font_look_t look, image8_t* atlas, diag_t* diag);

// The outlined look's outline value: the darkest colour of the menu's ramp that still shows.
constexpr int FONT_OUTLINE = 1;
