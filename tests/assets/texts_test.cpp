// The compiled texts, included exactly as the menu and the intro include them, and the
// build's refusal of texts that break their limits.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "render/fonts.h"

namespace {

// The included file has to supply the whole initializer, since only the semicolon follows it.
static const char scroll_text[] =
#include "texts/scroll_text.inc"
;

// A seventh line would not compile. Fewer than six would leave null pointers at the end, which the
// Credits test must not turn into strings.
static const char* const bottom_text[6] = {
#include "texts/credits.inc"
};

// Bytes from 0x80 up fail whether char is signed (negative, so below 32) or unsigned (above 126).
// An empty string passes.
bool printable(const std::string& s) {
    for (char c : s)
        if (c < 32 || c > 126) return false;
    return true;
}

// The table starts at the space, so 'A' (65) reads entry 33. `c` must be 32 or more, or the index
// goes negative; callers skip the space itself.
bool drawn(const font_descriptor_t* table, char c) {
    const font_descriptor_t& g = table[uint8_t(c) - 32];
    return g.width > 0 && g.height > 0;
}

// Runs the build's text script on `text`; returns its exit status and its output.
int run_script(const char* kind, const std::string& text, std::string* output) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char dir[] = "/tmp/velmora-texts-XXXXXX";
    if (!mkdtemp(dir)) return -1;
    const std::string source = std::string(dir) + "/source.txt";
    const std::string result = std::string(dir) + "/result.inc";
    const std::string log = std::string(dir) + "/log.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // script runs.
    std::ofstream(source) << text;
    // CMake needs the -D settings ahead of -P. The fixed LABEL gives messages a name the tests can
    // look for, whatever the temporary directory.
    const std::string command = std::string(VELMORA_CMAKE) + " -DKIND=" + kind + " -DSOURCE=" + source +
                                " -DOUTPUT=" + result + " -DLABEL=data/texts/test.txt -P " +
                                VELMORA_TEXTS_SCRIPT + " >" + log + " 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream produced(result);
    // The generated file follows the log in `output`, so a caller can search messages and result
    // alike; a run that produced no file adds nothing.
    if (produced) output->append(std::istreambuf_iterator<char>(produced), std::istreambuf_iterator<char>());
    std::system((std::string("rm -rf ") + dir).c_str());
    // system() returns a wait status, not an exit code. A run ended by a signal gives -1, which
    // also counts as nonzero, so the refusal test checks the message too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string credits_source(const char* const lines[6]) {
    std::string s = "# note\n";
    for (int i = 0; i < 6; ++i) s += std::string(lines[i]) + "\n";
    return s;
}

}  // namespace

TEST(ScrollText, LengthAndFrameOfSpaces) {
    const std::string text = scroll_text;
    // 90 leading spaces + 9584 characters of text + 63 trailing spaces = 9737. The 9584 is the
    // length the script demands below.
    EXPECT_EQ(text.size(), 9737u);
    EXPECT_TRUE(printable(text));
    EXPECT_EQ(text.find_first_not_of(' '), 90u);
    EXPECT_EQ(text.size() - 1 - text.find_last_not_of(' '), 63u);
}

TEST(ScrollText, EveryCharacterHasAGlyphInTheBigFont) {
    for (char c : std::string(scroll_text)) {
        if (c != ' ') {
            EXPECT_TRUE(drawn(bigfont_desc, c)) << "'" << c << "' draws nothing";
        }
    }
}

TEST(ScrollText, TellsTheKeysAndThePlayModes) {
    const std::string text = scroll_text;
    for (const char* phrase : {"UP and DOWN move", "ENTER plays", "+ and - turn the volume", "L changes the play mode",
                               "D opens a DOS prompt", "ESC fades", "REPEAT plays", "RANDOM lets", "IN ORDER plays"})
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
}

TEST(Credits, SixLinesStartingWithAFullStop) {
    for (const char* line : bottom_text) {
        const std::string s = line;
        EXPECT_GE(s.size(), 21u) << s;
        EXPECT_LE(s.size(), 52u) << s;
        EXPECT_EQ(s[0], '.') << s;
        EXPECT_TRUE(printable(s)) << s;
        for (char c : s) {
            if (c != ' ') {
                EXPECT_TRUE(drawn(smallfont_desc, c)) << "'" << c << "' in " << s;
            }
        }
    }
}

TEST(TextScript, AcceptsAndEscapesAGoodText) {
    // Quotes, backslashes, semicolons and brackets all mean something to CMake or C, so each must
    // come through intact. The first line has 21 characters, the shortest length allowed.
    const char* lines[6] = {".a \"quoted\" line here", ".back\\slash line here.", ".what?? no trigraphs.",
                            ".semi;colons [and] more", ".xxxxxxxxxxxxxxxxxxxxx", ".yyyyyyyyyyyyyyyyyyyyy"};
    std::string out;
    ASSERT_EQ(run_script("credits", credits_source(lines), &out), 0) << out;
    EXPECT_NE(out.find("\".a \\\"quoted\\\" line here\",\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\".back\\\\slash line here.\""), std::string::npos) << out;
    EXPECT_NE(out.find("\".semi;colons [and] more\""), std::string::npos) << out;
    EXPECT_EQ(out.find("# note"), std::string::npos) << out;
}

// Each case is built to break one rule: a space plus 9583 letters is again 9584 long, so only the
// space can be refused, and 6 + 20 letters is a valid credits length without the full stop.
TEST(TextScript, RefusesTextsThatBreakTheirLimits) {
    const std::string good = std::string(9584, 'x');
    struct {
        const char* kind;
        std::string text;
        const char* message;
    } cases[] = {
        {"scroll", good + "x", "9585 characters (1 off)"},
        {"scroll", std::string(9583, 'x'), "9583 characters (-1 off)"},
        {"scroll", " " + std::string(9583, 'x'), "must not start or end with a space"},
        {"scroll", std::string(9583, 'x') + "\t", "not printable ASCII"},
        {"credits", ".one\n.two\n", "line 1 is 4 characters"},
        {"credits", std::string(6, 'x') + std::string(20, 'y') + "\n", "must begin with a full stop"},
        {"credits", "." + std::string(52, 'z') + "\n", "line 1 is 53 characters"},
        {"credits", "." + std::string(30, 'a') + "\n", "holds 1 lines"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_NE(run_script(c.kind, c.text, &out), 0) << c.message;
        EXPECT_NE(out.find("data/texts/test.txt"), std::string::npos) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    std::string out;
    // The unaltered text passes, so the scroll refusals above come from the changes made to it.
    EXPECT_EQ(run_script("scroll", good, &out), 0) << out;
}
