// The palettes the pictures are shown with in the program, for the contact sheets and as
// the colour tables of the files (which the program reads only for the logo).
#pragma once

#include "image.h"

// The menu's: its ramp in 0-127, the brightest colour repeated to 207, the logo's colours
// in 224-247 (from `logo`), and the fixed entries 253-255.
palette_t palette_menu(const palette_t& logo);
// The intro's: its ramp in 0-127, the brightest colour repeated to 254, 255 black.
palette_t palette_intro();
