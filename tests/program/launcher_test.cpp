// velmora as a user starts it, headless: the DOS command line, the host options and their
// refusals, the data folder found from a foreign working directory, exit statuses passed
// through, the DOS shell without a terminal, and Ctrl+C ending the program through the
// menu's exit path with its WAV whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "support/bmpfile.h"
#include "support/fakeshell.h"
#include "support/wavfile.h"
#include "velmora_run.h"

namespace {

using std::chrono::seconds;

const std::string BANNER =
    "Velmora - an ESFM music disk - Dravinel - 2o24\n"
    "-----------------------------------\n";

class LauncherTest : public testing::Test {
protected:
    // A key script in the test's folder; its path.
    std::string keys(const std::string& script) {
        const std::string path = folder.file("keys.txt");
        std::ofstream(path) << script;
        return path;
    }
    temp_folder_t folder{"launcher"};  // also the working directory: nothing of the program's is here
};

TEST_F(LauncherTest, TheHelpIsTheDosProgramsWhateverTheWorkingDirectory) {
    const velmora_result_t r = run_velmora("video=none", {"potato", "/?"}, folder.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, BANNER +
                         "auto    - autosetup\n"
                         "rtc     - use RTC for timing instead of IRQ0\n"
                         "potato  - lower display quality\n"
                         "nointro - skip intro (for 4MB machines)\n"
                         "fast    - remove delays from ESFM register out (can sound glitchy!)\n");
}

struct refusal_case_t {
    const char* host;
    const char* said;  // on standard error
};

const refusal_case_t REFUSALS[] = {
    {"video=none,card=banana", "velmora: VELMORA_HOST: bad option \"card=banana\""},
    {"video=none,data=/nonexistent/velmora", "velmora: the data folder /nonexistent/velmora does not exist"},
    {"video=none,audio=loudspeaker", "velmora: no audio driver 'loudspeaker'"},
    {"video=none,keys=/nonexistent/velmora.keys", "/nonexistent/velmora.keys"},
};

class RefusalTest : public LauncherTest, public testing::WithParamInterface<refusal_case_t> {};

TEST_P(RefusalTest, ABadHostOptionStopsBeforeTheProgramStarts) {
    const velmora_result_t r = run_velmora(GetParam().host, {"auto"}, folder.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the program did not start";
}

INSTANTIATE_TEST_SUITE_P(Table, RefusalTest, testing::ValuesIn(REFUSALS));

TEST_F(LauncherTest, NoChipAndNoIsExitStatusOne) {
    const velmora_result_t r = run_velmora("video=none,card=0,keys=" + keys("1 n\n"), {"auto"}, folder.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, BANNER + "ESFM not detected! Continue? <Y/N>\n");
}

TEST_F(LauncherTest, AKeyThatWillNeverComeEndsTheRunWithASay) {
    const velmora_result_t r = run_velmora("video=none,card=0", {"auto"}, folder.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no key will come"), std::string::npos) << r.err;
}

TEST_F(LauncherTest, TheDosShellIsTheUsersShellWhichFindsNoInputAndReturns) {
    const fake_shell_t user("exit 0");
    const velmora_result_t r =
        run_velmora("video=none,keys=" + keys("2.9 d\n3.2 Esc\n3.3 Esc\n"), {"auto", "nointro"}, folder.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Start-up's closing line, then the shell's message, and nothing from the shell.
    const std::string loaded = "..a.." + std::string(23, '-') + "\n";
    const size_t at = r.out.find(loaded);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + loaded.size()), "type \"exit\" to return back!\n");
    EXPECT_EQ(user.logged(), "args:0:\ninput:end\n") << "the interpreter alone, at the end of its input";
}

TEST_F(LauncherTest, CtrlCLeavesThroughTheMenusExitPathAndTheWavIsWhole) {
    const std::string wav = folder.file("out.wav");
    velmora_process_t p("video=none,wav=" + wav, {"auto", "nointro"}, folder.path());
    ASSERT_TRUE(p.started());
    // Three seconds of sound are out once the menu runs (after the 2.5 s settle wait); it
    // then runs until told to stop.
    const off_t menu_running = 44 + 3 * 49716 * 4;
    struct stat st {};
    for (int i = 0; i < 6000 && (stat(wav.c_str(), &st) != 0 || st.st_size < menu_running); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(st.st_size, menu_running);
    p.signal(SIGINT);
    const velmora_result_t r = p.finish(seconds(60));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    wav_t w;
    ASSERT_TRUE(read_wav(wav, &w)) << "the file's sizes match its header";
    EXPECT_EQ(w.rate, 49716u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_GE(w.samples.size(), size_t(2 * 49716 * 3));
}

}  // namespace
