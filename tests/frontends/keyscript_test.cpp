// Key scripts: what a line means (time, DOS codes), what is refused and how it is reported,
// and a script driving kbhit/getch on the virtual PC through the script input driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "frontends/frontend.h"
#include "frontends/headless/keyscript.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

// Checks key scripts at two levels: the parser alone, turning text into ticks and DOS codes or an
// error with file and line, and a whole run in which the script driver feeds kbhit and getch. This
// helper serves the parser tests that expect success; it reports a refusal without ending the
// test, so callers check the key count before indexing. The run tests write a real file, start the
// machine with it, and compare virtual time with the script's times.
std::vector<keyscript_key_t> parse_ok(const std::string& text) {
    std::vector<keyscript_key_t> keys;
    std::string error;
    EXPECT_TRUE(keyscript_parse(text.data(), text.size(), "k.txt", &keys, &error)) << text << ": " << error;
    return keys;
}

// One line each: the key's DOS codes (PC scan codes for the extended keys) and its tick.
TEST(KeyScript, LinesGiveDosCodesAtTheirTicks) {
    // Ticks are seconds times 14318180, rounded to nearest: 2.5 gives 35795450. Ordinary keys
    // carry an ASCII code and scan 0, extended keys ASCII 0 and a scan code. Key names ignore
    // case, but single characters keep theirs. A # in the key's place is the key itself; only
    // after a key does it begin a comment. The last time, counted in billionths and multiplied by
    // the tick rate, is about 1.4e25 and would overflow 64 bits.
    struct {
        const char* line;
        uint64_t tick;
        uint8_t ascii, scan;
    } cases[] = {
        {"0 a", 0, 'a', 0},
        {"1 A", 14318180, 'A', 0},
        {"2.5 Esc", 35795450, 27, 0},
        {"0.000000001 enter", 0, 13, 0},       // 0.0143 ticks rounds to 0
        {"0.00000004 Space", 1, 32, 0},        // 0.57 ticks rounds to 1
        {".5 Backspace", 7159090, 8, 0},
        {"3. TAB", 42954540, 9, 0},
        {"1 Up", 14318180, 0, 0x48},
        {"1 Down", 14318180, 0, 0x50},
        {"1 Left", 14318180, 0, 0x4B},
        {"1 Right", 14318180, 0, 0x4D},
        {"1 F1", 14318180, 0, 0x3B},
        {"1 f10", 14318180, 0, 0x44},
        {"1 Home", 14318180, 0, 0x47},
        {"1 PgDn", 14318180, 0, 0x51},
        {"1 Del", 14318180, 0, 0x53},
        {"1 #", 14318180, '#', 0},
        {"1 ~   # tilde, with a comment", 14318180, '~', 0},
        {"\t 1\t!\r", 14318180, '!', 0},
        {"999999999.999999999 x", 14318180000000000ull, 'x', 0},  // 0.014 ticks short of a whole
    };
    for (auto c : cases) {
        std::vector<keyscript_key_t> keys = parse_ok(c.line);
        ASSERT_EQ(keys.size(), 1u) << c.line;
        EXPECT_EQ(keys[0].tick, c.tick) << c.line;
        EXPECT_EQ(keys[0].ascii, c.ascii) << c.line;
        EXPECT_EQ(keys[0].scan, c.scan) << c.line;
    }
}

TEST(KeyScript, CommentsAndBlankLinesAreSkipped) {
    // The text ends in a comment without a newline, so the final line must be handled without its
    // terminator. An empty script is valid and simply has no keys.
    std::vector<keyscript_key_t> keys = parse_ok("# start\n\n   \n  # indented\n1 a\n\n2 b\n# end");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].ascii, 'b');
    EXPECT_TRUE(parse_ok("").empty());
}

