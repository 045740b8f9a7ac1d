// Flat translucent triangle fill for 8-bit surfaces. Each face is walked in 16.16 fixed
// point along its left and right corner chains with a top-left fill rule (pixel (x, y) is
// sampled at the integer point, so faces sharing an edge fill its pixels once), its
// spans are collected, and then blended half and half with the destination in one pass.
//
// Faces are filled only when their corners run counter-clockwise on screen (y down);
// the other winding draws nothing. Nothing is clipped: the caller keeps every face
// inside the destination. A face taller than POLYDRAW_MAX_ROWS scanlines is not drawn.
#pragma once

#include <cstdint>

#include "render/3dsort.h"

constexpr int POLYDRAW_MAX_ROWS = 256;  // spans the edge buffer holds, one per scanline

// Sets the destination of all following fills: pixel (0, 0) and the distance between
// rows. width and height do not limit the fill. Called by the menu once per frame before
// the draw pass; foreground only.
void tmap_init(uint8_t* dst, int width, int height, int pitch);

// Fills the face's triangle (x and y of its corners) with its colour: every covered pixel
// becomes old / 2 + colour / 2. Called by the draw pass for each face, after tmap_init.
void facedraw_flat(const facelist_t& face);
