// Shared by the VGA's own files only.
#pragma once

#include "devices/vga/vga.h"

// Recomputes the timing from the registers; the beam keeps its place.
void vga_retime(vga_t* v, uint64_t now);
vga_timing_t vga_compute_timing(const vga_t* v);
// Chooses the window layout from the registers and fills the window from memory.
void vga_window_arm(vga_t* v);
// Writes a register that shapes the window's layout: what was stored under the old
// layout is filed, then the window is armed under the new one.
void vga_window_remap(vga_t* v, uint8_t* reg, uint8_t value);
