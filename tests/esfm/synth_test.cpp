// Chip behaviour beyond the checkpoints: what register zeroing leaves, split keys, key-on
// delays, noise modes, the output clamp, and determinism of the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "devices/esfm/synth.h"
#include "support/esfm_test_util.h"

namespace {

struct Chip : ::testing::Test {
    esfm_chip_t chip;
    void SetUp() override { power_on(&chip); }
    static void power_on(esfm_chip_t* c) {
        esfm_chip_reset(c);
        esfm_chip_write_compat(c, 0x105, 0x80);
    }
    void op(int c, int o, const std::vector<uint8_t>& v) {
        for (size_t r = 0; r < v.size(); r++) esfm_chip_write(&chip, uint16_t(32 * c + 8 * o + r), v[r]);
    }
    std::vector<int16_t> run(size_t frames) {
        std::vector<int16_t> out(2 * frames);
        esfm_chip_generate(&chip, out.data(), frames);
        return out;
    }
    static size_t first_nonzero(const std::vector<int16_t>& s, size_t from = 0) {
        for (size_t i = from; i < s.size() / 2; i++)
            if (s[2 * i] != 0 || s[2 * i + 1] != 0) return i;
        return SIZE_MAX;
    }
    static int peak(const std::vector<int16_t>& s, size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < to; i++) p = std::max(p, std::abs(int(s[2 * i])));
        return p;
    }
};

const std::vector<uint8_t> SINE = {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x30, 0xE0};

// Zeroing every register does not silence an envelope: with OUT set again the op sounds
// at its old level, and with FNUM 0 its phase is frozen.
TEST_F(Chip, ZeroedRegistersLeaveTheEnvelopeWhereItWas) {
    op(0, 0, SINE);
    esfm_chip_write(&chip, 0x240, 0x01);
    run(1000);
    for (uint16_t r = 0; r < 0x7FF; r++) esfm_chip_write(&chip, r, 0);
    const std::vector<int16_t> muted = run(100);
    EXPECT_EQ(first_nonzero(muted), SIZE_MAX);
    esfm_chip_write(&chip, 0x006, 0x30);
    esfm_chip_write(&chip, 0x007, 0xE0);
    const std::vector<int16_t> out = run(500);
    for (size_t i = 0; i < 500; i++) {
        ASSERT_EQ(out[2 * i], -3308) << i;
        ASSERT_EQ(out[2 * i + 1], -3308) << i;
    }
}

// Channels 16 and 17 key ops 0-1 and ops 2-3 separately, but stay one chain.
TEST_F(Chip, SplitKeysOfChannels16And17) {
    struct split_case_t {
        int channel;
        uint16_t key_reg;
        int sounding_op;
    };
    const split_case_t cases[] = {
        {16, 0x250, 0}, {16, 0x250, 1}, {16, 0x251, 2}, {16, 0x251, 3},
        {17, 0x252, 0}, {17, 0x252, 1}, {17, 0x253, 2}, {17, 0x253, 3},
    };
    for (const split_case_t& c : cases) {
        for (uint16_t k = 0x250; k <= 0x253; k++) {
            power_on(&chip);
            op(c.channel, c.sounding_op, SINE);
            esfm_chip_write(&chip, k, 0x01);
            const bool sounds = first_nonzero(run(200)) != SIZE_MAX;
            EXPECT_EQ(sounds, k == c.key_reg) << "channel " << c.channel << " op " << c.sounding_op << " key "
                                              << std::hex << k;
        }
    }
    // Op 1 keyed through 0x250 and silent itself still modulates op 2 keyed through 0x251.
    std::vector<int16_t> plain, modulated;
    for (int with_op1 = 0; with_op1 < 2; with_op1++) {
        power_on(&chip);
        op(16, 1, {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x30, 0x00});
        op(16, 2, {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x3E, 0xE0});
        if (with_op1) esfm_chip_write(&chip, 0x250, 0x01);
        esfm_chip_write(&chip, 0x251, 0x01);
        (with_op1 ? modulated : plain) = run(200);
    }
    EXPECT_NE(plain, modulated);
}

