// The line-out stage alone: gain, saturation at the limits, and the AC coupling's
// response (DC gone, the audible band untouched, the cut-off where it belongs).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/esfm/lineout.h"
#include "devices/esfm/synth.h"

namespace {

std::vector<int16_t> sine(double hz, double amplitude, size_t frames) {
    std::vector<int16_t> s(2 * frames);
    for (size_t i = 0; i < frames; i++) {
        const int16_t v = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * hz * double(i) / ESFM_RATE)));
        s[2 * i] = v;
        s[2 * i + 1] = int16_t(-v);
    }
    return s;
}

double rms(const std::vector<int16_t>& s, size_t from_frame, int side) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 2 * from_frame + size_t(side); i < s.size(); i += 2, n++) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(n));
}

// The level change a stage makes on a sine, in dB, measured after it has settled (one
// second in) over a whole number of periods.
double response_db(double hz, double gain_db, double amplitude = 8000) {
    const size_t settle = ESFM_RATE, frames = settle + ESFM_RATE;
    std::vector<int16_t> in = sine(hz, amplitude, frames), out = in;
    esfm_lineout_t stage;
    esfm_lineout_init(&stage, gain_db, ESFM_RATE);
    esfm_lineout_apply(&stage, out.data(), frames);
    return 20 * std::log10(rms(out, settle, 0) / rms(in, settle, 0));
}

TEST(LineOut, GainLiftsTheBandByItsDecibels) {
    struct {
        double gain_db, hz;
    } cases[] = {{6, 1000}, {0, 1000}, {-12, 440}, {12, 3000}, {6, 100}};
    for (const auto& c : cases) EXPECT_NEAR(response_db(c.hz, c.gain_db, 1500), c.gain_db, 0.1) << c.gain_db << " dB at " << c.hz;
}

TEST(LineOut, HundredHertzPassesWithinATenthOfADecibel) {
    EXPECT_NEAR(response_db(100, 0), 0.0, 0.1);
    // A first-order section is 3 dB down at its cut-off and falls 6 dB an octave below.
    EXPECT_NEAR(response_db(ESFM_LINEOUT_CUTOFF_HZ, 0), -3.0, 0.2);
    EXPECT_LT(response_db(ESFM_LINEOUT_CUTOFF_HZ / 4, 0), -11.0);
}

TEST(LineOut, DcIsRemoved) {
    // A constant offset (as half-sine carriers leave) under a tone: after the coupling has
    // charged, the output averages to zero while the tone is still there.
    const size_t frames = 2 * ESFM_RATE;
    std::vector<int16_t> s = sine(1000, 3000, frames);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(s[i] + 6000);
    esfm_lineout_t stage;
    esfm_lineout_init(&stage, ESFM_LINEOUT_GAIN_DB, ESFM_RATE);
    esfm_lineout_apply(&stage, s.data(), frames);
    for (int side = 0; side < 2; side++) {
        double sum = 0;
        for (size_t i = 2 * ESFM_RATE + size_t(side); i < s.size(); i += 2) sum += s[i];
        EXPECT_NEAR(sum / ESFM_RATE, 0.0, 2.0) << "side " << side;
    }
    EXPECT_NEAR(rms(s, ESFM_RATE, 0), 3000 * std::pow(10, ESFM_LINEOUT_GAIN_DB / 20) / std::sqrt(2), 30);

    // A bare step settles to exactly silence.
    std::vector<int16_t> step(2 * frames, 20000);
    esfm_lineout_init(&stage, 0, ESFM_RATE);
    esfm_lineout_apply(&stage, step.data(), frames);
    EXPECT_NEAR(step[0], 20000, 20);  // the edge passes
    EXPECT_EQ(step[step.size() - 1], 0);
    EXPECT_EQ(step[step.size() - 2], 0);
}

TEST(LineOut, SaturatesAtTheLimitsInsteadOfWrapping) {
    // A full-scale square at 1 kHz through the highest and the default gain: every sample
    // that would pass full scale sits on the limit with its own sign.
    const size_t frames = ESFM_RATE / 10;
    for (double gain_db : {ESFM_LINEOUT_GAIN_DB, ESFM_LINEOUT_GAIN_MAX_DB, 100.0}) {
        std::vector<int16_t> s(2 * frames);
        for (size_t i = 0; i < frames; i++) {
            const bool high = (i * 2000 / ESFM_RATE) % 2 == 0;
            s[2 * i] = high ? 32767 : -32768;
            s[2 * i + 1] = high ? -32768 : 32767;
        }
        const std::vector<int16_t> in = s;
        esfm_lineout_t stage;
        esfm_lineout_init(&stage, gain_db, ESFM_RATE);
        esfm_lineout_apply(&stage, s.data(), frames);
        for (size_t i = 0; i < s.size(); i++) {
            ASSERT_EQ(s[i] > 0, in[i] > 0) << "sample " << i << " at " << gain_db << " dB";
            ASSERT_EQ(std::abs(int(s[i])), in[i] > 0 ? 32767 : 32768) << "sample " << i << " at " << gain_db << " dB";
        }
    }
}

TEST(LineOut, GainIsClampedToItsRange) {
    esfm_lineout_t low, lowest, nan_gain;
    esfm_lineout_init(&low, ESFM_LINEOUT_GAIN_MIN_DB, ESFM_RATE);
    esfm_lineout_init(&lowest, -1000, ESFM_RATE);
    esfm_lineout_init(&nan_gain, std::nan(""), ESFM_RATE);
    EXPECT_DOUBLE_EQ(lowest.gain, low.gain);
    EXPECT_DOUBLE_EQ(nan_gain.gain, low.gain);
    EXPECT_NEAR(20 * std::log10(low.gain), ESFM_LINEOUT_GAIN_MIN_DB, 1e-9);
}

TEST(LineOut, BlocksOfAnySizeGiveTheSameStream) {
    const size_t frames = 5000;
    std::vector<int16_t> whole = sine(220, 20000, frames), pieces = whole;
    esfm_lineout_t a, b;
    esfm_lineout_init(&a, 9, ESFM_RATE);
    esfm_lineout_init(&b, 9, ESFM_RATE);
    esfm_lineout_apply(&a, whole.data(), frames);
    size_t done = 0;
    for (size_t n = 1; done < frames; n = n * 3 + 1) {
        const size_t take = std::min(n, frames - done);
        esfm_lineout_apply(&b, pieces.data() + 2 * done, take);
        done += take;
    }
    EXPECT_EQ(whole, pieces);
}

}  // namespace
