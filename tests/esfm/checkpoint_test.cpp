// The chip's reference checkpoints (first revision): each is a register log played from
// power-on, checked by its length, the CRC-32 of all samples and a set of listed samples.
#include <gtest/gtest.h>

#include "support/esfm_test_util.h"

namespace {

// index counts stereo frames from power-on, so in the interleaved output left sits at 2 * index
// and right just after it.
struct sample_t {
    size_t index;
    int left, right;
};

// log is a function pointer, so a register log is built only when its test runs. Each listed index
// must stay below frames, because the test indexes the output directly; fm4op goes up to 49715 of
// 49716.
struct checkpoint_t {
    const char* name;
    std::string (*log)();
    size_t frames;
    uint32_t crc;
    std::vector<sample_t> samples;
};

std::vector<sample_t> mono_run(size_t first, const std::vector<int>& values) {
    std::vector<sample_t> out;
    for (size_t i = 0; i < values.size(); i++) out.push_back({first + i, values[i], values[i]});
    return out;
}

std::vector<sample_t> operator+(std::vector<sample_t> a, const std::vector<sample_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both ends are included, hence the + 1: 0 to 10 gives 11 samples. last must not be below first,
// as the subtraction is unsigned.
std::vector<sample_t> mono_range(size_t first, size_t last, int value) {
    return mono_run(first, std::vector<int>(last - first + 1, value));
}

// Plays operator 0 of channel 0 alone. Times are ticks at the builder's rate, so an end of 800 at
// 1000 a second is 39772.8 samples, and the table expects 39773. 0x44 and 0x12 hold FNUM 0x244 in
// block 4: 580 * 49716 / 65536, about 440 Hz.
std::string sine_log(unsigned reg6, bool key_off, uint64_t end) {
    log_builder_t b("1000");
    b.op(0, 0, 0, {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, reg6, 0xE0});
    b.write(0, 0x240, 0x01);
    if (key_off) b.write(500, 0x240, 0x00);
    b.end(end);
    return b.text;
}

std::string log_sine() { return sine_log(0x30, true, 800); }
// 0x3E adds bits 1 to 3 to the plain sine's 0x30, which turns its smooth start of 0, 238, 463 into
// 0, 3150, -3032.
std::string log_fb() { return sine_log(0x3E, false, 200); }

std::string log_env() {
    log_builder_t b("1000");
    b.op(0, 2, 1, {0x31, 0x46, 0x75, 0x36, 0x22, 0x15, 0x30, 0xE0});
    b.write(0, 0x242, 0x01);
    // Key-off at tick 400 is sample 19886.4, which is why the table lists 19885 to 19887.
    b.write(400, 0x242, 0x00);
    b.end(700);
    return b.text;
}

std::string log_fm4op() {
    log_builder_t b("1000");
    b.write(0, 0x408, 0x40);
    b.op(0, 3, 0, {0x22, 0x14, 0xC3, 0x46, 0x44, 0x12, 0x0C, 0x00});
    b.op(0, 3, 1, {0x21, 0x18, 0xD2, 0x25, 0x46, 0x12, 0x3E, 0x61});
    b.op(0, 3, 2, {0x13, 0x9E, 0xE5, 0x67, 0x44, 0x12, 0x0C, 0x04});
    b.op(0, 3, 3, {0x21, 0x00, 0xB1, 0x14, 0x44, 0x32, 0x3C, 0xE0});
    b.write(0, 0x243, 0x01);
    b.write(600, 0x243, 0x00);
    b.end(1000);
    return b.text;
}

std::string log_chord() {
    log_builder_t b("70.086303");
    const unsigned fnum[4] = {0x159, 0x1B3, 0x205, 0x2B2};
    const unsigned x[4] = {0x61, 0x61, 0xA1, 0xA1}, y[4] = {0x5E, 0x2E, 0xBE, 0x3E};
    for (int c = 0; c < 4; c++) {
        // Register 4 takes the low eight bits of FNUM; register 5 takes block 4 from bit 2 up,
        // with the top FNUM bits below it. 0x1B3 gives 0xB3 and 0x11.
        const unsigned lo = fnum[c] & 0xFF, hi = (4 << 2) | (fnum[c] >> 8);
        b.op(0, c, 0, {0x21, 0x1C, 0xF2, 0x24, lo, hi, 0x06, 0x00});
        b.op(0, c, 1, {x[c], 0x04, 0xE1, 0x15, lo, hi, y[c], 0xC0});
    }
    b.op(0, 16, 0, {0x21, 0x18, 0xF3, 0x35, 0xB2, 0x0E, 0x0A, 0x00});
    b.op(0, 16, 1, {0xE1, 0x00, 0xD2, 0x16, 0xB2, 0x0E, 0xFE, 0xE0});
    b.op(0, 16, 2, {0x22, 0x20, 0xF4, 0x26, 0xB2, 0x12, 0x30, 0x00});
    b.op(0, 16, 3, {0x61, 0x08, 0xC1, 0x17, 0xB2, 0x12, 0x7C, 0xC7});
    b.write(0, 0x240, 0x01);
    b.write(5, 0x241, 0x01);
    b.write(10, 0x242, 0x01);
    b.write(15, 0x243, 0x01);
    // Channel 16 has two key registers, so its halves start apart, at ticks 20 and 50, and are
    // released apart, at 100 and 120.
    b.write(20, 0x250, 0x01);
    b.write(50, 0x251, 0x01);
    b.write(100, 0x250, 0x00);
    for (unsigned k = 0x240; k <= 0x243; k++) b.write(110, k, 0x00);
    b.write(120, 0x251, 0x00);
    b.end(150);
    return b.text;
}

std::string log_drums() {
    log_builder_t b("16");
    b.op(0, 8, 0, {0x21, 0x10, 0xF6, 0x08, 0x58, 0x09, 0x08, 0x00});
    b.op(0, 8, 1, {0x21, 0x00, 0xF6, 0x09, 0x58, 0x09, 0x3C, 0xE0});
    b.op(0, 5, 2, {0x21, 0x3F, 0x00, 0x00, 0x20, 0x16, 0x00, 0x00});
    b.op(0, 5, 3, {0x01, 0x00, 0xF7, 0x07, 0x20, 0x16, 0x30, 0xC8});
    b.op(0, 6, 2, {0x01, 0x3F, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00});
    b.op(0, 6, 3, {0x01, 0x04, 0xF9, 0x09, 0x80, 0x1E, 0x20, 0xD0});
    b.op(0, 7, 0, {0x01, 0x3F, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00});
    b.op(0, 7, 1, {0x03, 0x08, 0xF0, 0x00, 0x00, 0x1A, 0x0C, 0x00});
    b.op(0, 7, 2, {0x05, 0x08, 0xF0, 0x00, 0x40, 0x1B, 0x0C, 0x01});
    b.op(0, 7, 3, {0x01, 0x00, 0xF8, 0x08, 0x00, 0x1C, 0x1A, 0xD8});
    // Each of the sixteen steps takes two ticks, key on at the even one and off at the odd one,
    // about 3107 samples later. Channel 6 plays on every step and 8 on every fourth, where 7 and 5
    // take turns: step 0 hits 6, 7, 8 and step 4 hits 5, 6, 8.
    for (unsigned s = 0; s < 16; s++) {
        std::vector<unsigned> hit;
        if (s % 8 == 4) hit.push_back(5);
        hit.push_back(6);
        if (s % 8 == 0) hit.push_back(7);
        if (s % 4 == 0) hit.push_back(8);
        for (unsigned c : hit) b.write(2 * s, 0x240 + c, 0x01);
        for (unsigned c : hit) b.write(2 * s + 1, 0x240 + c, 0x00);
    }
    b.end(34);
    return b.text;
}

// All 72 operators play the same sine in phase, so sample 1 is 72 * 238 = 17136. Sample 2 would be
// 72 * 463 = 33336 and must stop at 32767 instead of wrapping.
std::string log_clip() {
    log_builder_t b("1000");
    for (int c = 0; c < 18; c++)
        for (int o = 0; o < 4; o++) b.op(0, c, o, {0x21, 0x00, 0xF0, 0x00, 0x44, 0x12, 0x30, 0xE0});
    // There are 20 key registers for 18 channels, because channels 16 and 17 have two each.
    for (unsigned k = 0x240; k <= 0x253; k++) b.write(0, k, 0x01);
    b.end(100);
    return b.text;
}

const checkpoint_t CHECKPOINTS[] = {
    {"sine", log_sine, 39773, 0x54d143d5,
     mono_run(0, {0, 238, 463, 686, 906, 1126, 1342, 1550, 1760, 1961, 2156, 2344, 2522, 2700, 2866, 3016}) +
         mono_run(1000, {-3308}) + mono_run(10000, {-37}) +
         mono_run(24856, {-563, -338, -112, 112, 338}) + mono_run(26000, {2116}) + mono_run(39000, {569})},
    {"fb", log_fb, 9943, 0x220b5506,
     mono_run(0, {0, 3150, -3032, -1623, 1828, -3646, -3818, -1387, 2522, 2320, 4074, 2282, 3726, 2026, -2070,
                  2344}) +
         mono_run(500, {3636}) + mono_run(1000, {-4084}) + mono_run(5000, {-3228}) + mono_run(9942, {-512})},
    {"env", log_env, 34801, 0xf6f6570b,
     mono_range(0, 10, 0) + mono_run(100, {-21}) + mono_run(500, {364}) + mono_run(1000, {-502}) +
         mono_run(2000, {-359}) + mono_run(5000, {303}) + mono_run(10000, {-2}) +
         mono_run(19885, {-30, -13, 2}) + mono_run(25000, {1}) + mono_run(30000, {0})},
    {"fm4op", log_fm4op, 49716, 0xc44971ee,
     mono_range(0, 7, 0) + mono_run(508, {0, 0, 0, 17, 31, 0, 0, 23, 31, 31}) + mono_run(1000, {3706}) +
         mono_run(5000, {-3828}) + mono_run(10000, {-708}) + mono_run(29830, {657, 482}) +
         mono_run(40000, {287}) + mono_run(49715, {268})},
    {"chord", log_chord, 106403, 0xfdfed0c5,
     {{100, 137, 0},       {1000, -947, 0},       {3547, 447, 0},      {5000, -1248, 914},
      {14189, -1689, -1197}, {20000, 324, 1215},   {35470, -184, -869}, {40000, -1198, -1807},
      {60000, 359, 1141},  {75000, -385, 899},    {80000, 2000, 1237}, {90000, -191, -198},
      {106402, 57, 11}}},
    {"drums", log_drums, 105647, 0x4316b6c8,
     {{1, 1485, 494},     {2, -1361, -1296},  {3, -1530, -169},   {50, 1835, 1978},    {100, -866, -1838},
      {500, 4710, 3734},  {1000, -4373, -3913}, {3107, 2118, 2156}, {3108, 2084, 2048}, {6215, 18, 19},
      {6300, 16, -1121},  {9000, 0, 0},       {12500, 0, 384},    {25000, -5609, -4610},
      {50000, -4768, -3555}, {80000, 201, 201}}},
    {"clip", log_clip, 4972, 0x390d8eac,
     mono_run(1, {17136}) + mono_range(2, 54, 32767) + mono_run(55, {24336, 8064, -8064, -24336}) +
         mono_range(59, 111, -32768) + mono_run(112, {-15336, 864, 17136, 32767})},
};

class Checkpoint : public ::testing::TestWithParam<checkpoint_t> {};

TEST_P(Checkpoint, MatchesReference) {
    const checkpoint_t& cp = GetParam();
    const std::vector<int16_t> out = play_log_text(cp.log());
    // A wrong length has to end the test here, since the loop below would index past a short
    // output.
    ASSERT_EQ(out.size(), 2 * cp.frames);
    // A mismatch here shows where the output departs from the reference, which the CRC alone
    // cannot tell.
    for (const sample_t& s : cp.samples) {
        EXPECT_EQ(out[2 * s.index], s.left) << "left of sample " << s.index;
        EXPECT_EQ(out[2 * s.index + 1], s.right) << "right of sample " << s.index;
    }
    EXPECT_EQ(crc32_samples(out), cp.crc);
}

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Revision0, Checkpoint, ::testing::ValuesIn(CHECKPOINTS),
                         [](const ::testing::TestParamInfo<checkpoint_t>& info) { return std::string(info.param.name); });

}  // namespace
