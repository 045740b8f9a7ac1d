// Frame presentation state shared with the music driver.
#pragma once

#include <cstdint>

// Bit 3 is set by every ESFM register write that saw the vertical retrace, so the
// library's retrace wait does not miss a retrace that fell inside a music tick.
extern volatile uint8_t _pxm_force_vblank;
