// The card's line-out: the analog stage after the chip and the mixer. A fixed gain lifts
// the chip's output to line level and saturates at the converter's limits instead of
// wrapping; AC coupling (a first-order high-pass around 5 Hz, the output capacitor) takes
// away any DC the carriers leave. Pure signal processing: the card runs its frames through
// it, and tests use it alone.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr double ESFM_LINEOUT_GAIN_DB = 6.0;  // the default gain
constexpr double ESFM_LINEOUT_GAIN_MIN_DB = -24.0;
constexpr double ESFM_LINEOUT_GAIN_MAX_DB = 24.0;
constexpr double ESFM_LINEOUT_CUTOFF_HZ = 5.0;

struct esfm_lineout_t {
    double gain;        // linear
    double pass;        // the high-pass's input scale, (1 + pole) / 2
    double pole;        // the high-pass's feedback
    double last_in[2];  // per side: the previous input sample
    double last_out[2];  // per side: the previous high-passed value, before the gain
};

// A stage at rest (no charge on the capacitors) with gain_db (clamped to the limits
// above) for frames at rate_hz.
void esfm_lineout_init(esfm_lineout_t* stage, double gain_db, double rate_hz);

// Runs stereo frames (left, right) through the stage in place, keeping its state
// between calls, so a stream may come in blocks of any size.
void esfm_lineout_apply(esfm_lineout_t* stage, int16_t* stereo, size_t frames);
