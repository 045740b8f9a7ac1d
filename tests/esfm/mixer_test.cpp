// The AudioDrive mixer: register storage and the FM volume curve applied to samples.
#include <gtest/gtest.h>

#include <cmath>

#include "devices/esfm/mixer.h"

namespace {

TEST(Mixer, RegistersReadBackAsWritten) {
    esfm_mixer_t m;
    esfm_mixer_reset(&m);
    // Port 0 selects a register and port 1 carries its data. The XOR gives each register its own
    // value, 0x12 for 0x48, and all are written before any is read back, so two registers sharing
    // storage would show up.
    const uint8_t regs[] = {0x48, 0x7F, 0x6B, 0x36, 0x00, 0xFF};
    for (uint8_t r : regs) {
        esfm_mixer_write(&m, 0, r);
        esfm_mixer_write(&m, 1, uint8_t(r ^ 0x5A));
    }
    for (uint8_t r : regs) {
        esfm_mixer_write(&m, 0, r);
        EXPECT_EQ(esfm_mixer_read(&m, 0), r);
        EXPECT_EQ(esfm_mixer_read(&m, 1), uint8_t(r ^ 0x5A)) << std::hex << int(r);
    }
}

TEST(Mixer, FmVolumeStartsFullAndLeavesSamplesAlone) {
    esfm_mixer_t m;
    esfm_mixer_reset(&m);
    esfm_mixer_write(&m, 0, 0x36);
    EXPECT_EQ(esfm_mixer_read(&m, 1), 0xFF);
    // Full volume is a gain of 65536, which stands for 1.0, so even -32768 has to come through
    // unchanged.
    int16_t s[6] = {32767, -32768, 1, -1, 12345, -4321};
    const int16_t before[6] = {32767, -32768, 1, -1, 12345, -4321};
    esfm_mixer_apply(&m, s, 3);
    EXPECT_TRUE(std::equal(s, s + 6, before));
}

// 2 dB per level below 15, level 0 silent; each side has its own nibble.
TEST(Mixer, FmVolumeCurve) {
    EXPECT_EQ(esfm_mixer_gain(0), 0u);
    EXPECT_EQ(esfm_mixer_gain(15), 65536u);
    for (unsigned v = 1; v < 15; v++) {
        // The gain is a whole number, so the curve is checked within 0.01 dB, while levels 0 and
        // 15 must be exact.
        const double db = 20 * std::log10(esfm_mixer_gain(v) / 65536.0);
        EXPECT_NEAR(db, -2.0 * (15 - v), 0.01) << v;
    }
    esfm_mixer_t m;
    esfm_mixer_reset(&m);
    esfm_mixer_write(&m, 0, 0x36);
    struct vol_case_t {
        uint8_t reg;
        int16_t in_l, in_r, out_l, out_r;
    };
    // The high nibble is left: 0xEC means level 14 (-2 dB) on the left and 12 (-6 dB) on the
    // right, so 10000 becomes 7943 and 5012. In the 0x99 case 32767 scales to about 8230.7 and
    // 8231 is expected, so results are rounded, not cut off.
    const vol_case_t cases[] = {
        {0xF0, 20000, 20000, 20000, 0},   {0x0F, -20000, -20000, 0, -20000},
        {0xEC, 10000, 10000, 7943, 5012}, {0x99, -32768, 32767, -8231, 8231},
        {0x11, 32767, -32768, 1304, -1304},
    };
    for (const vol_case_t& c : cases) {
        // Register 0x36 is still selected from before the loop, so only the data port is written.
        esfm_mixer_write(&m, 1, c.reg);
        int16_t s[2] = {c.in_l, c.in_r};
        esfm_mixer_apply(&m, s, 1);
        EXPECT_EQ(s[0], c.out_l) << std::hex << int(c.reg);
        EXPECT_EQ(s[1], c.out_r) << std::hex << int(c.reg);
    }
}

}  // namespace
