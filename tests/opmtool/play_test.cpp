// opmtool play end to end: a playlist of modules compiled from a small song plays through
// the player into a WAV in deterministic time. Every song comes, in order, with no long
// silence, and two runs give the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/esfm/lineout.h"
#include "lz4pack.h"
#include "music/player.h"

namespace {

const char* SONG = R"(rate 60
speed 3
instrument bass
  op0 mult=1 tl=22 ar=15 dr=5 sl=8 rr=8 mod=5
  op1 mult=1 tl=0 ar=15 dr=3 sl=6 rr=7 mod=6 out=5
track bass_a
  c2@bass . c3 . | c2 . bb1 . | g1 . g2 . | a#1 . b1 .
pattern main 16
  0 bass_a
order loop main main
)";

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::vector<int16_t> read_wav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() < 44) return samples;
    samples.resize((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

class PlayToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora-play-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/tunes").c_str(), 0755);
        std::ofstream(root + "/song.song") << SONG;
        std::string tool = std::string(VELMORA_BIN_DIR) + "/opmtool";
        ASSERT_EQ(std::system((tool + " build " + root + "/song.song -o " + root + "/song.lz4").c_str()), 0);
        for (const module_selector_entry_t& e : modulelist)
            ASSERT_EQ(std::system(("cp " + root + "/song.lz4 " + root + "/" + e.filename).c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + root).c_str()); }
    std::string play(const std::string& wav, const std::string& more = "--seconds 30") {
        return run("VELMORA_HOST=data=" + root + " " + VELMORA_BIN_DIR + "/opmtool play --wav " + root + "/" +
                   wav + " " + more);
    }
    std::string root;
};

}  // namespace

TEST_F(PlayToolTest, WholePlaylistInOrderRepeatably) {
    std::string first = play("a.wav");
    std::string second = play("b.wav");
    EXPECT_EQ(first, second);
    size_t at = 0;
    for (int i = 0; i < PLAYER_MODULES; i++) {
        std::string line = "playing " + std::to_string(i) + ": " + modulelist[i].title + "\n";
        size_t found = first.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << first;
        at = found;
    }
    std::vector<int16_t> a = read_wav(root + "/a.wav"), b = read_wav(root + "/b.wav");
    ASSERT_EQ(a.size(), size_t(30ull * 14318180 / 288 * 2));  // the chip clock: 14.31818 MHz / 288
    EXPECT_TRUE(a == b);
    // No second of silence: a song is never silent that long, and a fade is 64 ticks.
    const size_t window = 49716 * 2;
    for (size_t start = 0; start + window <= a.size(); start += window / 4) {
        int peak = 0;
        for (size_t i = start; i < start + window; i++) peak = std::max(peak, std::abs(int(a[i])));
        EXPECT_GT(peak, 100) << "silent from " << start / 2 / 49716.0 << " s";
    }
}

// --raw gives the chip's samples after the mixer; without it they come through the card's
// line-out at its default gain.
TEST_F(PlayToolTest, RawIsTheChipDefaultIsTheLineOut) {
    play("line.wav", "--seconds 4");
    play("raw.wav", "--seconds 4 --raw");
    const std::vector<int16_t> line = read_wav(root + "/line.wav"), raw = read_wav(root + "/raw.wav");
    ASSERT_EQ(raw.size(), size_t(4ull * 14318180 / 288 * 2));
    ASSERT_EQ(line.size(), raw.size());
    std::vector<int16_t> want = raw;
    esfm_lineout_t stage;
    esfm_lineout_init(&stage, ESFM_LINEOUT_GAIN_DB, 14318180.0 / 288);
    esfm_lineout_apply(&stage, want.data(), want.size() / 2);
    EXPECT_TRUE(line == want);
    EXPECT_FALSE(line == raw);
}

// A song that does not load is named, with what the rest of the run will be: the player
// stays on it in silence (it never ends), and the run's status is 1. The first song not
// loading leaves nothing to play.
TEST_F(PlayToolTest, ASongThatDoesNotLoadIsNamed) {
    std::vector<uint8_t> noise(3000), frame;
    for (size_t i = 0; i < noise.size(); i++) noise[i] = uint8_t((i * 2654435761u) >> 13);
    std::string error;
    ASSERT_TRUE(lz4pack_frame(noise, &frame, &error)) << error;
    const std::string song0 = modulelist[0].filename, song1 = modulelist[1].filename;
    struct case_t {
        const char* what;
        std::string file;  // in the data folder
        bool remove;  // else the file holds an LZ4 frame of noise
        const char* player_says;
        const char* tool_says;
    } cases[] = {
        {"noise", song1, false, "unable to load OPM header (error = -1)\n",
         "opmtool play: song 1 (neon circuit, tunes/neoncirc.lz4) did not load; a song that does not load never "
         "ends, so the player stays on it: silence for the rest of the run\n"},
        {"missing", song1, true, "unable to load OPM header (error = -7)\n",
         "opmtool play: song 1 (neon circuit, tunes/neoncirc.lz4) did not load;"},
        {"the first", song0, false, "unable to load OPM header (error = -1)\n",
         "opmtool play: song 0 (first light, tunes/firstlit.lz4) did not load: nothing to play\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = root + "/" + c.file;
        if (c.remove) {
            std::remove(file.c_str());
        } else {
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                                        std::streamsize(frame.size()));
        }
        const std::string cmd = "VELMORA_HOST=data=" + root + " " + VELMORA_BIN_DIR + "/opmtool play --wav " + root +
                                "/f.wav --seconds 10 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        EXPECT_EQ(WEXITSTATUS(pclose(p)), 1) << out;
        EXPECT_NE(out.find(c.player_says), std::string::npos) << out;
        EXPECT_NE(out.find(c.tool_says), std::string::npos) << out;
        ASSERT_EQ(std::system(("cp " + root + "/song.lz4 " + file).c_str()), 0);
        if (c.file == song0) continue;
        EXPECT_NE(out.find("playing 0: first light\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("playing 1:"), std::string::npos) << out;
        // The first song's pass and its fade take 4.3 s; the last five seconds are silent.
        const std::vector<int16_t> wav = read_wav(root + "/f.wav");
        ASSERT_EQ(wav.size(), size_t(10ull * 14318180 / 288 * 2));
        int peak = 0;
        for (size_t i = wav.size() - 5 * 49716 * 2; i < wav.size(); i++) peak = std::max(peak, std::abs(int(wav[i])));
        EXPECT_LT(peak, 8);
    }
}

TEST(PlayTool, BadArgumentsAreUsageErrors) {
    std::string tool = std::string(VELMORA_BIN_DIR) + "/opmtool play";
    const char* bad[] = {" --mode 3", " --volume 16", " --wav x.wav", " --seconds -1", " --bogus", " --mode ''",
                         " --volume ''", " --volume 7x", " --seconds ''", " --wav '' --seconds 1",
                         " --wav x.wav --seconds 21598"};
    for (const char* b : bad) EXPECT_EQ(WEXITSTATUS(std::system((tool + b + " 2>/dev/null").c_str())), 2) << b;
    // What a WAV holds depends on its rate: at 96 kHz 10000 s are too many.
    EXPECT_EQ(WEXITSTATUS(std::system(("VELMORA_HOST=rate=96000 " + tool + " --wav x.wav --seconds 11185 2>/dev/null").c_str())), 2);
}
