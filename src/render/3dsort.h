// Screen-space face records and their back-to-front order. The mesh pipeline appends one
// face record and one depth key per drawn face; zsort orders the keys farthest first and
// links the faces in that order; zsort_draw then fills and outlines them. The drawing
// order of faces with equal keys is fixed by the sort below and is visible, because the
// fills are translucent.
#pragma once

#include <cstdint>
#include <vector>

#include "render/vector.h"

// One face ready to draw. `v` is in the winding the rasteriser fills (counter-clockwise on
// screen, y down); `flags` is the mesh's; `next` is set by zsort and stays valid only
// until the face list is next modified.
struct facelist_t {
    vec3bx v[3];
    uint32_t flags;
    int32_t color;
    facelist_t* next;
};

// One depth key: the face's position in the face list and its depth, larger = farther.
struct zdata_t {
    int32_t index;
    int32_t z;
};

// Sorts the keys by descending z and links the faces through `next` in that order.
// Returns the index of the first face to draw, or -1 when the key list is empty.
// Called by the menu once per frame after mesh_draw; foreground only.
int zsort(std::vector<facelist_t>& faces, std::vector<zdata_t>& keys);

// The draw pass: from `head` along `next`, every face of type 3 (top byte of `flags`) is
// filled with facedraw_flat (tmap_init must have set the destination), and when bit 17 is
// set its three edges are drawn with linedraw_subpixel into dst (rows `pitch` bytes apart)
// with `edge_colour` and `line_mode`. A head of -1 draws nothing. Called by the menu once
// per frame after zsort; foreground only.
void zsort_draw(const std::vector<facelist_t>& faces, int head, uint8_t* dst, int pitch,
                int edge_colour, int line_mode);
