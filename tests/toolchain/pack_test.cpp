// The OPM encoder: logs packed and played back through the real decoder give back the same
// writes tick for tick, the loop replays the same writes, the encoding is the shortest the
// byte code allows for simple cases, and what the format cannot hold is refused by name.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "opmpack.h"
#include "reglog.h"
#include "support/toolchain_util.h"

namespace {

reglog_t parse(const std::string& text) {
    reglog_t log;
    std::string err;
    EXPECT_TRUE(reglog_parse(text, "t.log", &log, &err)) << err;
    return log;
}

std::vector<uint8_t> pack(const reglog_t& log, opmpack_stats_t* stats = nullptr) {
    std::vector<uint8_t> module;
    std::string err;
    EXPECT_TRUE(opmpack_encode(log, &module, &err, opmpack_options_t(), stats)) << err;
    return module;
}

// Stream k of a module image.
std::vector<uint8_t> stream(const std::vector<uint8_t>& m, int k) {
    uint32_t off = 88;
    auto size = [&](int s) {
        const uint8_t* p = &m[12 + 4 * s];
        return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    };
    for (int s = 0; s < k; s++)
        off += size(s);
    return std::vector<uint8_t>(m.begin() + off, m.begin() + off + size(k));
}

void expect_round_trip(const reglog_t& log) {
    std::vector<uint8_t> module = pack(log);
    reglog_t back;
    std::string err;
    std::vector<reglog_write_t> second;
    ASSERT_TRUE(tc_decode(module, &back, &err, &second)) << err;
    EXPECT_EQ(back.end, log.end);
    EXPECT_EQ(back.loop, log.loop);
    EXPECT_EQ(opmpack_divisor(reglog_rate_hz(back.rate)), opmpack_divisor(reglog_rate_hz(log.rate)));
    ASSERT_EQ(back.writes.size(), log.writes.size());
    for (size_t i = 0; i < log.writes.size(); i++) {
        ASSERT_EQ(back.writes[i], log.writes[i])
            << "write " << i << ": got " << back.writes[i].tick << " " << std::hex
            << back.writes[i].reg << " " << unsigned(back.writes[i].value) << ", want " << std::dec
            << log.writes[i].tick << " " << std::hex << log.writes[i].reg << " "
            << unsigned(log.writes[i].value);
    }
    if (log.loop >= 0) {
        std::vector<reglog_write_t> want = tc_writes_from(log, uint32_t(log.loop));
        ASSERT_EQ(second.size(), want.size());
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(second[i], want[i]) << "second pass write " << i;
    }
}

// Small logs, each exercising one corner of the byte code.
TEST(Pack, HandLogsRoundTrip) {
    const char* logs[] = {
        "rate 60\n0 end\n",
        "rate 60\n10 end\n",
        "rate 60\n0 000 21\n1 end\n",
        "rate 60\n0 000 21\n0 240 01\n5 240 00\n10 end\n",
        // every register kind of one operator, OUT 0..5, register 1 unchanged
        "rate 70.086303\n0 020 21\n0 021 3f\n0 022 f0\n0 023 05\n0 024 44\n0 025 12\n"
        "0 026 30\n0 027 a0\n0 02f 07\n0 037 1f\n0 03f a4\n3 027 40\n3 027 20\n20 end\n",
        // split keys of channels 16 and 17, key off and on inside one tick
        "rate 1000\n0 200 01\n0 250 01\n0 251 01\n0 252 01\n0 253 01\n7 250 00\n7 251 00\n"
        "7 250 01\n7 251 01\n8 23f 00\n8 252 00\n8 253 00\n9 end\n",
        // a key event that is not the frame's last byte, and a value byte of f0
        "rate 60\n0 245 01\n0 0a0 f0\n0 0a1 f1\n2 245 00\n2 0a2 f3\n3 end\n",
        // delays of every size: 1-16, up to 4095, up to 65535, above
        "rate 60\n0 000 01\n1 000 02\n17 000 03\n4112 000 04\n69647 000 05\n169647 000 06\n"
        "269648 end\n",
        // loops: at 0, in the middle of a wait, on a write tick, on the last tick
        "rate 60\nloop 0\n0 000 01\n4 000 02\n9 end\n",
        "rate 60\nloop 6\n0 000 01\n0 020 01\n4 000 02\n8 020 02\n9 end\n",
        "rate 60\nloop 4\n0 000 01\n4 000 02\n4 240 01\n6 240 00\n9 end\n",
        "rate 60\nloop 8\n0 000 01\n4 000 02\n9 end\n",
        "rate 60\nloop 3\n3 240 01\n4 end\n",
    };
    for (const char* text : logs) {
        SCOPED_TRACE(text);
        expect_round_trip(parse(text));
    }
}

// The exact bytes of a tiny module: shortest delays, the frame-ending key form, the end.
TEST(Pack, ShortestEncoding) {
    std::vector<uint8_t> m = pack(parse("rate 60\n0 000 21\n0 240 01\n5 240 00\n10 end\n"));
    ASSERT_GE(m.size(), 88u);
    EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 4), (std::vector<uint8_t>{'O', 'P', 'M', 0x1A}));
    EXPECT_EQ(m[8] | m[9] << 8, 19886);  // round(1193181 / 60)
    EXPECT_EQ(stream(m, 0), (std::vector<uint8_t>{0xC9, 0xFF, 0xFE}));
    // The control stream spells even a delay of 1, which the length walk needs.
    m = pack(parse("rate 60\n0 000 21\n1 end\n"));
    EXPECT_EQ(stream(m, 0), (std::vector<uint8_t>{0xC0, 0xFF, 0xFE}));
    m = pack(parse("rate 60\n0 000 21\n0 240 01\n5 240 00\n10 end\n"));
    EXPECT_EQ(stream(m, 1), (std::vector<uint8_t>{0xC4, 0x00, 0x21, 0xF3, 0xF2, 0xFE}));
    for (int k = 2; k < 19; k++)
        EXPECT_EQ(stream(m, k), (std::vector<uint8_t>{0xFE})) << k;

    // A loop in the middle of channel 0's wait: the control stream marks it, the channel
    // gets an empty frame there with its delay spelt out (the loop resets delays to 1).
    m = pack(parse("rate 60\nloop 3\n0 000 21\n8 000 22\n10 end\n"));
    EXPECT_EQ(stream(m, 0), (std::vector<uint8_t>{0xC2, 0xFF, 0xFA, 0xC6, 0xFF, 0xFE}));
    EXPECT_EQ(stream(m, 1),
              (std::vector<uint8_t>{0xC2, 0x00, 0x21, 0xFF, 0xFA, 0xC4, 0xFF, 0x00, 0x22, 0xFF, 0xFE}));
}

