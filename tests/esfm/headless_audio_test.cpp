// The headless audio pieces: the WAV writer's exact header and the resampler's length,
// level and determinism.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "frontends/resample.h"
#include "frontends/headless/wav.h"

namespace {

TEST(Wav, HeaderAndSamplesAreExact) {
    // The process id keeps test runs that go side by side from sharing a file.
    const std::string path = std::string(::testing::TempDir()) + "esfm_wav_test_" + std::to_string(getpid()) + ".wav";
    wav_writer_t w;
    ASSERT_TRUE(wav_open(&w, path.c_str(), 49716));
    const int16_t s[6] = {1, -1, 0x1234, -32768, 32767, 0};
    // The count is in stereo frames: this call takes four values, and the next one the last two.
    ASSERT_TRUE(wav_write(&w, s, 2));
    ASSERT_TRUE(wav_write(&w, s + 4, 1));
    ASSERT_TRUE(wav_close(&w));
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Three frames of 4 bytes make the data size 12 and the RIFF size 36 + 12 = 48. The rate 49716
    // is 0xC234, stored low byte first, and the byte rate 4 * 49716 = 198864 is 0x308D0.
    const std::vector<uint8_t> want = {
        'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x34, 0xC2, 0, 0, 0xD0, 0x08, 0x03, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 12, 0, 0, 0,
        1, 0, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0, 0,
    };
    EXPECT_EQ(d, want);
}

TEST(Wav, RefusesAPathThatCannotBeCreated) {
    wav_writer_t w;
    EXPECT_FALSE(wav_open(&w, "/nonexistent-dir/x.wav", 48000));
}

std::vector<int16_t> tone(size_t frames, double hz, double rate, double amplitude) {
    std::vector<int16_t> s(2 * frames);
    for (size_t i = 0; i < frames; i++)
        s[2 * i] = s[2 * i + 1] = int16_t(std::lround(amplitude * std::sin(2 * std::acos(-1.0) * hz * double(i) / rate)));
    return s;
}

TEST(Resample, KeepsLengthLevelAndPitchAndRepeats) {
    const std::vector<int16_t> in = tone(49716, 1000, 49716, 20000);
    std::vector<int16_t> runs[2];
    for (std::vector<int16_t>& out : runs) {
        resample_t* r = resample_open(49716, 44100);
        ASSERT_NE(r, nullptr);
        // The last block holds only 716 frames, so the input length is not a multiple of the block
        // size.
        for (size_t at = 0; at < 49716; at += 1000)
            resample_push(r, in.data() + 2 * at, std::min<size_t>(1000, 49716 - at), &out);
        resample_flush(r, &out);
        resample_close(r);
    }
    EXPECT_EQ(runs[0], runs[1]);
    const std::vector<int16_t>& out = runs[0];
    EXPECT_NEAR(double(out.size() / 2), 44100.0, 2.0);
    int peak = 0, crossings = 0;
    // Skipping 0.1 s at each end keeps the edges of the stream out of the measurement. The 35280
    // frames left last 0.8 s, in which 1000 Hz crosses zero about 1600 times, and 1600 / 2 / 0.8 =
    // 1000.
    for (size_t i = 4410; i < 39690; i++) {
        peak = std::max(peak, std::abs(int(out[2 * i])));
        crossings += (out[2 * i - 2] < 0) != (out[2 * i] < 0);
    }
    EXPECT_NEAR(peak, 20000, 100);
    EXPECT_NEAR(crossings / 2.0 / 0.8, 1000.0, 3.0);
}

}  // namespace
