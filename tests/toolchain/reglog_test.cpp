// The register-log form: what the reader takes, refusals with their file and line, the
// exact sample positions, the writer's lines read back, and the player's stop.
#include <gtest/gtest.h>

#include <cstring>

#include "opmpack.h"
#include "reglog.h"

namespace {

bool parse(const std::string& text, reglog_t* log, std::string* error, const reglog_rate_t* given = nullptr) {
    return reglog_parse(text, "t.log", log, error, given);
}

TEST(RegLog, ParsesRateWritesAndEnd) {
    reglog_t log;
    std::string error;
    ASSERT_TRUE(parse("rate 70.086303\r\n0 240 01\n\n5 0a1 Ff\n150 end\n", &log, &error)) << error;
    EXPECT_EQ(log.rate.digits, 70086303u);
    EXPECT_EQ(log.rate.scale, 6u);
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[1].tick, 5u);
    EXPECT_EQ(log.writes[1].reg, 0x0A1);
    EXPECT_EQ(log.writes[1].value, 0xFF);
    EXPECT_EQ(log.end, 150u);
    EXPECT_EQ(log.loop, -1);
}

// A dump of several loops has more after its first end line; the log ends there.
TEST(RegLog, FirstEndLineEndsTheLog) {
    reglog_t log;
    std::string error;
    ASSERT_TRUE(parse("rate 60\n0 240 01\n9 end\n10 240 00\n12 end\n12 error\n", &log, &error)) << error;
    EXPECT_EQ(log.writes.size(), 1u);
    EXPECT_EQ(log.end, 9u);
}

// What build --log and dump --header write: comments, a loop line anywhere before the end,
// writes in the end tick (a dump shows them; the encoder refuses them).
TEST(RegLog, TakesLoopCommentsAndWritesInTheEndTick) {
    reglog_t log;
    std::string error;
    ASSERT_TRUE(parse("# song\nrate 60.001056\n  # the loop\n0 240 01\nloop 4\n4 240 00\n9 240 01\n9 end\n", &log,
                      &error))
        << error;
    EXPECT_EQ(log.loop, 4);
    EXPECT_EQ(log.writes.size(), 3u);
    EXPECT_EQ(log.end, 9u);
}

// A bare trace (dump without --header) takes its rate from the caller.
TEST(RegLog, BareTraceWithAGivenRate) {
    const reglog_rate_t given{25, 0};
    reglog_t log;
    std::string error;
    ASSERT_TRUE(parse("0 000 21\n3 240 00\n6 end\n", &log, &error, &given)) << error;
    EXPECT_EQ(log.rate.digits, 25u);
    EXPECT_EQ(log.writes.size(), 2u);
    EXPECT_FALSE(parse("rate 60\n6 end\n", &log, &error, &given));
    EXPECT_EQ(error, "t.log:1: the log has a rate line, and a rate is given besides");
}

// floor(T * 49716 / R + 1/2) from the rate's digits.
TEST(RegLog, SamplePositionsAreExact) {
    struct pos_case_t {
        const char* rate;
        uint64_t tick;
        uint64_t sample;
    };
    const pos_case_t cases[] = {
        {"1000", 500, 24858},       {"1000", 800, 39773},     {"16", 34, 105647},
        {"70.086303", 5, 3547},     {"70.086303", 150, 106403}, {"49716", 12345, 12345},
        {"99432", 1, 1},            // exactly one half rounds up
        {"0.5", 3, 298296},         {"60.", 60, 49716},
    };
    for (const pos_case_t& c : cases) {
        reglog_t log;
        std::string error;
        ASSERT_TRUE(parse(std::string("rate ") + c.rate + "\n0 end\n", &log, &error)) << error;
        EXPECT_EQ(reglog_sample_of(log, c.tick), c.sample) << c.rate << " " << c.tick;
    }
}

