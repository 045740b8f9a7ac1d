// The mode setup screen of Pixmora: lets the user choose among the candidates of a mode
// request (__pxm_mode::setupmodes) before graphics start.
#pragma once

#include <cstdint>

// Called by pxm_addmode in text mode: the chosen index into setupmodes, -3 when the user
// quits, or `best` (the automatic choice, -1 for none) unchanged. May change `rate`.
int32_t pxm_setup(uint32_t x, uint32_t y, uint32_t bpp, int32_t best, uint32_t& rate);