// DELAY d > 0 holds the restart until 2^(8+d) samples after the key edge; the first
// audible sample follows the restart sample.
TEST_F(Chip, KeyOnDelayLengths) {
    for (unsigned d = 0; d < 8; d++) {
        power_on(&chip);
        std::vector<uint8_t> regs = SINE;
        regs[5] = uint8_t(0x12 | (d << 5));
        op(4, 2, regs);
        esfm_chip_write(&chip, 0x244, 0x01);
        const size_t restart = d ? size_t(1) << (8 + d) : 0;
        EXPECT_EQ(first_nonzero(run(restart + 10)), restart + 1) << "DELAY " << d;
    }
}

// A raise of DELAY during a note sends the op to release until the counter reaches the new
// target; one lowering is honoured, a second raise in the same note is not.
TEST_F(Chip, DelayChangesOncePerDirectionPerNote) {
    std::vector<uint8_t> regs = {0x21, 0x00, 0xF0, 0x0F, 0x44, 0x12, 0x30, 0xE0};  // RR 15
    op(0, 0, regs);
    esfm_chip_write(&chip, 0x240, 0x01);
    EXPECT_GT(peak(run(2000), 100, 2000), 4000);
    esfm_chip_write(&chip, 0x005, 0xF2);  // DELAY 7: target 32768, the counter is at 2000
    std::vector<int16_t> out = run(3000);
    EXPECT_EQ(peak(out, 1000, 3000), 0);
    esfm_chip_write(&chip, 0x005, 0x12);  // lowered: sounds again at once
    out = run(3000);
    EXPECT_GT(peak(out, 10, 3000), 4000);
    esfm_chip_write(&chip, 0x005, 0xF2);  // second raise: ignored
    out = run(3000);
    EXPECT_GT(peak(out, 0, 3000), 4000);
    EXPECT_GT(peak(out, 2000, 3000), 4000);
    // A new key-on edge re-arms both directions.
    esfm_chip_write(&chip, 0x240, 0x00);
    run(10);
    esfm_chip_write(&chip, 0x005, 0x12);
    esfm_chip_write(&chip, 0x240, 0x01);
    EXPECT_GT(peak(run(2000), 100, 2000), 4000);
    esfm_chip_write(&chip, 0x005, 0xF2);
    EXPECT_EQ(peak(run(3000), 1000, 3000), 0);
}

// An independent LFSR: one step at a time, as the chip steps it after every op.
struct lfsr_model_t {
    uint32_t s = 1;
    void step() { s = (s >> 1) | (((s ^ (s >> 14)) & 1) << 22); }
};

// Output of a sine-wave op at full level for a 10-bit phase.
int full_sine(unsigned phase) {
    const unsigned h = phase & 511;
    const double q = -std::log2(std::sin(((h < 256 ? h : 511 - h) + 0.5) * std::acos(-1.0) / 512)) * 256;
    const unsigned level = unsigned(std::floor(q + 0.5));
    const int m = int(2 * std::floor(1024 * std::exp2((255 - int(level & 255)) / 256.0) + 0.5)) >> (level >> 8);
    return (phase & 512) ? -m : m;
}

// Op 3 in each noise mode, all frequencies 0 so only the noise bit moves the phase:
// the sample after the restart follows the LFSR bit of its channel (4c + 3 steps in).
TEST_F(Chip, NoiseModesFollowTheLfsr) {
    struct noise_case_t {
        int channel;
        unsigned mode;
        unsigned phase_nb0, phase_nb1;
    };
    const noise_case_t cases[] = {
        {0, 1, 0x000, 0x100}, {9, 1, 0x000, 0x100}, {17, 1, 0x000, 0x100},
        {3, 2, 0x034, 0x0D0}, {17, 2, 0x034, 0x0D0}, {5, 3, 0x080, 0x080},
    };
    for (const noise_case_t& c : cases) {
        power_on(&chip);
        op(c.channel, 3, {0x01, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x30, uint8_t(0xE0 | (c.mode << 3))});
        esfm_chip_write(&chip, uint16_t(c.channel < 16 ? 0x240 + c.channel : 0x251 + 2 * (c.channel - 16)), 1);
        const size_t frames = 300;
        const std::vector<int16_t> out = run(frames);
        lfsr_model_t lfsr;
        for (size_t n = 0; n < frames; n++) {
            for (int k = 0; k < 4 * c.channel + 3; k++) lfsr.step();
            const unsigned nb = lfsr.s & 1;
            for (int k = 4 * c.channel + 3; k < 72; k++) lfsr.step();
            if (n == 0) continue;  // restart sample: still silent
            ASSERT_EQ(out[2 * n], full_sine(nb ? c.phase_nb1 : c.phase_nb0))
                << "channel " << c.channel << " mode " << c.mode << " sample " << n;
        }
    }
}