// A bad line is named with the file and its line number, and no keys come back.
TEST(KeyScript, BadLinesAreReportedWithFileAndLine) {
    // The limits sit right beside accepted values in the table above: nine digits on either side
    // of the point are allowed, ten are not. A lone point has no digits and is refused, while ".5"
    // and "3." pass. Times may not decrease from one line to the next.
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 a\n2", "k.txt:2: expected 'SECONDS KEY'"},
        {"x a", "k.txt:1: bad time 'x' (seconds as a decimal, e.g. 2.5)"},
        {"-1 a", "k.txt:1: bad time '-1' (seconds as a decimal, e.g. 2.5)"},
        {"1.2.3 a", "k.txt:1: bad time '1.2.3' (seconds as a decimal, e.g. 2.5)"},
        {". a", "k.txt:1: bad time '.' (seconds as a decimal, e.g. 2.5)"},
        {"1e3 a", "k.txt:1: bad time '1e3' (seconds as a decimal, e.g. 2.5)"},
        {"1000000000 a", "k.txt:1: bad time '1000000000' (seconds as a decimal, e.g. 2.5)"},
        {"0.0000000001 a", "k.txt:1: bad time '0.0000000001' (seconds as a decimal, e.g. 2.5)"},
        {"# c\n1 Escape", "k.txt:2: unknown key 'Escape' (a printable character, or Esc Enter Space Backspace Tab Up "
                          "Down Left Right Home End PgUp PgDn Ins Del F1-F10)"},
        {"1 F11", "k.txt:1: unknown key 'F11' (a printable character, or Esc Enter Space Backspace Tab Up Down Left "
                  "Right Home End PgUp PgDn Ins Del F1-F10)"},
        {"1 \xE9", "k.txt:1: unknown key '\xE9' (a printable character, or Esc Enter Space Backspace Tab Up Down Left "
                   "Right Home End PgUp PgDn Ins Del F1-F10)"},
        {"1 a b", "k.txt:1: expected '# comment' after the key"},
        {"2 a\n1 b", "k.txt:2: time goes backwards"},
    };
    for (auto c : cases) {
        // Starts with a dummy key, so the empty check below shows that a refusal clears the list
        // rather than leaving it alone. This also covers "1 a" followed by a bad line, where a
        // good key was already read.
        std::vector<keyscript_key_t> keys = {{1, 2, 3}};
        std::string error;
        EXPECT_FALSE(keyscript_parse(c.text, std::strlen(c.text), "k.txt", &keys, &error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(keys.empty()) << c.text;
    }
}

TEST(KeyScript, MissingFileIsNamed) {
    std::vector<keyscript_key_t> keys;
    std::string error;
    EXPECT_FALSE(keyscript_load("/nonexistent/keys.txt", &keys, &error));
    // The file couldn't be read at all, so the message has the system's reason and no line number.
    EXPECT_EQ(error, "/nonexistent/keys.txt: No such file or directory");
}

class KeyScriptRun : public ::testing::Test {
protected:
    void SetUp() override { path = std::string(::testing::TempDir()) + "keys_" + std::to_string(getpid()) + ".txt"; }
    // Also follows the test whose open fails, hence the ignored error. The drivers close before
    // the machine shuts down.
    void TearDown() override {
        std::string ignored;
        frontend_close(&ignored);
        machine_shutdown();
        std::remove(path.c_str());
    }
    bool open(const std::string& script, std::string* error) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the driver opens it. A named stream still in scope could leave the text
        // in its buffer.
        std::ofstream(path) << script;
        machine_options_t o;
        // Only the script's name is set, not an input driver; the run test expects this alone to
        // select "script".
        o.keys = path;
        machine_init(o);
        return frontend_open(o, error);
    }
    std::string path;
};

// The program sees no key before its moment, then its DOS codes through getch.
TEST_F(KeyScriptRun, KeysReachGetchAtTheirMoments) {
    std::string error;
    ASSERT_TRUE(open("0.25 Up\n0.5 q\n", &error)) << error;
    EXPECT_STREQ(frontend_input()->name, "script");
    EXPECT_FALSE(kbhit());
    // No key is due yet, so getch waits by letting virtual time run on to 0.25 s. An extended key
    // takes two calls, first 0 and then the scan code, here 0x48 for Up.
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0x48);
    EXPECT_GE(machine_now(), MACHINE_HZ / 4);
    // The wait must end within a millisecond of the key's moment: a quarter second is 3579545
    // ticks, and the margin adds about 14318.
    EXPECT_LT(machine_now(), MACHINE_HZ / 4 + MACHINE_HZ / 1000);
    // Both halves of Up are used up and q isn't due until 0.5 s, so nothing may be pending.
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(getch(), 'q');
    EXPECT_GE(machine_now(), MACHINE_HZ / 2);
}

// A bad script keeps the frontends from opening: nothing runs.
TEST_F(KeyScriptRun, BadScriptStopsTheStart) {
    std::string error;
    // The first line is good, yet the whole script is refused when the drivers open, instead of
    // failing once the program reaches the second line.
    EXPECT_FALSE(open("1 a\nsoon b\n", &error));
    EXPECT_EQ(error, path + ":2: bad time 'soon' (seconds as a decimal, e.g. 2.5)");
    EXPECT_EQ(frontend_input(), nullptr);
    EXPECT_EQ(frontend_audio(), nullptr);
}

}  // namespace
