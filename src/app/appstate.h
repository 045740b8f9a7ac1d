// What start-up owns besides the run options: the handle of the program's video mode and
// the final clean-up, which the DOS shell also runs when it cannot get graphics back.
#pragma once

#include <cstdint>

// The program's 320 x 200 mode as the library registered it; set by start-up, passed to
// every mode set (start-up and the DOS shell).
extern int32_t gfx_mode;

// The final clean-up, in this order: the timer back to the BIOS, every chip register
// cleared, the chip out of native mode with the mixer's volume given back, the decoder
// released. The chip is only addressed while a base port is in effect (none is before
// detection or a forced port takes effect). Only the first call does anything, so the
// teardown may run it again after the DOS shell has.
void close_all();

// Puts gfx_mode and the clean-up back to their start-up state (a fresh run, tests).
void appstate_reset();
