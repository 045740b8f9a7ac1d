/*
 * Boots a virtual PC over a temporary data folder and runs the program inside the test process.
 * SetUp clears two environment variables and boots with no options; a test may boot again, link
 * data and schedule keys before run captures the output. The program's globals outlive a boot, so
 * boot_with and TearDown put the chip's base port back to 0.
 */
#include "run_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "app/main.h"
#include "board/board.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "music/player.h"

namespace fs = std::filesystem;

void RunTest::SetUp() {
    ASSERT_FALSE(folder.path().empty());
    unsetenv("BLASTER");
    unsetenv("PIXMORA");
    boot_with("");
}

void RunTest::TearDown() {
    // What the process exit would release.
    irq0_freeTimer();
    // The table is global: a pointer left in it would be freed a second time by the next test's
    // TearDown.
    for (module_selector_entry_t& e : modulelist) {
        std::free(e.data);
        e.data = nullptr;
    }
    esfm_set_baseport(0);
    MachineTest::TearDown();
}

void RunTest::boot_with(const char* host_options) {
    machine_options_t o;
    std::string error;
    ASSERT_TRUE(machine_options_parse(host_options, &o, &error)) << error;
    o.data_dir = folder.path();
    boot(o);
    esfm_set_baseport(0);
}

void RunTest::link_data(const std::set<std::string>& left_out) {
    const fs::path shipped = VELMORA_DATA_DIR;
    for (const char* part : {"tunes", "tracks"}) fs::create_directories(fs::path(folder.path()) / part);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(shipped)) {
        const fs::path rel = fs::relative(e.path(), shipped);
        const std::string top = rel.begin()->string();
        const bool wanted = top == "tunes" || top == "tracks" || rel.extension() == ".bmp" || rel.extension() == ".obj";
        // Comparing the first path component as well lets "tunes" leave out the whole folder,
        // while "tunes/ironanth.lz4" leaves out one file.
        if (!e.is_regular_file() || !wanted || left_out.count(rel.string()) || left_out.count(top)) continue;
        fs::create_symlink(e.path(), fs::path(folder.path()) / rel);
    }
}

void RunTest::key_at(double seconds, uint8_t ascii, uint8_t scan) {
    kbd_schedule(&machine_board()->keyboard, uint64_t(seconds * MACHINE_HZ), ascii, scan);
}

int RunTest::run(const std::vector<std::string>& switches) {
    std::vector<std::string> args = {"VELMORA.EXE"};
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    // args must not grow after this, or its strings could move and leave these pointers dangling.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int status = velmora_main(int(args.size()), argv.data());
    std::fflush(stdout);
    printed = testing::internal::GetCapturedStdout();
    return status;
}