// A chip whose channels are all idle takes a shortcut through silence; the shortcut must
// leave every phase, the LFSR and the counters exactly where sample-by-sample work does.
// The reference chip has one channel busy (keyed, OUT 0), which keeps it on the slow path.
TEST_F(Chip, IdleShortcutMatchesSampleBySample) {
    for (int native = 0; native < 2; native++) {
        esfm_chip_t quiet, busy;
        esfm_chip_t* chips[2] = {&quiet, &busy};
        for (esfm_chip_t* c : chips) {
            esfm_chip_reset(c);
            if (native) esfm_chip_write_compat(c, 0x105, 0x80);
            for (int ch = 0; ch < 17; ch++)
                for (int o = 0; o < 4; o++) {
                    const uint16_t base = uint16_t(32 * ch + 8 * o);
                    esfm_chip_write(c, base + 0, uint8_t(0x41 + (o & 1) * 0x80 + ch % 5));  // VIB on
                    esfm_chip_write(c, base + 4, uint8_t(0x37 * ch + 11 * o));
                    esfm_chip_write(c, base + 5, uint8_t(0x0C | (o & 3)));
                    esfm_chip_write(c, base + 6, uint8_t(0x70 | (o << 6)));
                }
        }
        esfm_chip_write(&busy, 0x220, 0x21);
        esfm_chip_write(&busy, 0x222, 0xF0);
        esfm_chip_write(&busy, 0x224, 0x44);
        esfm_chip_write(&busy, 0x225, 0x12);
        if (native) {
            esfm_chip_write(&busy, 0x252, 0x01);
        } else {
            esfm_chip_write_compat(&busy, 0x1A8, 0x44);
            esfm_chip_write_compat(&busy, 0x1B8, 0x32);
        }
        std::vector<int16_t> out(2 * 9000);
        esfm_chip_generate(&quiet, out.data(), 9000);
        for (int k = 0; k < 9000; k += 1000) esfm_chip_generate(&busy, out.data(), 1000);
        EXPECT_EQ(std::memcmp(quiet.ch, busy.ch, sizeof(esfm_channel_t) * 17), 0) << "native " << native;
        EXPECT_EQ(quiet.lfsr, busy.lfsr);
        EXPECT_EQ(quiet.et, busy.et);
        EXPECT_EQ(quiet.g, busy.g);
        EXPECT_EQ(quiet.vp, busy.vp);
        EXPECT_EQ(quiet.trem, busy.trem);
    }
}

