// opmtool dump and info: other programs parse these outputs, so the dump of a module must
// be the decoder's own trace, byte for byte, whether the file is the module or an LZ4
// frame holding it, and info gives the loader's figures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "machine/machine.h"
#include "support/opmimage.h"

namespace {

typedef std::vector<uint8_t> bytes;
typedef std::vector<std::string> trace_t;
typedef opm_module_t module_t;

// The decoder's trace in this process, to hold the tool's output against.
class DumpInfo : public testing::Test {
protected:
    void SetUp() override {
        machine_init(machine_options_t{});
        mainprops_reset();
    }
    void TearDown() override { machine_shutdown(); }
    int load(const bytes& image) { return tracer.load(image); }
    trace_t play(int n) { return tracer.play(n); }

    opm_tracer_t tracer;
};


std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string write_temp(const char* name, const bytes& data) {
    const std::string path = testing::TempDir() + "opmplay_" + std::to_string(getpid()) + "_" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    return path;
}

std::string joined(const trace_t& t) {
    std::string s;
    for (const std::string& line : t) s += line + "\n";
    return s;
}

TEST_F(DumpInfo, DumpIsTheDecoderTrace) {
    module_t m;
    m.stream[0] = {0xC1, 0xFF, 0xFA, 0xFF, 0xFE};
    m.channel(0) = {0x00, 0x11, 0x07, 0xA5, 0xF1, 0xFF, 0x01, 0x3F, 0xFF, 0xFE};
    m.channel(16) = {0xF3, 0xE0, 0x01, 0x01, 0xFE};
    m.channel(17) = {0x05, 0x77, 0xFF, 0x20};  // fails at tick 1
    const bytes img = m.image();
    const std::string path = write_temp("tool.opm", img);
    const std::string tool = std::string(VELMORA_BIN_DIR) + "/opmtool";

    ASSERT_EQ(load(img), 0);
    const trace_t first = play(2);
    ASSERT_EQ(first.back(), "1 error");
    int status = -1;
    EXPECT_EQ(run(tool + " dump " + path, &status), joined(first));
    EXPECT_EQ(status, 0);

    ASSERT_EQ(load(img), 0);
    const trace_t through = play(9);
    EXPECT_EQ(run(tool + " dump " + path + " --ticks 9 --through-errors", &status), joined(through));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(tool + " dump " + path + " --ticks 9", &status), joined(first));

    // The same module packed, standard and legacy frame.
    for (const char* flags : {"--content-size", "-l"}) {
        const std::string packed = path + ".lz4";
        ASSERT_EQ(system(("lz4 -q -f " + std::string(flags) + " " + path + " " + packed).c_str()), 0);
        EXPECT_EQ(run(tool + " dump " + packed + " --ticks 9 --through-errors", &status), joined(through)) << flags;
    }
}

TEST_F(DumpInfo, InfoAndLoadErrors) {
    module_t m;
    m.stream[0] = {0xC1, 0xFF, 0xFA, 0xFF, 0xFE};
    m.divisor = 9943;
    m.channel(4) = {0x00, 0x01, 0xFF, 0xFE};
    const bytes img = m.image();
    const std::string tool = std::string(VELMORA_BIN_DIR) + "/opmtool";
    int status = -1;
    EXPECT_EQ(run(tool + " info " + write_temp("info.opm", img), &status),
              "divisor 9943\nlength 4\nloop 2\nstreams 5 1 1 1 1 4 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    EXPECT_EQ(status, 0);

    bytes bad = img;
    bad[0] = 'X';
    const std::string bad_path = write_temp("bad.opm", bad);
    const std::string short_path = write_temp("short.opm", bytes(img.begin(), img.begin() + 50));
    EXPECT_EQ(run(tool + " info " + bad_path, &status), "load -1\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run(tool + " dump " + short_path, &status), "load -7\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // A log's ticks end at 2^31 - 1: a count beyond what a log can hold is refused.
    for (const char* args : {"", " dump", " dump a b", " dump a --through-errors", " dump a --ticks x", " nothing",
                             " dump a --ticks 2147483649", " dump a --ticks ''"}) {
        run(tool + args + " 2>/dev/null", &status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    }
}

}  // namespace
