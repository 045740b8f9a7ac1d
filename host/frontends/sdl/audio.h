// Real-time sound through SDL2. The audio device's sample clock is the master clock of the
// virtual PC in real time: each time the device asks for sound, its thread runs the machine
// up to the samples it needs (delivering every interrupt due on the way, so a register write
// lands on its sample), takes the card's 49716 Hz output and resamples it with libsoxr to
// the device's rate. Works with any SDL audio driver, including "dummy" and "disk".
#pragma once

#include <cstdint>

// Opens the default device (rate 0: the device's own) and starts the clock. The machine
// must be in real-time mode. False with a message on stderr when no device opens.
bool sdl_audio_start(int rate);
void sdl_audio_stop();
int sdl_audio_rate();
// Times the device found its buffer not refilled in time.
uint64_t sdl_audio_underruns();
// Output frames delivered to the device so far.
uint64_t sdl_audio_frames();