// Register 7 is stored with OUT raised by two, so the decoder's lowering gives it back.
TEST(Pack, OutLevelsStoredRaised) {
    std::vector<uint8_t> m = pack(parse("rate 60\n0 007 00\n1 007 bf\n2 007 1f\n3 end\n"));
    std::vector<uint8_t> s = stream(m, 1);
    EXPECT_EQ(s, (std::vector<uint8_t>{0x07, 0x00, 0xFF, 0x07, 0xFF, 0xFF, 0x07, 0x1F, 0xFF, 0xFE}));
}

TEST(Pack, RefusesWhatTheFormatCannotHold) {
    struct error_case_t {
        const char* log;
        const char* message;
    };
    const error_case_t cases[] = {
        {"rate 60\n4 027 c0\n9 end\n", "tick 4, register 027: value c0 has OUT 6"},
        {"rate 60\n4 02f e1\n9 end\n", "tick 4, register 02f: value e1 has OUT 7"},
        {"rate 60\n1 241 02\n9 end\n", "tick 1, register 241: key value 02 cannot be stored"},
        {"rate 60\n2 250 01\n9 end\n", "tick 2, register 250: channel 16's key is one event"},
        {"rate 60\n2 252 01\n2 253 00\n9 end\n", "tick 2, register 252: channel 17's key is one event"},
        {"rate 60\n2 251 01\n9 end\n", "tick 2, register 251: half of channel 16's key"},
        {"rate 60\n3 408 40\n9 end\n", "tick 3, register 408: not a channel register"},
        {"rate 60\n3 254 01\n9 end\n", "tick 3, register 254: not a channel register"},
        {"rate 60\n5 040 01\n5 000 01\n9 end\n", "tick 5, register 000: channel 0 after channel 2"},
        {"rate 60\n5 240 01\n5 23f 01\n5 241 01\n5 020 00\n9 end\n", "tick 5, register 241: channel 1 after channel 17"},
        {"rate 18.2066\n9 end\n", "rate 18.2066 is too slow for a module: its timer divisor would be 65536, above 65535"},
        {"rate 0.0001\n1 end\n", "rate 0.0001 is too slow for a module: its timer divisor would be 11931810000"},
    };
    for (const error_case_t& c : cases) {
        std::vector<uint8_t> module;
        std::string err;
        EXPECT_FALSE(opmpack_encode(parse(c.log), &module, &err)) << c.log;
        EXPECT_NE(err.find(c.message), std::string::npos) << "got: " << err;
    }
}

