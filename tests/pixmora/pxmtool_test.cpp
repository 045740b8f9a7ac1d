// pxmtool end to end: what `info` reports for a few virtual PCs, the log file it names,
// and its usage errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Standard error is discarded, so out holds standard output only. The status stays -1 when popen
// fails, which matches none of the exit codes the tests expect.
struct result_t {
    std::string out;
    int status;
};

// Runs pxmtool with ARGS under the environment assignments ENV, in folder DIR when given.
result_t run(const std::string& args, const std::string& env = "", const std::string& dir = "") {
    result_t r{"", -1};
    // The assignments sit directly before the program, so they reach pxmtool alone, and cd runs in
    // the child shell, which leaves the test's own folder unchanged. The shell parses all of it,
    // so a value containing a space must arrive already quoted.
    const std::string command = (dir.empty() ? "" : "cd " + dir + " && ") + env + " " +
                                std::string(VELMORA_BIN_DIR) + "/pxmtool " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    // Reads until the pipe closes, appending just the n bytes received; closing the pipe earlier
    // could cut the tool off while it is still writing.
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    r.status = WEXITSTATUS(pclose(p));
    return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Pxmtool, HelpAndUsageErrors) {
    const result_t help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "pxmtool info"));
    EXPECT_TRUE(has(help.out, "pxmtool cvt W H RATE"));
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("frobnicate").status, 2);
    EXPECT_EQ(run("cvt 640").status, 2);
    EXPECT_EQ(run("cvt 640 480 sixty").status, 2);
    EXPECT_EQ(run("cvt 640 480 60 --sideways").status, 2);
    EXPECT_EQ(run("info extra").status, 2);
}

TEST(Pxmtool, InfoReportsTheProcessorAndClock) {
    struct {
        const char* host;
        const char* pixmora;
        // Parts searched for in the output. A trailing newline pins the end of a line, while "tsc
        // at 100." leaves the decimals open.
        const char* lines[3];
    } cases[] = {
        {"", "novbe", {"device: VGA\n", "cpu: VelmoraPC586 family 5, model 4, stepping 3\n", "features: tsc yes, mmx yes\n"}},
        {"", "novbe nommx", {"features: tsc yes, mmx no\n", "clock: tsc at 100.", "log: none\n"}},
        {"cpu=486", "novbe", {"cpu: (no cpuid) family 4, model 0, stepping 0\n", "features: tsc no, mmx no\n",
                              "clock: rtc at 1024 Hz\n"}},
    };
    for (auto c : cases) {
        const result_t r = run("info", std::string("VELMORA_HOST='") + c.host + "' PIXMORA='" + c.pixmora + "'");
        EXPECT_EQ(r.status, 0);
        for (const char* line : c.lines) EXPECT_TRUE(has(r.out, line)) << c.host << " " << c.pixmora << ":\n" << r.out;
    }
}

TEST(Pxmtool, InfoNamesTheLogFile) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/velmora-pxmtool-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const result_t r = run("info", "PIXMORA=novbe,log:Tool.Log", dir);
    EXPECT_EQ(r.status, 0);
    // The option says Tool.Log, but the name is expected in lower case and with the full path of
    // the folder the tool ran in.
    EXPECT_TRUE(has(r.out, "log: " + dir + "/tool.log\n")) << r.out;
    EXPECT_EQ(access((dir + "/tool.log").c_str(), F_OK), 0);
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// The CRTC record of both worked examples, one field per line; without a VESA BIOS there
// is no pixel clock to ask for.
TEST(Pxmtool, CvtPrintsTheRecord) {
    const result_t vga = run("cvt 640 480 60");
    EXPECT_EQ(vga.status, 0);
    // RefreshRate is in hundredths of a hertz, cut off rather than rounded: 23750000 / (800 * 500)
    // = 59.375 Hz gives 5937.
    EXPECT_EQ(vga.out,
              "HorizontalTotal 800\nHorizontalSyncStart 656\nHorizontalSyncEnd 720\nVerticalTotal 500\n"
              "VerticalSyncStart 483\nVerticalSyncEnd 487\nFlags 0x04\nPixelClock 23750000\nRefreshRate 5937\n");
    const result_t doubled = run("cvt 320 400 60 --double");
    EXPECT_EQ(doubled.status, 0);
    EXPECT_EQ(doubled.out,
              "HorizontalTotal 400\nHorizontalSyncStart 328\nHorizontalSyncEnd 360\nVerticalTotal 417\n"
              "VerticalSyncStart 403\nVerticalSyncEnd 409\nFlags 0x05\nPixelClock 10000000\nRefreshRate 5995\n");
    const result_t reduced = run("cvt 1920 1200 60 --reduced");
    EXPECT_TRUE(has(reduced.out, "HorizontalTotal 2080\n")) << reduced.out;
    EXPECT_TRUE(has(reduced.out, "Flags 0x08\n"));
    EXPECT_TRUE(has(run("cvt 1920 1080 60 --interlace --margins").out, "Flags 0x06\n"));
    // The arguments are valid here, so the failure gives 1, not the 2 of a usage error.
    EXPECT_EQ(run("cvt 640 480 60", "VELMORA_HOST=vbe=none").status, 1);
}