// The output clamps the 32-bit chip sum: a loud chord equals the clamped sum of its
// channels played one at a time.
TEST_F(Chip, LoudChordClampsTheSumOfItsChannels) {
    const unsigned fnum[6] = {0x244, 0x287, 0x2D8, 0x306, 0x363, 0x3CB};
    auto setup = [&](esfm_chip_t* c, int only) {
        power_on(c);
        for (int ch = 0; ch < 6; ch++) {
            if (only >= 0 && ch != only) continue;
            for (int o = 0; o < 4; o++) {
                const uint8_t regs[8] = {0x21, 0x00, 0xF0, 0x05, uint8_t(fnum[ch] & 0xFF),
                                         uint8_t(0x10 | (fnum[ch] >> 8)), 0x30, 0xE0};
                for (int r = 0; r < 8; r++) esfm_chip_write(c, uint16_t(32 * ch + 8 * o + r), regs[r]);
            }
            esfm_chip_write(c, uint16_t(0x240 + ch), 1);
        }
    };
    const size_t frames = 4000;
    std::vector<int32_t> sum(2 * frames, 0);
    for (int ch = 0; ch < 6; ch++) {
        setup(&chip, ch);
        const std::vector<int16_t> alone = run(frames);
        for (size_t i = 0; i < alone.size(); i++) sum[i] += alone[i];
    }
    setup(&chip, -1);
    const std::vector<int16_t> chord = run(frames);
    size_t clamped = 0;
    for (size_t i = 0; i < sum.size(); i++) {
        const int32_t want = std::min(32767, std::max(-32768, sum[i]));
        ASSERT_EQ(chord[i], want) << "sample " << i / 2;
        clamped += want != sum[i];
    }
    EXPECT_GT(clamped, frames / 4);
}

// The record is plain data: a copy goes on exactly like the original, and two renders of
// one log agree sample for sample.
TEST_F(Chip, CopiesAndRendersAreDeterministic) {
    op(2, 0, {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x3E, 0xE0});
    op(2, 3, {0x01, 0x00, 0xF7, 0x07, 0x20, 0x16, 0x30, 0xC8});
    esfm_chip_write(&chip, 0x242, 0x01);
    run(777);
    esfm_chip_t copy = chip;
    EXPECT_TRUE(esfm_chip_equal(&copy, &chip));
    std::vector<int16_t> a(2000), b(2000);
    esfm_chip_generate(&chip, a.data(), 1000);
    EXPECT_FALSE(esfm_chip_equal(&copy, &chip));
    esfm_chip_generate(&copy, b.data(), 1000);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(esfm_chip_equal(&copy, &chip));

    log_builder_t log("60.5");
    log.op(0, 1, 0, {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x3E, 0xE0});
    log.write(0, 0x241, 1);
    log.write(7, 0x241, 0);
    log.write(9, 0x021, 0x7A);
    log.write(9, 0x241, 1);
    log.end(20);
    const std::vector<int16_t> first = play_log_text(log.text);
    EXPECT_EQ(first.size(), 2 * size_t(20 * 49716 / 60.5 + 0.5));
    EXPECT_EQ(first, play_log_text(log.text));
}

}  // namespace

