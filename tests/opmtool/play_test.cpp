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
#include "music/player.h"

namespace {

const char* SONG = R"(rate 60
speed 6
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
    std::string play(const std::string& wav, const std::string& more = "--seconds 56") {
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
    ASSERT_EQ(a.size(), size_t(56ull * 14318180 / 288 * 2));  // the chip clock: 14.31818 MHz / 288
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

TEST(PlayTool, BadArgumentsAreUsageErrors) {
    std::string tool = std::string(VELMORA_BIN_DIR) + "/opmtool play";
    const char* bad[] = {" --mode 3", " --volume 16", " --wav x.wav", " --seconds -1", " --bogus"};
    for (const char* b : bad) EXPECT_EQ(WEXITSTATUS(std::system((tool + b + " 2>/dev/null").c_str())), 2) << b;
}
