// The ESFM sound card in the virtual PC: the chip's ports at base+0..3 (and at the fixed
// FM ports 0x388-0x38B), the AudioDrive mixer at base+4/base+5, and base+7, which takes
// the driver's preparation write. The card follows the virtual clock: before every port
// access and whenever the machine brings its sinks up to date it generates the samples
// due by then (one per ESFM_SAMPLE_TICKS), so a register write lands on its sample. The
// output, after the mixer's FM volume, waits in a buffer that frontends and tools drain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

// machine_init: builds the card the options name (none when card_base is 0; only the
// 0x388 ports, no mixer, when card_fm_only) fresh from power-on, with an empty buffer.
void esfm_card_attach(const machine_options_t& options);

// Whether the last attach built a card.
bool esfm_card_present();

// Takes up to max_frames generated stereo frames (left, right) out of the buffer, oldest
// first; returns how many. Any thread (the real-time audio thread, tools, tests).
size_t esfm_card_take(int16_t* stereo, size_t max_frames);
// Frames waiting in the buffer.
size_t esfm_card_available();

// The buffer keeps at most this many frames (four seconds after an attach); when nobody
// drains it the oldest frames are dropped and counted.
void esfm_card_set_capacity(size_t frames);
uint64_t esfm_card_dropped();

// Samples generated since the attach.
uint64_t esfm_card_samples();
