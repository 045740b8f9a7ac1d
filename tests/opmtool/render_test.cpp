// opmtool render end to end: register logs at the chip's rate and resampled, a module
// built in memory played through the virtual IRQ0 timer and card, the line-out by
// default and the chip's samples with --raw, and refused command lines. The WAV files
// are read back here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/esfm/lineout.h"
#include "support/esfm_test_util.h"
#include "support/opmimage.h"
#include "support/wavfile.h"

namespace {

std::string temp_path(const std::string& name) {
    return std::string(::testing::TempDir()) + "esfm_render_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs opmtool with `args` under the host options `host`; its standard error goes to
// *errors when given.
int opmtool(const std::string& args, const std::string& host = "", std::string* errors = nullptr) {
    const std::string err = temp_path("stderr.txt");
    const std::string cmd =
        "VELMORA_HOST='" + host + "' " + std::string(VELMORA_BIN_DIR) + "/opmtool " + args + " 2>" + err;
    const int status = std::system(cmd.c_str());
    if (errors) {
        std::ifstream f(err);
        errors->assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sine_log() {
    log_builder_t b("1000");
    b.op(0, 0, 0, {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x30, 0xE0});
    b.write(0, 0x240, 0x01);
    b.write(500, 0x240, 0x00);
    b.end(800);
    return b.text;
}

// The sine checkpoint through the tool: every sample of the chip exact.
TEST(Render, LogAtTheChipRate) {
    const std::string log = temp_path("sine.log"), wav = temp_path("sine.wav");
    write_file(log, sine_log());
    ASSERT_EQ(opmtool("render --log --raw " + log + " " + wav), 0);
    wav_t w;
    ASSERT_TRUE(read_wav(wav, &w));
    EXPECT_EQ(w.rate, 49716u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.samples.size(), 2u * 39773);
    EXPECT_EQ(crc32_samples(w.samples), 0x54d143d5u);

    ASSERT_EQ(opmtool("render " + log + " " + wav + " --log --raw --seconds 0.1"), 0);
    ASSERT_TRUE(read_wav(wav, &w));
    EXPECT_EQ(w.samples.size(), 2u * 4972);
}

// Resampled: the length scales with the rate and the note keeps its level and pitch.
TEST(Render, LogResampled) {
    const std::string log = temp_path("sine48.log"), wav = temp_path("sine48.wav");
    write_file(log, sine_log());
    ASSERT_EQ(opmtool("render --log " + log + " " + wav + " --rate 48000 --raw"), 0);
    wav_t w;
    ASSERT_TRUE(read_wav(wav, &w));
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_NEAR(double(w.samples.size() / 2), 39773.0 * 48000 / 49716, 2.0);
    // Between 0.1 s and 0.4 s the held sine (FNUM 0x244, block 4: 440 Hz) at full level.
    int peak = 0, crossings = 0;
    for (size_t i = 4800; i < 19200; i++) {
        peak = std::max(peak, std::abs(int(w.samples[2 * i])));
        crossings += (w.samples[2 * i - 2] < 0) != (w.samples[2 * i] < 0);
    }
    EXPECT_NEAR(peak, 4084, 60);
    EXPECT_NEAR(crossings / 2.0 / 0.3, 440.0, 4.0);
}

// A module: the control stream waits 60 ticks and ends; channel 0 sets a sine, keys it on,
// and keys it off 30 ticks later (fast release).
std::string module_bytes() {
    opm_module_t m;
    m.divisor = 19886;
    m.stream[0] = {0xD0, 0x3C, 0xFF, 0xFE};
    m.channel(0) = {0x00, 0x21, 0x01, 0x00, 0x02, 0xF0, 0x03, 0x0F, 0x04, 0x44, 0x05,
                    0x12, 0x06, 0x30, 0x07, 0xE0, 0xF1, 0xD0, 0x1E, 0xFF, 0xF2, 0xFE};
    const std::vector<uint8_t> image = m.image();
    return std::string(image.begin(), image.end());
}

// Through the IRQ0 timer: tick k runs at (k + 1) PIT periods, the end mark of pass n at
// tick 61 n - 1, and the WAV ends at the end mark's sample.
TEST(Render, ModuleThroughTheVirtualPc) {
    const std::string mod = temp_path("t.opm"), wav = temp_path("t.wav");
    write_file(mod, module_bytes());
    auto sample_of_tick = [](uint64_t k) { return (k + 1) * 19886 * 12 / 288; };
    for (int loops = 1; loops <= 2; loops++) {
        ASSERT_EQ(opmtool("render " + mod + " " + wav + " --raw --loops " + std::to_string(loops)), 0);
        wav_t w;
        ASSERT_TRUE(read_wav(wav, &w));
        EXPECT_EQ(w.samples.size() / 2, sample_of_tick(61 * loops - 1)) << loops;
        // The key-on of tick 0 shows from the sample after the first IRQ's.
        const size_t on = sample_of_tick(0);
        EXPECT_EQ(w.samples[2 * on], 0);
        EXPECT_NE(w.samples[2 * (on + 1)], 0);
        // Register 7's OUT is lowered by two steps on its way (0xE0 sent as 0xA0).
        int peak = 0;
        for (size_t i = on; i < on + 20000; i++) peak = std::max(peak, std::abs(int(w.samples[2 * i])));
        EXPECT_EQ(peak, 4084 >> 2);
        // Keyed off at tick 30 (RR 15): silent soon after.
        const size_t off = sample_of_tick(30);
        EXPECT_NE(w.samples[2 * off], 0);
        for (size_t i = off + 2000; i < sample_of_tick(60); i++) ASSERT_EQ(w.samples[2 * i], 0) << i;
    }
    ASSERT_EQ(opmtool("render " + mod + " " + wav + " --seconds 0.5"), 0);
    wav_t a, b;
    ASSERT_TRUE(read_wav(wav, &a));
    EXPECT_EQ(a.samples.size(), 2u * 24858);
    ASSERT_EQ(opmtool("render " + mod + " " + wav + " --seconds 0.5"), 0);
    ASSERT_TRUE(read_wav(wav, &b));
    EXPECT_EQ(a.samples, b.samples);
}

// What the line-out does to a render, from the chip's samples of the same render.
std::vector<int16_t> through_line_out(std::vector<int16_t> chip, double gain_db) {
    esfm_lineout_t stage;
    esfm_lineout_init(&stage, gain_db, ESFM_SAMPLE_HZ);
    esfm_lineout_apply(&stage, chip.data(), chip.size() / 2);
    return chip;
}

int peak_of(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// Without --raw a render is the chip's samples through the card's line-out, at the gain
// of the host options: for a register log and for a module through the virtual card.
TEST(Render, DefaultIsTheLineOutRawIsTheChip) {
    const std::string log = temp_path("line.log"), mod = temp_path("line.opm");
    const std::string raw = temp_path("line_raw.wav"), line = temp_path("line_out.wav");
    write_file(log, sine_log());
    write_file(mod, module_bytes());
    const struct {
        std::string input;
        std::string host;
        double gain_db;
    } cases[] = {
        {"--log " + log, "", ESFM_LINEOUT_GAIN_DB},
        {"--log " + log, "gain=0", 0},
        {"--log " + log, "card=0x240,gain=-3", -3},
        {mod, "", ESFM_LINEOUT_GAIN_DB},
        {mod, "gain=10.5", 10.5},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(opmtool("render " + c.input + " " + raw + " --raw", c.host), 0) << c.input << " " << c.host;
        ASSERT_EQ(opmtool("render " + c.input + " " + line, c.host), 0) << c.input << " " << c.host;
        wav_t r, l;
        ASSERT_TRUE(read_wav(raw, &r));
        ASSERT_TRUE(read_wav(line, &l));
        ASSERT_EQ(l.samples.size(), r.samples.size());
        EXPECT_TRUE(l.samples == through_line_out(r.samples, c.gain_db)) << c.input << " " << c.host;
        // The held note's peak moves by the gain (the coupling leaves a 440 Hz tone alone).
        EXPECT_NEAR(20 * std::log10(double(peak_of(l.samples)) / peak_of(r.samples)), c.gain_db, 0.1)
            << c.input << " " << c.host;
    }
    // --raw ignores the gain: the chip's samples whatever the host options say.
    ASSERT_EQ(opmtool("render --log --raw " + log + " " + line, "gain=12"), 0);
    wav_t w;
    ASSERT_TRUE(read_wav(line, &w));
    EXPECT_EQ(crc32_samples(w.samples), 0x54d143d5u);
}

// A gain that does not parse, or lies beyond the stage's limits, stops the render with a
// message that names it.
TEST(Render, RefusesABadGain) {
    const std::string log = temp_path("gain.log"), wav = temp_path("gain.wav");
    write_file(log, sine_log());
    for (const char* gain : {"gain=loud", "gain=", "gain=6dB", "gain=30", "gain=-24.5", "gain=nan"}) {
        std::string errors;
        EXPECT_EQ(opmtool("render --log " + log + " " + wav, gain, &errors), 2) << gain;
        EXPECT_NE(errors.find(std::string("\"") + gain + "\""), std::string::npos) << gain << ": " << errors;
    }
}

TEST(Render, RefusesBadInput) {
    const std::string mod = temp_path("bad.opm"), log = temp_path("bad.log"), wav = temp_path("bad.wav");
    write_file(mod, "OPM\x1b not a module");
    write_file(log, "rate 100\n0 240 01\n");
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"render", 2},
        {"render " + mod, 2},
        {"render " + mod + " " + wav + " --loops 0", 2},
        {"render " + mod + " " + wav + " --seconds -1", 2},
        {"render " + mod + " " + wav + " --rate 12", 2},
        {"render " + mod + " " + wav + " --what", 2},
        {"render " + mod + " " + wav, 1},
        {"render --log " + log + " " + wav, 1},
        {"render " + temp_path("missing.opm") + " " + wav, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(opmtool(c.args), c.status) << c.args;
}

// What a WAV file cannot hold is refused before anything plays: loops whose length the
// module's length walk gives, and --seconds, both at the output's rate. --seconds on a
// log stops the synthesis there, however long the log is.
TEST(Render, LengthsAreCheckedBeforeTheyPlay) {
    const std::string mod = temp_path("long.opm"), wav = temp_path("long.wav"), log = temp_path("long.log");
    write_file(mod, module_bytes());
    // Every pass is 60 ticks of 19886 PIT clocks; the last end mark comes one tick later.
    auto seconds_of = [](long loops) {
        return std::to_string(std::llround((60.0 * loops + 1) * 19886 / 1193181));
    };
    std::string errors;
    EXPECT_EQ(opmtool("render " + mod + " " + wav + " --loops 1000000", "", &errors), 1);
    EXPECT_NE(errors.find("long.opm: 1000000 loops last " + seconds_of(1000000) +
                          " s, more than a WAV file at 49716 Hz holds (21597 s)"),
              std::string::npos)
        << errors;
    EXPECT_EQ(opmtool("render " + mod + " " + wav + " --loops 30000 --rate 96000", "", &errors), 1);
    EXPECT_NE(errors.find("30000 loops last " + seconds_of(30000) + " s, more than a WAV file at 96000 Hz holds (11184 s)"),
              std::string::npos)
        << errors;
    EXPECT_EQ(opmtool("render " + mod + " " + wav + " --seconds 11185 --rate 96000", "", &errors), 2);
    EXPECT_NE(errors.find("--seconds 11185 is more than a WAV file at 96000 Hz holds (11184 s)"), std::string::npos)
        << errors;
    // Nearly six hours of one held note, cut at half a second.
    write_file(log, "rate 1\n0 240 01\n21000 end\n");
    ASSERT_EQ(opmtool("render --log " + log + " " + wav + " --seconds 0.5 --raw", "", &errors), 0) << errors;
    wav_t w;
    ASSERT_TRUE(read_wav(wav, &w));
    EXPECT_EQ(w.samples.size(), 2u * 24858);
}

}  // namespace
