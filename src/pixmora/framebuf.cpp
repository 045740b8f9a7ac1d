#include "pixmora/framebuf.h"

volatile uint8_t _pxm_force_vblank = 0;