// The core takes two shortcuts: a settled envelope skips its step when the step size is
// 0, and op 0's feedback history is carried on from the last sample. Rewriting an op's
// register with the value it holds drops both for that op, so a chip that has every op's
// register 7 rewritten before each sample runs every step in full. With envelopes in all
// states, key-on delays raised and lowered during notes, vibrato and tremolo, feedback at
// every level and notes changed under way, both chips must agree sample for sample, in
// what they output and in their generators' state.
TEST_F(Chip, ShortcutsSoundLikeFullSteps) {
    esfm_chip_t full;
    power_on(&full);
    uint32_t x = 2024;
    auto rnd = [&x](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    auto both = [&](uint16_t reg, uint8_t value) {
        esfm_chip_write(&chip, reg, value);
        esfm_chip_write(&full, reg, value);
    };
    auto voice = [&](int c) {
        for (int o = 0; o < ESFM_OPS; o++) {
            const uint16_t base = uint16_t(32 * c + 8 * o);
            both(base + 0, uint8_t(rnd(256)));                       // TRM VIB EGT KSR MULT
            both(base + 1, uint8_t(rnd(4) << 6 | rnd(24)));           // KSL, TL
            both(base + 2, uint8_t((1 + rnd(15)) << 4 | rnd(16)));    // AR, DR
            both(base + 3, uint8_t(rnd(256)));                       // SL, RR
            both(base + 4, uint8_t(rnd(256)));
            both(base + 5, uint8_t(rnd(3) << 5 | rnd(8) << 2 | rnd(4)));  // DELAY 0-2, BLOCK, FNUM
            both(base + 6, uint8_t(rnd(4) << 6 | 0x30 | rnd(8) << 1));   // VIBD TRMD, L R, MOD
            both(base + 7, uint8_t((1 + rnd(7)) << 5 | (o == 3 ? rnd(4) << 3 : 0) | rnd(8)));
        }
        // Channels 0-5 hold op 0 loud and steady (no tremolo or vibrato, EGT, sustain at
        // full level) at feedback levels 4 and 5, whose histories are carried on the
        // longest and take the most rounds to meet.
        if (c < 6) {
            both(uint16_t(32 * c), uint8_t(0x21 + rnd(4)));
            both(uint16_t(32 * c + 1), 0x00);
            both(uint16_t(32 * c + 3), uint8_t(rnd(16)));
            both(uint16_t(32 * c + 6), uint8_t(0x30 | (4 + c % 2) << 1));
        }
    };
    auto key = [&](int c, uint8_t on) {
        if (c < 16) {
            both(uint16_t(0x240 + c), on);
        } else {
            both(uint16_t(0x250 + 2 * (c - 16)), on);
            both(uint16_t(0x251 + 2 * (c - 16)), on);
        }
    };
    for (int c = 0; c < ESFM_CHANNELS; c++) {
        voice(c);
        key(c, 1);
    }
    size_t differ = 0, sounding = 0, state_differ = 0;
    for (int sample = 0; sample < 12000; sample++) {
        if (sample % 250 == 0) {
            const int c = int(rnd(ESFM_CHANNELS));
            switch (rnd(5)) {
            case 0: key(c, 0); break;
            case 1: key(c, 1); break;
            case 2: voice(c); break;
            case 3: {  // another key-on delay during the note
                const uint16_t reg = uint16_t(32 * c + 8 * rnd(4) + 5);
                both(reg, uint8_t((esfm_chip_read(&chip, reg) & 0x1F) | rnd(3) << 5));
                break;
            }
            default: {  // another feedback level
                const uint16_t reg = uint16_t(32 * c + 6);
                both(reg, uint8_t((esfm_chip_read(&chip, reg) & 0xF1) | rnd(8) << 1));
                break;
            }
            }
        }
        for (int i = 0; i < ESFM_CHANNELS * ESFM_OPS; i++) {
            const uint16_t reg = uint16_t(8 * i + 7);
            esfm_chip_write(&full, reg, esfm_chip_read(&full, reg));
        }
        int16_t a[2], b[2];
        esfm_chip_generate(&chip, a, 1);
        esfm_chip_generate(&full, b, 1);
        differ += a[0] != b[0] || a[1] != b[1];
        sounding += a[0] != 0;
        // The generators' state too, not only what is heard of it.
        for (int c = 0; c < ESFM_CHANNELS; c++)
            for (int o = 0; o < ESFM_OPS; o++) {
                const esfm_op_t &p = chip.ch[c].op[o], &q = full.ch[c].op[o];
                state_differ += p.e != q.e || p.state != q.state || p.d != q.d || p.p != q.p;
            }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(state_differ, 0u);
    EXPECT_GT(sounding, 10000u);
}

// Op 0's feedback at levels 6 and 7 runs in vector lanes once six or more channels need
// it, and as scalar chains below that: a channel sounds the same either way.
TEST_F(Chip, FeedbackSoundsTheSameAloneAndAmongMany) {
    auto setup = [this](int channels) {
        power_on(&chip);
        for (int c = 0; c < channels; c++) {
            const unsigned fnum = 0x1A0 + 37 * c;
            // Level 7 on the even channels, 6 on the odd ones; only channel 0 is heard.
            op(c, 0, {0x61, 0x00, 0xF2, 0x14, uint8_t(fnum), uint8_t(0x10 | (fnum >> 8)),
                      uint8_t(0x3E - 2 * (c & 1)), uint8_t(c == 0 ? 0xE0 : 0x00)});
            esfm_chip_write(&chip, uint16_t(0x240 + c), 0x01);
        }
        return run(6000);
    };
    const std::vector<int16_t> alone = setup(1);
    EXPECT_GT(peak(alone, 0, 6000), 1000);
    for (int channels : {6, 8, 9, 14})
        EXPECT_EQ(setup(channels), alone) << channels << " channels";
}