// Random logs over all channels and opcode kinds, with copied sections.
TEST(Pack, RandomLogsRoundTrip) {
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        reglog_t log = tc_random_log(rng, 300 + seed * 97, seed % 3 != 0);
        expect_round_trip(log);
    }
}

// A phrase repeated many times, some repeats with a variation: the encoder must find the
// repeats and nest its references, and the result still plays back exactly.
TEST(Pack, LongAndNestedRepeats) {
    std::mt19937 rng(77);
    reglog_t phrase = tc_random_log(rng, 96, false);
    reglog_t log;
    log.rate = reglog_rate_of(60);
    log.loop = 96 * 4;
    const uint32_t reps = 40;
    for (uint32_t r = 0; r < reps; r++) {
        for (const reglog_write_t& w : phrase.writes) {
            reglog_write_t x = w;
            x.tick += r * 96;
            if (r % 5 == 4 && (w.reg & 0x1F) == 4 && w.reg < 0x60)
                x.value ^= 0x10;  // every fifth repeat differs in a few writes
            log.writes.push_back(x);
        }
    }
    log.end = reps * 96 + 10;
    opmpack_stats_t stats;
    std::vector<uint8_t> module = pack(log, &stats);
    opmpack_options_t plain;
    plain.refs = false;
    std::vector<uint8_t> flat;
    std::string err;
    ASSERT_TRUE(opmpack_encode(log, &flat, &err, plain));
    EXPECT_LT(module.size() * 8, flat.size()) << module.size() << " vs " << flat.size();
    EXPECT_GE(stats.max_depth, 2u);
    EXPECT_LE(stats.max_depth, 4u);
    expect_round_trip(log);
}

// Runs of one identical frame (a held note re-writing the same value) round-trip too.
TEST(Pack, RunsOfIdenticalFrames) {
    reglog_t log;
    log.rate = reglog_rate_of(60);
    for (uint32_t t = 0; t < 3000; t++)
        log.writes.push_back({t, 0x004, uint8_t(t < 1500 ? 0x44 : 0x45)});
    log.end = 3001;
    log.loop = 700;
    expect_round_trip(log);
    opmpack_options_t plain;
    plain.refs = false;
    std::vector<uint8_t> flat;
    std::string err;
    ASSERT_TRUE(opmpack_encode(log, &flat, &err, plain));
    opmpack_stats_t stats;
    EXPECT_LT(pack(log, &stats).size() * 4, flat.size());
    EXPECT_EQ(stats.max_depth, 4u);  // the decoder's whole return stack in use
}

// The slowest rates a module plays: those whose divisor rounds to 65535.
TEST(Pack, SlowestRates) {
    for (const char* rate : {"rate 18.2067\n9 end\n", "rate 18.20677\n9 end\n"}) {
        std::vector<uint8_t> module;
        std::string err;
        ASSERT_TRUE(opmpack_encode(parse(rate), &module, &err)) << err;
        EXPECT_EQ(module[8] | module[9] << 8, 65535) << rate;
    }
}

