// The commands themselves: opmtool pack of a log, then dump and info of the result, give
// the log back; the LZ4 frames it writes are standard ones that the lz4 command and our own
// unpacker read; opmtool build reports song errors with their position.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "lz4pack.h"
#include "reglog.h"
#include "support/toolchain_util.h"

namespace {

const std::string kTool = std::string(VELMORA_BIN_DIR) + "/opmtool";
const std::string kDir = std::string(VELMORA_BIN_DIR) + "/../toolchain_cli";

std::string read_file(const std::string& path) {
    std::string s, error;
    EXPECT_TRUE(reglog_read_file(path, &s, &error)) << error;
    return s;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(tc_run("mkdir -p '" + kDir + "'", &out), 0);
    }
};

// dump prints the writes and the end; the log adds the rate and loop lines to that.
std::string without_rate_and_loop(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if (line.compare(0, 5, "rate ") != 0 && line.compare(0, 5, "loop ") != 0)
            out += line + "\n";
    return out;
}

TEST_F(Cli, PackThenDumpGivesTheLogBack) {
    std::mt19937 rng(5);
    reglog_t log = tc_random_log(rng, 700, true);
    const std::string text = reglog_format(log);
    write_file(kDir + "/r.log", text);
    for (const char* name : {"r.opm", "r.lz4"}) {
        SCOPED_TRACE(name);
        const std::string mod = kDir + "/" + name;
        std::string out;
        ASSERT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/r.log' -o '" + mod + "'", &out), 0) << out;
        ASSERT_EQ(tc_run("'" + kTool + "' dump '" + mod + "' > '" + kDir + "/r.dump'", &out), 0) << out;
        EXPECT_EQ(read_file(kDir + "/r.dump"), without_rate_and_loop(text));
        ASSERT_EQ(tc_run("'" + kTool + "' info '" + mod + "'", &out), 0) << out;
        EXPECT_NE(out.find("length " + std::to_string(log.end) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("loop " + std::to_string(log.loop) + "\n"), std::string::npos) << out;
    }
    // The frame is a standard one: the lz4 command unpacks it to the .opm file's bytes,
    // and so does opmtool unpack (the program's own unpacker).
    std::string out;
    ASSERT_EQ(tc_run("lz4 -d -f -q '" + kDir + "/r.lz4' '" + kDir + "/r.lz4.opm'", &out), 0) << out;
    EXPECT_EQ(read_file(kDir + "/r.lz4.opm"), read_file(kDir + "/r.opm"));
    ASSERT_EQ(tc_run("'" + kTool + "' unpack '" + kDir + "/r.lz4' '" + kDir + "/r.unpacked'", &out), 0) << out;
    EXPECT_EQ(read_file(kDir + "/r.unpacked"), read_file(kDir + "/r.opm"));
    ASSERT_EQ(tc_run("lz4 -t -q '" + kDir + "/r.lz4'", &out), 0) << out;  // checksums hold
}

// A bare dump (no rate line) packs with --rate; what cannot be stored is refused by name.
TEST_F(Cli, PackRateOptionAndErrors) {
    write_file(kDir + "/bare.log", "0 000 21\n0 240 01\n3 240 00\n6 end\n");
    std::string out;
    ASSERT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/bare.log' --rate 70 -o '" + kDir + "/bare.opm'", &out), 0) << out;
    ASSERT_EQ(tc_run("'" + kTool + "' info '" + kDir + "/bare.opm'", &out), 0);
    EXPECT_NE(out.find("divisor 17045\n"), std::string::npos) << out;
    EXPECT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/bare.log' -o '" + kDir + "/x.opm'", &out), 1);
    EXPECT_NE(out.find("bare.log:1: the log must start with 'rate R'"), std::string::npos) << out;
    write_file(kDir + "/bad.log", "rate 60\n0 000 21\n2 007 e0\n6 end\n");
    EXPECT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/bad.log' -o '" + kDir + "/x.opm'", &out), 1);
    EXPECT_NE(out.find("tick 2, register 007: value e0 has OUT 7"), std::string::npos) << out;
    write_file(kDir + "/back.log", "rate 60\n5 000 21\n2 000 22\n6 end\n");
    EXPECT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/back.log' -o '" + kDir + "/x.opm'", &out), 1);
    EXPECT_NE(out.find("back.log:3: tick 2 comes after tick 5"), std::string::npos) << out;
    // A rate a module's timer cannot run at is refused, not clamped.
    EXPECT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/bare.log' --rate 0.001 -o '" + kDir + "/x.opm'", &out), 1);
    EXPECT_NE(out.find("rate 0.001 is too slow for a module"), std::string::npos) << out;
    EXPECT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/bare.log' --rate 18.2 -o '" + kDir + "/x.opm'", &out), 1);
    EXPECT_NE(out.find("rate 18.2 is too slow for a module: its timer divisor would be 65559"), std::string::npos)
        << out;
}

TEST_F(Cli, BuildWritesModuleAndLog) {
    write_file(kDir + "/s.song",
               "instrument s\n  op1 out=5\ntrack t\n  c4@s e4 g4 off\npattern p\n  0 t\norder p\n");
    std::string out;
    ASSERT_EQ(tc_run("'" + kTool + "' build '" + kDir + "/s.song' -o '" + kDir + "/s.lz4' --log '" + kDir + "/s.log'", &out), 0) << out;
    ASSERT_EQ(tc_run("'" + kTool + "' dump '" + kDir + "/s.lz4' > '" + kDir + "/s.dump'", &out), 0) << out;
    EXPECT_EQ(read_file(kDir + "/s.dump"), without_rate_and_loop(read_file(kDir + "/s.log")));
    write_file(kDir + "/bad.song", "instrument s\n  op1 out=7\n");
    EXPECT_EQ(tc_run("'" + kTool + "' build '" + kDir + "/bad.song' -o '" + kDir + "/b.opm'", &out), 1);
    EXPECT_NE(out.find("bad.song:2:7: error: out=7"), std::string::npos) << out;
}

// Every writer of a log (build --log, dump --header, the bare dump) into every reader
// (pack, render --log): pack gives back a module that dumps the same writes in the same
// ticks with the same divisor, length and loop; render --log reads the same log from each.
TEST_F(Cli, EveryWriterFeedsEveryReader) {
    write_file(kDir + "/w.song",
               "rate 60\ninstrument s\n  op1 out=5\ntrack t\n  c4@s e4 g4 off | c5 . . off\n"
               "pattern p 8\n  0 t\norder p loop p\n");
    const std::string tool = "'" + kTool + "' ";
    const std::string dir = "'" + kDir + "/";
    std::string out;
    ASSERT_EQ(tc_run(tool + "build " + dir + "w.song' -o " + dir + "w.lz4' --log " + dir + "w.log'", &out), 0) << out;
    ASSERT_EQ(tc_run(tool + "dump " + dir + "w.lz4' > " + dir + "w.bare'", &out), 0) << out;
    ASSERT_EQ(tc_run(tool + "dump --header " + dir + "w.lz4' > " + dir + "w.head'", &out), 0) << out;
    const std::string header = read_file(kDir + "/w.head");
    ASSERT_EQ(header.compare(0, 5, "rate "), 0) << header;
    const std::string module_rate = header.substr(5, header.find('\n') - 5);
    EXPECT_EQ(module_rate, "60.001056");  // 1193181 / round(1193181 / 60)
    EXPECT_EQ(without_rate_and_loop(header), read_file(kDir + "/w.bare"));

    std::string want_dump, want_info;
    ASSERT_EQ(tc_run(tool + "dump " + dir + "w.lz4'", &want_dump), 0);
    ASSERT_EQ(tc_run(tool + "info " + dir + "w.lz4'", &want_info), 0);
    EXPECT_NE(want_info.find("length 96\nloop 48\n"), std::string::npos) << want_info;  // 2 x 8 rows of 6 ticks
    struct writer_t {
        const char* file;
        std::string rate_option;  // the bare trace has no rate line of its own
    } writers[] = {{"w.log", ""}, {"w.head", ""}, {"w.bare", module_rate}};
    std::vector<std::string> wavs;
    for (const writer_t& w : writers) {
        SCOPED_TRACE(w.file);
        const std::string in = dir + w.file + "'";
        const std::string opm = dir + w.file + ".opm'";
        const std::string pack_rate = w.rate_option.empty() ? "" : " --rate " + w.rate_option;
        ASSERT_EQ(tc_run(tool + "pack " + in + " -o " + opm + pack_rate, &out), 0) << out;
        std::string dump, info;
        ASSERT_EQ(tc_run(tool + "dump " + opm, &dump), 0);
        ASSERT_EQ(tc_run(tool + "info " + opm, &info), 0);
        EXPECT_EQ(dump, want_dump);
        // The bare trace knows no loop point: its module repeats from the start.
        const std::string figures = w.rate_option.empty() ? "streams" : "loop";
        EXPECT_EQ(info.substr(0, info.find(figures)), want_info.substr(0, want_info.find(figures)));
        const std::string wav = kDir + "/" + w.file + ".wav";
        const std::string log_rate = w.rate_option.empty() ? "" : " --log-rate " + w.rate_option;
        ASSERT_EQ(tc_run(tool + "render --log " + in + " '" + wav + "'" + log_rate, &out), 0) << out;
        wavs.push_back(read_file(wav));
    }
    // The module's own rate read from the header and given for the bare trace: one render.
    EXPECT_EQ(wavs[1], wavs[2]);
    // 96 ticks at the song's 60 and at the module's 60.001056 ticks per second.
    EXPECT_EQ(wavs[0].size(), 44 + 4 * size_t(96 * 49716 / 60.0 + 0.5));
    EXPECT_EQ(wavs[1].size(), 44 + 4 * size_t(96 * 49716 / 60.001056 + 0.5));
}

// Every subcommand answers --help with its own usage on standard output and exit 0, and
// still refuses what it does not know.
TEST_F(Cli, EverySubcommandAnswersHelp) {
    const char* commands[] = {"info", "dump", "unpack", "pack", "build", "render", "play"};
    for (const char* c : commands) {
        for (const char* flag : {" --help", " -h", " x.opm --help"}) {
            std::string out;
            EXPECT_EQ(tc_run("'" + kTool + "' " + c + flag, &out), 0) << c << flag;
            EXPECT_EQ(out.compare(0, 15 + std::strlen(c), std::string("usage: opmtool ") + c), 0) << out;
            EXPECT_NE(out.find("\n  "), std::string::npos) << out;  // and what it does
            EXPECT_NE(out.find("\n  limits: "), std::string::npos) << out;  // and what it takes
        }
        std::string out;
        EXPECT_EQ(tc_run("'" + kTool + "' " + c + " --no-such-option", &out), 2) << c;
    }
}

// Where a reader meets a log it cannot take, the message says which file, line and why.
TEST_F(Cli, ReadersNameWhatTheyRefuse) {
    write_file(kDir + "/bare2.log", "0 000 21\n6 end\n");
    std::string out;
    EXPECT_EQ(tc_run("'" + kTool + "' render --log '" + kDir + "/bare2.log' '" + kDir + "/x.wav'", &out), 1);
    EXPECT_NE(out.find("bare2.log:1: the log must start with 'rate R' (ticks per second; 'opmtool dump --header' writes it)"), std::string::npos) << out;
    write_file(kDir + "/twice.log", "rate 60\n0 000 21\n6 end\n");
    EXPECT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/twice.log' --rate 60 -o '" + kDir + "/x.opm'", &out), 1);
    EXPECT_NE(out.find("twice.log:1: the log has a rate line, and a rate is given besides"), std::string::npos) << out;
    write_file(kDir + "/failed.log", "rate 60\n0 000 21\n2 error\n");
    EXPECT_EQ(tc_run("'" + kTool + "' render --log '" + kDir + "/failed.log' '" + kDir + "/x.wav'", &out), 1);
    EXPECT_NE(out.find("failed.log:3: the dump that wrote this log met a stream error at tick 2"), std::string::npos)
        << out;
}

// Every reader keeps to the limit of what it reads: a module file (17 MiB: a 16 MiB
// module in any LZ4 frame), a module (16 MiB), a register log (64 MiB), a song (1 MiB);
// a device that does not end stops there, a directory is no file, and an LZ4 frame that
// declares more than a module holds is refused before anything is allocated. The files
// are made at and one byte past the limits.
TEST_F(Cli, ReadersStopAtTheirLimits) {
    const std::string dir = kDir + "/limits";
    std::string out;
    ASSERT_EQ(tc_run("mkdir -p '" + dir + "'", &out), 0);
    const std::string lz4_magic = "\x04\x22\x4d\x18\x68\x40";
    write_file(dir + "/frame_at_limit.lz4", lz4_magic + std::string((17u << 20) - 6, '\x11'));
    write_file(dir + "/frame_past_limit.lz4", lz4_magic + std::string((17u << 20) - 5, '\x11'));
    write_file(dir + "/module_at_limit.opm", "OPM\x1a" + std::string((16u << 20) - 4, '\0'));
    write_file(dir + "/module_past_limit.opm", "OPM\x1a" + std::string((16u << 20) - 3, '\0'));
    // Content size 1 GiB, then nothing.
    write_file(dir + "/huge.lz4", lz4_magic + std::string("\x00\x00\x00\x40\x00\x00\x00\x00\x00", 9));
    const std::string d = "'" + dir + "'";
    const std::string w = " '" + dir + "/x.wav'";
    struct case_t {
        std::string args;
        std::string message;
    } cases[] = {
        {"info " + d, ": is a directory"},
        {"dump /dev/zero", "opmtool: /dev/zero: larger than 17 MiB, the most a module file may be"},
        {"render /dev/zero" + w, "opmtool: /dev/zero: larger than 17 MiB, the most a module file may be"},
        {"unpack /dev/zero '" + dir + "/x'", "opmtool: /dev/zero: larger than 17 MiB, the most a module file may be"},
        {"info '" + dir + "/frame_at_limit.lz4'", "frame_at_limit.lz4: the LZ4 frame does not unpack"},
        {"info '" + dir + "/frame_past_limit.lz4'", "frame_past_limit.lz4: larger than 17 MiB, the most a module file may be"},
        {"info '" + dir + "/module_at_limit.opm'", "load -1"},  // read, then its divisor 0 refused
        {"info '" + dir + "/module_past_limit.opm'", "module_past_limit.opm: larger than 16 MiB, the most a module may be"},
        {"info '" + dir + "/huge.lz4'", "content size 1073741824 larger than the 16777216 bytes a module may hold\n"
                                        "opmtool: " + dir + "/huge.lz4: the LZ4 frame does not unpack"},
        {"pack /dev/zero -o '" + dir + "/x.opm'", "opmtool pack: /dev/zero: larger than 64 MiB, the most a register log may be"},
        {"pack " + d + " -o '" + dir + "/x.opm'", "opmtool pack: " + dir + ": is a directory"},
        {"render --log /dev/zero" + w, "opmtool render: /dev/zero: larger than 64 MiB, the most a register log may be"},
        {"build /dev/zero -o '" + dir + "/x.opm'", "/dev/zero: error: larger than 1 MiB, the most a song file may be"},
        {"build " + d + " -o '" + dir + "/x.opm'", dir + ": error: is a directory"},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(tc_run("'" + kTool + "' " + c.args, &out), 1) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

// Memory that runs out is a message and exit status 1, not an abort: a 54 MB log packed
// under an address-space limit of 64 MiB. (The sanitizers' shadow memory does not fit such
// a limit, so their build leaves this out.)
TEST_F(Cli, OutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "built with AddressSanitizer";
#endif
#endif
    auto pack = [&](int lines, std::string* out) {
        return tc_run("ulimit -v 65536; { echo rate 60; yes '0 000 00' | head -n " + std::to_string(lines) +
                          "; echo 1 end; } | '" + kTool + "' pack /dev/stdin -o '" + kDir + "/oom.opm'",
                      out);
    };
    std::string out;
    EXPECT_EQ(pack(10, &out), 0) << out;
    EXPECT_EQ(pack(6000000, &out), 1) << out;
    EXPECT_NE(out.find("opmtool pack: out of memory"), std::string::npos) << out;
}

// Output that cannot be written (a full disk) is an error with a message.
TEST_F(Cli, UnwritableOutputIsAnError) {
    std::mt19937 rng(3);
    write_file(kDir + "/full.log", reglog_format(tc_random_log(rng, 200, false)));
    std::string out;
    ASSERT_EQ(tc_run("'" + kTool + "' pack '" + kDir + "/full.log' -o '" + kDir + "/full.opm'", &out), 0) << out;
    for (const char* command : {"dump", "info"}) {
        EXPECT_EQ(tc_run("{ '" + kTool + "' " + command + " '" + kDir + "/full.opm' > /dev/full; }", &out), 1) << command;
        EXPECT_NE(out.find(std::string("opmtool ") + command + ": cannot write the output"), std::string::npos)
            << out;
    }
}

}  // namespace
