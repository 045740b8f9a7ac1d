// The whole music disk end to end: velmora headless in deterministic time with key scripts,
// from a working directory of its own. One run takes the setup screen's mode, cuts the
// intro short with a key and works the menu (Down, Enter, L, +, -, P, Esc, Esc); it runs
// twice and both runs must give the same WAV and the same frames. Another, without a card
// and answering yes, watches the intro whole. Both end with status 0, print the console
// lines in order, show them on the text screen above the setup screen, and match golden
// frames that were looked at when they were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/bmpfile.h"
#include "support/pngfile.h"
#include "support/wavfile.h"
#include "velmora_run.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const char CUT_SHORT[] =
    "# the setup screen takes the mode it offers\n"
    "0.5 Enter\n"
    "# the intro (from about 2.6 s), cut short\n"
    "5.0 Space\n"
    "# the second song, play mode, volume up and down, potato, leave\n"
    "5.4 Down\n"
    "5.6 Enter\n"
    "5.8 L\n"
    "6.0 +\n"
    "6.2 -\n"
    "6.4 P\n"
    "7.6 Esc\n"
    "7.7 Esc\n";

const char WHOLE_INTRO[] =
    "# go on without a card, the setup screen's mode\n"
    "0.2 y\n"
    "0.5 Enter\n"
    "# the intro plays whole (to about 34.6 s); then the menu as before\n"
    "35.2 Down\n"
    "35.4 Enter\n"
    "35.6 L\n"
    "35.8 +\n"
    "36.0 -\n"
    "36.2 P\n"
    "37.0 Esc\n"
    "37.1 Esc\n";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The console of a full run: start-up's lines in this order, with only the setup screen's
// own lines between the library's banner and the music's.
void expect_console(const std::string& out, const std::string& detection) {
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 6u) << out;
    EXPECT_EQ(lines[0], "Velmora - an ESFM music disk - Dravinel - 2o24");
    EXPECT_EQ(lines[1], std::string(35, '-'));
    EXPECT_EQ(lines[2], detection);
    EXPECT_EQ(lines[3].rfind("pixmora", 0), 0u) << lines[3];
    EXPECT_EQ(lines[lines.size() - 2], "loading music" + std::string(11, '.'));
    // Five progress dots with menu::init's letter after the second, then the closing line.
    EXPECT_EQ(lines.back(), "..a..." + std::string(23, '-'));
    for (size_t i = 4; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("loading"), std::string::npos) << "line " << i << ": " << lines[i];
}

// One frame of a run against its golden picture; a frame that differs is kept beside the
// build for a look.
void expect_golden(const std::string& frame, const std::string& golden_name) {
    png_rgb_t actual, golden;
    ASSERT_TRUE(png_read_rgb(frame, &actual)) << frame;
    const std::string golden_path = std::string(VELMORA_TEST_DIR) + "/program/golden/" + golden_name + ".png";
    const std::string kept = std::string(VELMORA_BIN_DIR) + "/program_" + golden_name + "_actual.png";
    const bool have_golden = png_read_rgb(golden_path, &golden);
    const bool same = have_golden && golden.width == actual.width && golden.height == actual.height &&
                      golden.pixels == actual.pixels;
    if (!same) fs::copy_file(frame, kept, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(same) << golden_name << (have_golden ? " differs" : " is missing") << "; this run's frame is " << kept;
}

// Every file a run captured, by name.
std::vector<std::string> captured(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DiskTest : public testing::Test {
protected:
    // A run with `script` as its keys and its frames (every `every`-th) into `name`/ in the
    // test's own folder, with more host options.
    velmora_result_t run(const std::string& name, const char* script, uint32_t every, const std::string& more) {
        const std::string keys = folder.file(name + ".keys");
        std::ofstream(keys) << script;
        fs::create_directories(folder.file(name));
        const std::string host = "video=none,keys=" + keys + ",capture=" + folder.file(name) +
                                 ",capture_every=" + std::to_string(every) + "," + more;
        return run_velmora(host, {}, folder.path(), seconds(300));
    }
    temp_folder_t folder{"disk"};
};

TEST_F(DiskTest, TheIntroCutShortAndTheMenuRepeatBitForBit) {
    const velmora_result_t first = run("first", CUT_SHORT, 30, "wav=" + folder.file("first.wav"));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    expect_console(first.out, "ESFM detected at base 0x220");

    const velmora_result_t second = run("second", CUT_SHORT, 30, "wav=" + folder.file("second.wav"));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    const std::string sound = read_file(folder.file("first.wav"));
    EXPECT_EQ(read_file(folder.file("second.wav")), sound) << "the same WAV";
    const std::vector<std::string> frames = captured(folder.file("first"));
    ASSERT_EQ(captured(folder.file("second")), frames);
    ASSERT_GE(frames.size(), 10u);
    for (const std::string& f : frames)
        EXPECT_EQ(read_file(folder.file("second/" + f)), read_file(folder.file("first/" + f))) << f;

    // The sound: the card's output, and music in it.
    wav_t w;
    ASSERT_TRUE(read_wav(folder.file("first.wav"), &w));
    EXPECT_EQ(w.rate, 49716u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_NEAR(double(w.samples.size()) / 2 / w.rate, 7.7, 0.3) << "seconds: the run ends right after Esc, Esc";
    double sum = 0;
    for (int16_t s : w.samples) sum += double(s) * s;
    EXPECT_GT(std::sqrt(sum / double(w.samples.size())), 300.0) << "not silence";

    // What was printed is on the text screen, the setup screen right below it.
    const std::vector<std::string> screen = lines_of(read_file(folder.file("first/frame_000030.txt")));
    const std::vector<std::string> printed = lines_of(first.out);
    ASSERT_GE(screen.size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(screen[i], printed[i]) << "row " << i;
    EXPECT_NE(screen[8].find("resolution"), std::string::npos) << screen[8];

    expect_golden(folder.file("first/frame_000030.png"), "setup_screen");
    expect_golden(folder.file("first/frame_000270.png"), "intro_cut_short");
    expect_golden(folder.file("first/frame_000450.png"), "menu_second_song_potato");
}

TEST_F(DiskTest, WithoutACardTheIntroIsWatchedWhole) {
    const velmora_result_t r = run("whole", WHOLE_INTRO, 600, "card=0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_console(r.out, "ESFM not detected! Continue? <Y/N>");
    expect_golden(folder.file("whole/frame_001800.png"), "intro_late");
}

}  // namespace