// A log far longer than the encoder's look-ahead and reach: values without a pattern on
// one channel, a drifting vibrato on another (its frames come back, but not on a period),
// a phrase that repeats with variations on a third. What the encoder holds stops growing
// once its look-ahead and reach are full, far below the frames it takes, while the frame
// kinds it forgets and meets again still play back exactly.
TEST(Pack, LongLogsInBoundedMemory) {
    const uint32_t ticks = 40000, phrase = 240;
    reglog_t log;
    log.rate = reglog_rate_of(60);
    log.loop = 1000;
    log.end = ticks;
    uint32_t noise = 1;
    for (uint32_t t = 0; t < ticks; t++) {
        noise = noise * 1103515245u + 12345u;
        log.writes.push_back({t, uint16_t(0x004), uint8_t(noise >> 16)});
        log.writes.push_back({t, uint16_t(32 + 4), uint8_t(0x80 + std::lround(40 * std::sin(t * 0.0513)))});
        const uint32_t at = t % phrase, pass = t / phrase;
        uint8_t v = uint8_t((at * 37) ^ (at >> 3));
        if (pass % 7 == 3 && at % 16 == 5)
            v ^= 0x40;
        log.writes.push_back({t, uint16_t(2 * 32 + 1), v});
        if (at % 12 == 0)
            log.writes.push_back({t, uint16_t(0x242), uint8_t(at % 24 == 0)});
    }
    opmpack_encoder_t encoder;
    std::string err;
    ASSERT_TRUE(opmpack_begin(&encoder, log.rate, log.loop, log.end, &err)) << err;
    size_t most[4] = {};  // in each quarter of the log
    for (const reglog_write_t& w : log.writes) {
        ASSERT_TRUE(opmpack_write(&encoder, w, &err)) << err;
        size_t& m = most[w.tick * 4 / ticks];
        m = std::max(m, opmpack_held(&encoder));
    }
    EXPECT_LT(most[3], 3 * ticks / 2);  // a quarter of the 3 x 40000 frames two parses each take
    EXPECT_LE(most[3], most[1] + most[1] / 8);
    std::vector<uint8_t> module;
    ASSERT_TRUE(opmpack_finish(&encoder, &module, &err)) << err;
    reglog_t back;
    ASSERT_TRUE(tc_decode(module, &back, &err)) << err;
    EXPECT_EQ(back.end, log.end);
    EXPECT_EQ(back.loop, log.loop);
    EXPECT_TRUE(back.writes == log.writes);
}

// A module may grow to the limit and no further; a log that would pass it is refused
// while it is still coming in, not at its end.
TEST(Pack, ModuleSizeLimit) {
    std::mt19937 rng(21);
    const reglog_t log = tc_random_log(rng, 600, true);
    std::vector<uint8_t> module;
    std::string err;
    ASSERT_TRUE(opmpack_encode(log, &module, &err)) << err;
    opmpack_options_t at;
    at.max_module = module.size();
    std::vector<uint8_t> again;
    ASSERT_TRUE(opmpack_encode(log, &again, &err, at)) << err;
    EXPECT_EQ(again, module);
    opmpack_options_t below;
    below.max_module = module.size() - 1;
    EXPECT_FALSE(opmpack_encode(log, &again, &err, below));
    EXPECT_EQ(err, "the module would be larger than " + std::to_string(module.size() - 1) +
                       " bytes, the most a module may be");

    reglog_t noise;  // a value without a pattern on every tick
    noise.end = 12000;
    for (uint32_t t = 0; t < noise.end; t++)
        noise.writes.push_back({t, 0x004, uint8_t(rng())});
    opmpack_options_t small;
    small.max_module = 4096;
    opmpack_encoder_t encoder;
    ASSERT_TRUE(opmpack_begin(&encoder, noise.rate, noise.loop, noise.end, &err, small));
    size_t taken = 0;
    while (taken < noise.writes.size() && opmpack_write(&encoder, noise.writes[taken], &err))
        taken++;
    EXPECT_LT(taken, noise.writes.size());
    EXPECT_EQ(err, "the module would be larger than 4096 bytes, the most a module may be");
    EXPECT_FALSE(opmpack_finish(&encoder, &again, &err));
}

TEST(Pack, Divisor) {
    EXPECT_EQ(opmpack_divisor(60), 19886);
    EXPECT_EQ(opmpack_divisor(70.086303), 17024);
    EXPECT_EQ(opmpack_divisor(1000), 1193);
    EXPECT_EQ(opmpack_divisor(10), 65535);    // 119318 clamps
    EXPECT_EQ(opmpack_divisor(2e6), 1);       // below 1 clamps
}

}  // namespace
