// The intro's cell filler: a texture mapped through a coarse grid of texture coordinates,
// interpolated linearly inside 8 x 8 pixel cells. Called by the intro once per frame, in
// the foreground.
#pragma once

#include <cstdint>

// One grid vertex: texture coordinates in 1/256 texel (8.8 fixed point). Only the low 16
// bits of each count: the 256 x 256 texture repeats in both directions.
struct grid_t {
    int32_t u, v;
};

constexpr int GRID_CELL = 8;            // pixels per cell side
constexpr int GRID_CELLS_X = 40;        // cells per grid row: 320 pixels
constexpr int GRID_COLS = GRID_CELLS_X + 1;  // vertices per grid row
constexpr int GRID_ROWS = 26;           // vertex rows: 25 cell rows, 200 lines
constexpr int GRID_VERTICES = GRID_COLS * GRID_ROWS;
constexpr int GRID_DST_PITCH = 512;     // bytes between destination rows

// Fills `rows` cell rows of 40 cells (320 x 8 x rows pixels, rows GRID_DST_PITCH bytes
// apart from dst) from grid (row-major, GRID_COLS vertices a row, rows + 1 rows) and the
// 256 x 256 row-major texture. In cell (R, K) with corners P00 = grid[41R + K], P01 to
// its right, P10 below it and P11 diagonal, pixel (x, y) gets texel
// (w.v >> 8 & 255) * 256 + (w.u >> 8 & 255) of w = L + x * s (mod 2^16 per component),
// where L = P00 + y * ((P10 - P00) >> 3), Rt = P01 + y * ((P11 - P01) >> 3) and
// s = (Rt - L) >> 3, all 32-bit with arithmetic shifts.
void _grid_tmap_8(uint8_t* dst, const grid_t* grid, const uint8_t* texture, int rows);
