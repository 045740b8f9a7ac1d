// The line kernels: one per pixel operation and orientation. Called by linedraw only.
#pragma once

#include <cstdint>

// Row-stepping kernels (entries 0-15): dst is the first row's pixel 0, pos the 16.16 x of
// the first row; each step touches column pos >> 16 (unsigned) and moves one row down.
// Column-stepping kernels (entries 16-31): dst is row 0 of the first column, pos the 16.16
// y of the first column; each step touches the row pos >> 16 through _linedraw_pitchtab
// and moves one column right. pos advances by step; count >= 1 steps are drawn; pitch is
// the distance between rows (the second pixel of an antialiased column step lies pitch
// bytes below the first). Entries 12-15 and 28-31 are null.
typedef void (*linedraw_kernel_t)(uint8_t* dst, int32_t pos, int32_t step, int32_t count,
                                  uint32_t colour, int32_t pitch);

extern const linedraw_kernel_t linedraw_proc[32];
