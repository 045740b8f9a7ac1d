// Lines with 16.16 end points on 8-bit surfaces, and an integer segment clipper.
//
// A line steps one pixel at a time along its major axis, from the first whole pixel at or
// after its start up to, but not including, the first whole pixel at or after its end, so
// lines meeting at a point share no pixel. The minor coordinate is carried in 16.16,
// pre-stepped to the first pixel. Twelve pixel operations (LINEDRAW_MODE_*) exist for each
// orientation; the antialiased ones touch two pixels per step with weights from
// _linedraw_aa_tab. Lines are not clipped, but the pixels of a line never leave the box of
// its end points (plus the one pixel right of it or below it that an antialiased step
// touches), so end points that lineclip has kept inside (w - 1) x (h - 1) keep the line
// inside a w x h surface.
#pragma once

#include <cstdint>

#include "render/vector.h"

// Pixel operations, d = destination byte, k = the colour's low byte, wrapping = mod 256.
// Where the two orientations differ, "rows:" is a line that steps one row at a time
// (|dy| >= |dx|) and "columns:" one that steps one column at a time.
enum {
    LINEDRAW_MODE_SET = 0,         // d = k
    LINEDRAW_MODE_AVERAGE = 1,     // d = (d + k) >> 1
    LINEDRAW_MODE_ADD = 2,         // rows: d + k wrapping; columns: min(d + k, 255)
    LINEDRAW_MODE_SUB = 3,         // rows: d - k wrapping; columns: as LINEDRAW_MODE_SUB_SAT
    LINEDRAW_MODE_ADD_SAT = 4,     // rows: min(d + k, 255); columns: as LINEDRAW_MODE_AA_ADD_SAT
    LINEDRAW_MODE_SUB_SAT = 5,     // d - k when d >= k, else 0; k = 0 gives 0
    LINEDRAW_MODE_AA_ADD = 6,      // two pixels, d + weight wrapping
    LINEDRAW_MODE_AA_ADD_B = 7,    // the same as 6
    LINEDRAW_MODE_AA_ADD_SAT = 8,  // two pixels, min(d + weight, 255)
    LINEDRAW_MODE_AA_SUB_SAT = 9,  // two pixels, d - weight when d >= weight, else 0 (weight 0
                                   // gives 0); for a table built with the negate flag
    LINEDRAW_MODE_ADD_CAP = 10,    // first pixel min((d + k) wrapping, 127), then d + k wrapping
    LINEDRAW_MODE_AA_ADD_CAP = 11, // two pixels; first step as 10 with the weights, then as 6
    LINEDRAW_MODES = 12,
};

// Row offsets i * pitch for rows 0-255, and the antialiasing weights: entries 0-15 for the
// first pixel of a step, 16-31 for the second, indexed by bits 12-15 of the carried
// coordinate. Read by the line kernels.
extern int32_t _linedraw_pitchtab[256];
extern uint8_t _linedraw_aa_tab[32];

// Fills _linedraw_pitchtab for a destination whose rows are pitch bytes apart. Called by
// the menu once before drawing; foreground only.
void linedraw_calc_pitch_table(int pitch);

// Fills _linedraw_aa_tab for the given intensity (0-255): with hi = floor(i * intensity
// / 16), entry i = intensity - hi and entry 16 + i = hi; with negate non-zero both are
// stored negated (for LINEDRAW_MODE_AA_SUB_SAT). The antialiased modes ignore the colour:
// their intensity is this table's. Called by the menu before the lines that use it.
void linedraw_calc_aa_table(int intensity, int negate);

// Draws the line from a to b with the given mode into the surface whose pixel (0, 0) is
// dst. pitch must be the one the pitch table was built for, and rows 0-255 only can be
// reached. A mode outside 0..11 draws nothing. Called by the menu and the draw pass;
// foreground only.
void linedraw_subpixel(uint8_t* dst, int pitch, const vec2x* a, const vec2x* b, int colour,
                       int mode);

// Clips the segment a-b to 0 <= x < w, 0 <= y < h in place (Cohen-Sutherland; a point
// moved to the right or bottom edge lands on w - 1 or h - 1). Returns 0 when a segment
// remains, with both ends inside, or -1 when it lies outside (also for one that only
// grazes a corner, or an empty surface). Coordinates of any size, 16.16 ones included,
// are handled exactly: the crossing is the geometric one. Called by the menu's level
// ring; foreground only.
int lineclip(vec2i* a, vec2i* b, int w, int h);
