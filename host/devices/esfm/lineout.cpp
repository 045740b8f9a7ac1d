// The line-out stage. The high-pass is the bilinear form of one RC section,
// H(z) = (1 + p)/2 * (1 - 1/z) / (1 - p/z), whose cut-off is exactly the one asked for.
#include "devices/esfm/lineout.h"

#include <cmath>

namespace {

// Below this the capacitor counts as discharged: the decay toward zero would otherwise
// crawl through denormal numbers during long silences.
constexpr double AT_REST = 1e-9;

inline int16_t saturate(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(std::lrint(v));
}

}  // namespace

void esfm_lineout_init(esfm_lineout_t* stage, double gain_db, double rate_hz) {
    if (!(gain_db >= ESFM_LINEOUT_GAIN_MIN_DB)) gain_db = ESFM_LINEOUT_GAIN_MIN_DB;
    if (gain_db > ESFM_LINEOUT_GAIN_MAX_DB) gain_db = ESFM_LINEOUT_GAIN_MAX_DB;
    const double k = std::tan(M_PI * ESFM_LINEOUT_CUTOFF_HZ / rate_hz);
    stage->gain = std::pow(10.0, gain_db / 20.0);
    stage->pole = (1.0 - k) / (1.0 + k);
    stage->pass = (1.0 + stage->pole) / 2.0;
    for (int side = 0; side < 2; side++) {
        stage->last_in[side] = 0;
        stage->last_out[side] = 0;
    }
}

void esfm_lineout_apply(esfm_lineout_t* stage, int16_t* stereo, size_t frames) {
    for (size_t i = 0; i < 2 * frames; i++) {
        const int side = int(i & 1);
        const double in = stereo[i];
        double out = stage->pass * (in - stage->last_in[side]) + stage->pole * stage->last_out[side];
        if (std::fabs(out) < AT_REST) out = 0;
        stage->last_in[side] = in;
        stage->last_out[side] = out;
        stereo[i] = saturate(out * stage->gain);
    }
}
