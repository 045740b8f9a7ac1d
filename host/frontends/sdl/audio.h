// Real-time sound through SDL2. The audio device's sample clock is the master clock of the
// virtual PC in real time: each time the device asks for sound, its thread runs the machine
// up to the samples it needs (delivering every interrupt due on the way, so a register write
// lands on its sample), takes the card's output at the chip's rate and resamples it to the
// device's rate. Works with any SDL audio driver, including "dummy" and "disk".
#pragma once

#include "frontends/frontend.h"

// audio=sdl: the default device at rate= Hz (0: the device's own). Needs mode=realtime.
extern const audio_driver_t sdl_audio_driver;
