// Register log text: parsing, refusals with their line, and the exact sample positions.
#include <gtest/gtest.h>

#include "devices/esfm/reglog.h"

namespace {

// Feeds small register logs to the parser as strings and checks both outcomes: a filled log, or a
// refusal whose text names the offending line. The helper passes the length separately, so the
// tables hold ordinary literals while the parser gets pointer and size. Accepted logs are then
// used to turn ticks into sample numbers, which must match to the last digit.
bool parse(const std::string& text, esfm_log_t* log, std::string* error) {
    return esfm_log_parse(text.data(), text.size(), log, error);
}

TEST(RegLog, ParsesRateWritesAndEnd) {
    esfm_log_t log;
    std::string error;
    // Mixes CRLF and LF endings, a blank line and hex digits of either case; none of these may
    // change the result. The rate is kept as an integer and a decimal scale, so 70.086303 becomes
    // 70086303 with scale 6 and loses nothing to binary rounding.
    ASSERT_TRUE(parse("rate 70.086303\r\n0 240 01\n\n5 0a1 Ff\n150 end\n", &log, &error)) << error;
    EXPECT_EQ(log.rate_digits, 70086303u);
    EXPECT_EQ(log.rate_scale, 6u);
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[1].tick, 5u);
    EXPECT_EQ(log.writes[1].reg, 0x0A1);
    EXPECT_EQ(log.writes[1].value, 0xFF);
    EXPECT_EQ(log.end_tick, 150u);
}

// A dump of several loops has more after its first end line; the log ends there.
TEST(RegLog, FirstEndLineEndsTheLog) {
    esfm_log_t log;
    std::string error;
    // The last line would be refused if it were read, so success shows that parsing stops at tick
    // 9.
    ASSERT_TRUE(parse("rate 60\n0 240 01\n9 end\n10 240 00\n12 end\n12 error\n", &log, &error)) << error;
    EXPECT_EQ(log.writes.size(), 1u);
    EXPECT_EQ(log.end_tick, 9u);
}

// floor(T * 49716 / R + 1/2) from the rate's digits.
TEST(RegLog, SamplePositionsAreExact) {
    struct pos_case_t {
        const char* rate;
        uint64_t tick;
        uint64_t sample;
    };
    // For example, tick 34 at rate 16 gives 34 * 49716 / 16 = 105646.5, another half that rounds
    // up to 105647. A point with no digits after it is accepted, as in "60.".
    const pos_case_t cases[] = {
        {"1000", 500, 24858},       {"1000", 800, 39773},     {"16", 34, 105647},
        {"70.086303", 5, 3547},     {"70.086303", 150, 106403}, {"49716", 12345, 12345},
        {"99432", 1, 1},            // exactly one half rounds up
        {"0.5", 3, 298296},         {"60.", 60, 49716},
    };
    for (const pos_case_t& c : cases) {
        esfm_log_t log;
        std::string error;
        ASSERT_TRUE(parse(std::string("rate ") + c.rate + "\n0 end\n", &log, &error)) << error;
        EXPECT_EQ(esfm_log_sample_of(log, c.tick), c.sample) << c.rate << " " << c.tick;
    }
}

TEST(RegLog, RefusesBadTextWithItsLine) {
    struct bad_case_t {
        const char* text;
        const char* error;
    };
    // Register and value have fixed widths, three and two hex digits, so 24 and 1 are refused
    // although they are valid numbers. In the last case the end would fall near sample 5e19, more
    // than 64 bits can hold.
    const bad_case_t cases[] = {
        {"", "line 0: no rate line"},
        {"0 240 01\n", "line 1: expected 'rate R'"},
        {"rate 0\n0 end\n", "line 1: bad rate"},
        {"rate 1.2.3\n", "line 1: bad rate"},
        {"rate 1234567890123456789\n", "line 1: bad rate"},
        {"rate 100\n0 240 01\n", "line 2: no end line"},
        {"rate 100\n5 240 01\n4 240 00\n9 end\n", "line 3: tick goes backwards"},
        {"rate 100\n0 800 01\n1 end\n", "line 2: bad register"},
        {"rate 100\n0 24 01\n1 end\n", "line 2: bad register"},
        {"rate 100\n0 240 1\n1 end\n", "line 2: bad value"},
        {"rate 100\n0 240 01 02\n1 end\n", "line 2: expected 'T RRR VV' or 'T end'"},
        {"rate 100\nx 240 01\n1 end\n", "line 2: bad tick"},
        {"rate 0.001\n999999999999 end\n", "line 2: log too long"},
    };
    for (const bad_case_t& c : cases) {
        esfm_log_t log;
        std::string error;
        EXPECT_FALSE(parse(c.text, &log, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