TEST(RegLog, RefusesBadTextWithItsLine) {
    struct bad_case_t {
        const char* text;
        const char* error;
    };
    const bad_case_t cases[] = {
        {"", "t.log:1: empty log: expected 'rate R'"},
        {"0 240 01\n", "t.log:1: the log must start with 'rate R' (ticks per second; 'opmtool dump --header' writes it)"},
        {"loop 3\nrate 60\n", "t.log:1: the log must start with 'rate R' (ticks per second; 'opmtool dump --header' writes it)"},
        {"rate 0\n0 end\n", "t.log:1: bad rate '0' (ticks per second: a decimal number above 0, at most 1193181)"},
        {"rate 1.2.3\n", "t.log:1: bad rate '1.2.3' (ticks per second: a decimal number above 0, at most 1193181)"},
        {"rate 1234567890123456789\n",
         "t.log:1: bad rate '1234567890123456789' (ticks per second: a decimal number above 0, at most 1193181)"},
        {"rate 1193181.5\n", "t.log:1: bad rate '1193181.5' (ticks per second: a decimal number above 0, at most 1193181)"},
        {"rate 6e1\n", "t.log:1: bad rate '6e1' (ticks per second: a decimal number above 0, at most 1193181)"},
        {"rate 100\n0 240 01\n", "t.log:2: the log has no end line ('T end')"},
        {"rate 100\n5 240 01\n4 240 00\n9 end\n", "t.log:3: tick 4 comes after tick 5; ticks must not go back"},
        {"rate 100\n5 240 01\n4 end\n", "t.log:3: tick 4 comes after tick 5; ticks must not go back"},
        {"rate 100\n0 800 01\n1 end\n", "t.log:2: register '800' is not 3 hex digits from 000 to 7ff"},
        {"rate 100\n0 24 01\n1 end\n", "t.log:2: register '24' is not 3 hex digits from 000 to 7ff"},
        {"rate 100\n0 240 1\n1 end\n", "t.log:2: value '1' is not 2 hex digits"},
        {"rate 100\n0 240 01 02\n1 end\n", "t.log:2: expected 'T RRR VV', 'T end' or 'loop T'"},
        {"rate 100\nx 240 01\n1 end\n", "t.log:2: expected a decimal tick, 'loop' or a comment, found 'x'"},
        {"rate 0.001\n999999999999 end\n", "t.log:2: tick 999999999999 is beyond 2147483647"},
        {"rate 0.001\n100000 end\n", "t.log:2: log too long (more than 6 hours)"},
        {"rate 60\nrate 61\n", "t.log:2: a second rate line"},
        {"rate 60\nloop x\n", "t.log:2: expected 'loop T' with a decimal tick"},
        {"rate 60\nloop 2\nloop 3\n9 end\n", "t.log:3: a second loop line"},
        {"rate 60\nloop 9\n9 end\n", "t.log:3: the loop tick 9 is not before the end tick 9"},
        {"rate 60\n0 240 01\n3 error\n", "t.log:3: the dump that wrote this log met a stream error at tick 3"},
    };
    for (const bad_case_t& c : cases) {
        reglog_t log;
        std::string error;
        EXPECT_FALSE(parse(c.text, &log, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The writer's text reads back as the same log, and its lines are the documented ones.
TEST(RegLog, WriterAndReaderAgree) {
    reglog_t log;
    log.rate = reglog_rate_of(70.0863034);
    log.loop = 3;
    log.writes = {{0, 0x240, 0x01}, {3, 0x0a1, 0xff}, {3, 0x7ff, 0x00}};
    log.end = 8;
    const std::string text = reglog_format(log);
    EXPECT_EQ(text, "rate 70.086303\nloop 3\n0 240 01\n3 0a1 ff\n3 7ff 00\n8 end\n");
    reglog_t back;
    std::string error;
    ASSERT_TRUE(parse(text, &back, &error)) << error;
    EXPECT_EQ(back.rate.digits, log.rate.digits);
    EXPECT_EQ(back.rate.scale, log.rate.scale);
    EXPECT_EQ(back.loop, log.loop);
    EXPECT_EQ(back.writes, log.writes);
    EXPECT_EQ(back.end, log.end);
    EXPECT_EQ(reglog_header_lines(reglog_rate_of(60), -1), "rate 60\n");
    EXPECT_EQ(reglog_header_lines({5, 3}, 0), "rate 0.005\nloop 0\n");
    EXPECT_EQ(reglog_error_line(7), "7 error\n");
}

// A module's tick rate, as dump --header writes it, gives the module's divisor back.
TEST(RegLog, ModuleRateGivesItsDivisorBack) {
    const uint16_t divisors[] = {1, 2, 3, 17045, 19886, 39772, 65535};
    for (uint16_t d : divisors) {
        const reglog_rate_t rate = opmpack_rate(d);
        EXPECT_EQ(opmpack_divisor(reglog_rate_hz(rate)), d) << d;
        EXPECT_NEAR(reglog_rate_hz(rate), 1193181.0 / d, 5e-7) << d;
    }
    EXPECT_EQ(reglog_header_lines(opmpack_rate(19886), -1), "rate 60.001056\n");
}

// --seconds stops the synthesis itself: the player makes no sample past the stop.
TEST(RegLog, PlayerStopsAtTheGivenSample) {
    reglog_t log;
    std::string error;
    ASSERT_TRUE(parse("rate 1000\n0 240 01\n800 end\n", &log, &error)) << error;
    struct count_t {
        uint64_t frames = 0;
        size_t calls = 0;
    } all, cut;
    auto count = [](void* ctx, const int16_t*, size_t frames) {
        static_cast<count_t*>(ctx)->frames += frames;
        static_cast<count_t*>(ctx)->calls++;
    };
    reglog_play(log, count, &all);
    reglog_play(log, count, &cut, 5000);
    EXPECT_EQ(all.frames, 39773u);
    EXPECT_EQ(cut.frames, 5000u);
    EXPECT_EQ(cut.calls, 2u);  // 4096 + 904: nothing generated beyond the stop
}

}  // namespace
