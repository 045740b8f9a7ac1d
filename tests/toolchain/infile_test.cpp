// The tools' file reader: a file up to its limit is read whole, one byte more is refused,
// and what does not end (a device) or is no file (a directory) is refused without being
// read on; messages quote outside text printably.
#include <gtest/gtest.h>

#include <fstream>

#include "infile.h"
#include "reglog.h"
#include "support/toolchain_util.h"

namespace {

const std::string kDir = std::string(VELMORA_BIN_DIR) + "/../toolchain_test/infile";

TEST(InFile, ReadsUpToItsLimitAndNoFurther) {
    std::string out;
    ASSERT_EQ(tc_run("mkdir -p '" + kDir + "/folder'", &out), 0);
    const uint64_t limit = 5000;
    struct case_t {
        const char* what;
        std::string path;
        size_t size;          // written first when a file of that size is wanted
        const char* error;    // null: read whole
    } cases[] = {
        {"below", kDir + "/a", 4999, nullptr},
        {"at", kDir + "/a", 5000, nullptr},
        {"past", kDir + "/a", 5001, "larger than 5000 bytes, the most a test file may be"},
        {"empty", kDir + "/a", 0, nullptr},
        {"a directory", kDir + "/folder", 0, "is a directory"},
        {"missing", kDir + "/none", 0, "No such file or directory"},
        {"a device that does not end", "/dev/zero", 0, "larger than 5000 bytes, the most a test file may be"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path == kDir + "/a") {
            std::ofstream f(c.path, std::ios::binary);
            f << std::string(c.size, 'x');
        }
        std::string data = "old", error;
        const bool ok = infile_read(c.path, limit, "a test file", &data, &error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(data.empty());
        } else {
            EXPECT_EQ(data, std::string(c.size, 'x'));
        }
    }
}

// The register log's reader names the file and keeps to its limit.
TEST(InFile, RegisterLogsHaveTheirLimit) {
    std::string text, error;
    EXPECT_FALSE(reglog_read_file("/dev/zero", &text, &error, 1 << 16));
    EXPECT_EQ(error, "/dev/zero: larger than 64 KiB, the most a register log may be");
    EXPECT_FALSE(reglog_read_file("/dev/zero", &text, &error));
    EXPECT_EQ(error, "/dev/zero: larger than 64 MiB, the most a register log may be");
}

TEST(InFile, PrintableText) {
    const struct {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"plain text, with 'quotes'", 300, "plain text, with 'quotes'"},
        {std::string("nul\0byte", 8), 300, "nul\\x00byte"},
        {"\x01\x7f\x80\xff\t\n", 300, "\\x01\\x7f\\x80\\xff\\x09\\x0a"},
        {"abcdefgh", 5, "abcde..."},
        {"abcde", 5, "abcde"},
    };
    for (const auto& c : cases) EXPECT_EQ(infile_printable(c.in, c.max), c.out) << c.in;
}

}  // namespace
