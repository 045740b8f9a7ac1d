// mkassets on sources that break a rule: the build step fails, names the file at fault and
// leaves no runtime file behind for the program to load.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// search for its text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before a command
// started next reads it.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Changes the first occurrence only. If the text to change is gone from the source, the test fails
// here and the text comes back unedited, so a case can't pass without its edit.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A key added to a track right after its first key.
std::string with_key(std::string text, const std::string& track, const std::string& key) {
    // The newline in the search makes the name match to its end, so a longer track name with the
    // same beginning is not taken.
    size_t at = text.find("track " + track + "\n");
    EXPECT_NE(at, std::string::npos) << track;
    if (at == std::string::npos) return text;
    // The inner find stops at the end of the track's heading, the outer one at the end of its
    // first key. In "track a\n  0 1\n" they give 7 and 13, and the new key goes in at 14.
    at = text.find('\n', text.find('\n', at) + 1);
    return text.insert(at + 1, "  " + key + "\n");
}

// Gives each test a scratch copy of the three source folders, so that edits stay out of the source
// tree. The build writes to "out" inside that copy, where exists looks.
class MkAssets : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the name has to be a writable array.
        char tmpl[] = "/tmp/velmora-mkassets-XXXXXX";
        dir = mkdtemp(tmpl);
        std::system(("cp -r " + std::string(VELMORA_SOURCE_DIR) + "/data/fonts " + std::string(VELMORA_SOURCE_DIR) +
                     "/data/pictures " + std::string(VELMORA_SOURCE_DIR) + "/data/tracks " + dir)
                        .c_str());
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Edits one source, runs the build step, returns its status and what it printed.
    int run(const std::string& source, const std::function<std::string(std::string)>& edit, std::string* output) {
        const std::string path = dir + "/" + source;
        // The source is read and edited in full before write_file truncates it. The edit stays in
        // the folder, so a second run there would build on the first one's change.
        write_file(path, edit(read_file(path)));
        const std::string log = dir + "/log.txt";
        int status = std::system((std::string(VELMORA_BIN_DIR) + "/mkassets build " + dir + " " + dir + "/out >" + log +
                                  " 2>&1")
                                     .c_str());
        *output = read_file(log);
        // system returns a wait status, not an exit code. An abnormal end gives -1, which matches
        // neither the 0 nor the 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool exists(const std::string& file) const { return access((dir + "/out/" + file).c_str(), F_OK) == 0; }
    std::string dir;
};

}  // namespace

// The identity edit makes this the control for the next test: it shows that the unedited sources
// build, and that the two files checked for absence there are normally produced.
TEST_F(MkAssets, BuildsFromUntouchedSources) {
    std::string out;
    ASSERT_EQ(run("tracks/intro.txt", [](std::string s) { return s; }, &out), 0) << out;
    for (const char* file : {"bigfont.bmp", "kaleido.bmp", "ico320.obj", "tracks/4ED12AF5.trk", "preview/tex2.png"})
        EXPECT_TRUE(exists(file)) << file;
}

TEST_F(MkAssets, RefusesBrokenSourcesNamingThem) {
    // In the four with_key cases the key's first number times 2.5 is the tick in the message, and
    // the second is the value: "30 6" is 6 at tick 75, and "1 81" falls on 2.5, reported as tick
    // 3.
    struct {
        const char* source;
        std::function<std::string(std::string)> edit;
        const char* message;
    } cases[] = {
        {"fonts/bigfont.txt",
         [](std::string s) { return replaced(s, "glyph A\n................\n", "glyph A\n"); },
         "fonts/bigfont.txt:"},
        {"fonts/smalfont.txt", [](std::string s) { return replaced(s, "glyph Q\n", "glyph Q\nglyph q2\n"); },
         "'q2' is not a character of the font"},
        {"pictures/icons.txt", [](std::string s) { return replaced(s, "icon random", "icon shuffle"); },
         "icon 'random' is missing"},
        {"tracks/intro.txt", [](std::string s) { return replaced(s, "track kaleido#angle", "track kaleido#angel"); },
         "'kaleido#angel' is not a track of the intro"},
        {"tracks/intro.txt", [](std::string s) { return with_key(s, "glitch#dist", "1 81"); },
         "glitch#dist is 81 at tick 3"},
        {"tracks/intro.txt", [](std::string s) { return with_key(s, "text#line", "30 6"); }, "text#line is 6 at tick 75"},
        {"tracks/intro.txt", [](std::string s) { return with_key(s, "overlay#max", "2 32"); },
         "overlay#max is 32 at tick 5"},
        {"tracks/intro.txt", [](std::string s) { return with_key(s, "text#startline", "100 2"); },
         "text#startline passes text#line at tick 250"},
    };
    for (const auto& c : cases) {
        // Each case needs its own copy, since run leaves the broken source in place and the next
        // case would fail for the wrong reason.
        SetUp();
        std::string out;
        EXPECT_EQ(run(c.source, c.edit, &out), 1) << c.message;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Checked whichever source is broken: a fault in a font must also keep the picture and the
        // track from appearing.
        EXPECT_FALSE(exists("kaleido.bmp")) << c.message;
        EXPECT_FALSE(exists("tracks/4ED12AF5.trk")) << c.message;
        TearDown();
    }
}

TEST_F(MkAssets, PrintsTrackFilesAndRefusesMissingOnes) {
    const std::string log = dir + "/print.txt";
    // Prints a track from the built data folder, because the scratch copy holds only sources.
    int status = std::system((std::string(VELMORA_BIN_DIR) + "/mkassets track " + VELMORA_DATA_DIR +
                              "/tracks/010836DA.trk >" + log + " 2>&1")
                                 .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(read_file(log).find("track kaleido#pow\n"), std::string::npos) << read_file(log);
    status = std::system((std::string(VELMORA_BIN_DIR) + "/mkassets track " + dir + "/nothing.trk >" + log + " 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_file(log).find("nothing.trk: error: cannot be read"), std::string::npos) << read_file(log);
}
