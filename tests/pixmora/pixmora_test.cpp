// Library start and stop on the virtual PC: the PIXMORA options, the log file and its
// exact lines, the processor description with and without CPUID, and the error record's
// message formats.
#include <cstring>
#include <string>

#include "pixmora/device.h"
#include "pixmora/timer.h"
#include "pixmora_fixture.h"

namespace {

// ---- PIXMORA options ------------------------------------------------------------------

struct option_case {
    const char* value;
    uint32_t flags;
    uint32_t maxver;
    const char* log;  // the file the log went to, or none
};

const option_case OPTION_CASES[] = {
    {"novbe,log:px.log", PXM_FLAG_NOVBE, 0xFFFFFFFF, "px.log"},
    {"MAXVBE 200", 0, 0x200, nullptr},
    {"maxver:300", 0, 0x300, nullptr},
    {"novga MAXVBE", PXM_FLAG_NOVGA, 0xFFFFFFFF, nullptr},
    {"nommx LOG", PXM_FLAG_NOMMX, 0xFFFFFFFF, nullptr},
    {"NOLFB", PXM_FLAG_NOLFB, 0xFFFFFFFF, nullptr},
    {"NOLINEAR", PXM_FLAG_NOLFB, 0xFFFFFFFF, nullptr},
    {"nolfb", PXM_FLAG_NOLFB, 0xFFFFFFFF, nullptr},
    {"FOO", 0, 0xFFFFFFFF, nullptr},
    {"", 0, 0xFFFFFFFF, nullptr},
    {" ,;: ", 0, 0xFFFFFFFF, nullptr},
    {"novbe;nommx:notsc,manual nocustom", PXM_FLAG_NOVBE | PXM_FLAG_NOMMX | PXM_FLAG_NOTSC | PXM_FLAG_MANUAL |
                                              PXM_FLAG_NOCUSTOM,
     0xFFFFFFFF, nullptr},
    {"NOVGA NOFPUMEMCPY FORCECUSTOM NOAUTOFIND 6BITPAL VGACOMPAT MULTISCAN",
     PXM_FLAG_NOVGA | PXM_FLAG_NOFPUMEMCPY | PXM_FLAG_FORCECUSTOM | PXM_FLAG_NOAUTOFIND | PXM_FLAG_6BITPAL |
         PXM_FLAG_VGACOMPAT | PXM_FLAG_MULTISCAN,
     0xFFFFFFFF, nullptr},
    // Keywords are whole tokens; the caller-only bits have no option.
    {"NOVBEX XNOVBE NOTIMER RTCTIMER", 0, 0xFFFFFFFF, nullptr},
    // The log's file name is not a keyword, but the MAXVBE test still looks at it.
    {"log novbe", 0, 0xFFFFFFFF, "novbe"},
    {"log maxvbe 102", 0, 0x102, "maxvbe"},
    {"maxvbe novbe", 0, 0, nullptr},
    {"maxvbe 2zz", 0, 0x2, nullptr},
};

TEST_F(PixmoraTest, OptionsTable) {
    for (const option_case& c : OPTION_CASES) {
        SCOPED_TRACE(c.value);
        pxm_flags = 0;
        pxm_device_maxver = 0xFFFFFFFF;
        set_pixmora(c.value);
        pxm_getenv();
        EXPECT_EQ(pxm_flags, c.flags);
        EXPECT_EQ(pxm_device_maxver, c.maxver);
        EXPECT_EQ(pxm_log != nullptr, c.log != nullptr);
        if (pxm_log) std::fclose(pxm_log);
        pxm_log = nullptr;
        if (c.log) {
            EXPECT_TRUE(exists(c.log));
            std::remove((dir + "/" + c.log).c_str());
        }
    }
}

TEST_F(PixmoraTest, OptionsAreOredIntoTheCallersFlags) {
    set_pixmora("notsc");
    pxm_flags = PXM_FLAG_MANUAL | PXM_FLAG_RTCTIMER;
    pxm_getenv();
    EXPECT_EQ(pxm_flags, PXM_FLAG_MANUAL | PXM_FLAG_RTCTIMER | PXM_FLAG_NOTSC);
    unsetenv("PIXMORA");
    pxm_getenv();
    EXPECT_EQ(pxm_flags, PXM_FLAG_MANUAL | PXM_FLAG_RTCTIMER | PXM_FLAG_NOTSC);
}

// Only the first 1024 characters are looked at.
TEST_F(PixmoraTest, LongValueIsCutAt1024Characters) {
    struct {
        size_t spaces;
        uint32_t flags;
    } cases[] = {{1019, PXM_FLAG_NOVBE}, {1020, 0}, {3000, 0}};
    for (auto c : cases) {
        pxm_flags = 0;
        set_pixmora((std::string(c.spaces, ' ') + "NOVBE").c_str());
        pxm_getenv();
        EXPECT_EQ(pxm_flags, c.flags) << c.spaces;
    }
}

TEST_F(PixmoraTest, LogFileNameIsUpperCasedAndCreatedInLowerCase) {
    set_pixmora("log:Px.Log");
    pxm_getenv();
    ASSERT_NE(pxm_log, nullptr);
    pxm_logf("%s %d\n", "line", 1);
    EXPECT_EQ(read_file("px.log"), "line 1\n");  // unbuffered: there at once
    std::fclose(pxm_log);
    pxm_log = nullptr;

    // An existing file and folder are found whatever their case.
    ASSERT_EQ(system(("mkdir -p " + dir + "/Logs && echo old > " + dir + "/Logs/Run.Log").c_str()), 0);
    set_pixmora("log logs\\run.log");
    pxm_getenv();
    ASSERT_NE(pxm_log, nullptr);
    pxm_logf("new\n");
    EXPECT_EQ(read_file("Logs/Run.Log"), "new\n");
}

TEST_F(PixmoraTest, UnopenableLogLeavesLoggingOff) {
    set_pixmora("log:nofolder\\px.log novbe");
    pxm_getenv();
    EXPECT_EQ(pxm_log, nullptr);
    EXPECT_EQ(pxm_flags, PXM_FLAG_NOVBE);
    pxm_logf("nowhere\n");  // harmless
}

// ---- start, stop and their log --------------------------------------------------------

// The clock's calibration measures one BIOS tick (65536 PIT clocks) of the 7-per-master-
// tick counter and takes it as 55 ms; polls land within one wait step of each tick edge.
uint64_t nominal_tsc_rate() { return uint64_t(65536) * PIT_CLOCK_TICKS * 7 * 1000 / 55; }
uint64_t tsc_rate_tolerance(uint64_t step) { return 2 * step * 7 * 1000 / 55; }

std::string mhz(uint64_t hz) {
    char s[64];
    std::snprintf(s, sizeof s, " at %.2f mhz\n", double(hz) * 0.000001);
    return s;
}

// The whole log of a start and a stop, on a PC without a VESA BIOS, with VBE 2.0 and 3.0,
// and with VBE switched off by the option.
TEST_F(PixmoraTest, InitAndDoneLog) {
    const std::string vbe_common =
        "  VESA signature:               VESA\n"
        "  VESA OEM string:              Velmora Virtual Display BIOS\n"
        "  Total memory avaiable:        4096 KiB\n"
        "  OEM software revision:        1.0\n"
        "  OEM vendor  name:             Velmora\n"
        "  OEM product name:             Virtual VGA/VBE\n"
        "  OEM revision string:          1.0\n";
    struct {
        const char* host;
        const char* pixmora;
        uint32_t flags_logged;
        std::string device;  // the lines between the device section's start and its choice
        const char* name;
    } cases[] = {
        {"", "novbe log:px.log", 0x41, "", "VGA"},
        {"vbe=none", "log:px.log", 0x40, "error: can't init VBE - not present?\n", "VGA"},
        {"vbe=2.0", "log:px.log", 0x40, "  ratatatatata! VBE 2.0 is present! :)\n" + vbe_common, "VBE"},
        {"vbe=3.0", "log:px.log", 0x40, "  ratatatatata! VBE 3.0 is present! :)\n" + vbe_common, "VBE"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.host);
        boot_with(c.host);
        set_pixmora(c.pixmora);
        testing::internal::CaptureStderr();
        init(PXM_FLAG_MANUAL);
        testing::internal::GetCapturedStderr();
        EXPECT_NEAR(double(cpuid.tsc_hz), double(nominal_tsc_rate()), double(tsc_rate_tolerance(options.wait_step)));
        const uint64_t hz = cpuid.tsc_hz;
        done();
        EXPECT_EQ(pxm_log, nullptr);
        char flags[64];
        std::snprintf(flags, sizeof flags, "pxm_flags = 0x%X\n", c.flags_logged);
        const std::string expected = std::string("pixmora gen.2 - framebuffer library of velmora\n") + flags +
                                     "envar     = " + c.pixmora + "\n" +
                                     "\npxm_initdevice(): ---------start--------\n" + c.device +
                                     "\n  selected device: " + c.name + "\n" +
                                     "\npxm_initdevice(): ----------end---------\n"
                                     "cpu -> VelmoraPC586 family 5, model 4, stepping 3" +
                                     mhz(hz) + "pxm_done(): deinit and close pixmora.....\n";
        EXPECT_EQ(read_file("px.log"), expected);
        std::remove((dir + "/px.log").c_str());
    }
}

TEST_F(PixmoraTest, BannerGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    init(PXM_FLAG_NOVBE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "pixmora gen.2 - framebuffer library of velmora\n");
}

// ---- processor description ------------------------------------------------------------

struct cpu_case {
    const char* host;
    const char* pixmora;
    uint32_t family, model, stepping;
    const char* vendor;
    bool tsc, mmx;
};

// The virtual CPU: "VelmoraPC586", family 5 model 4 stepping 3 with FPU, TSC, CX8 and MMX.
const cpu_case CPU_CASES[] = {
    {"", "", 5, 4, 3, "VelmoraPC586", true, true},
    {"", "nommx", 5, 4, 3, "VelmoraPC586", true, false},
    {"", "notsc", 5, 4, 3, "VelmoraPC586", false, true},
    {"tsc=0,mmx=0", "", 5, 4, 3, "VelmoraPC586", false, false},
    {"cpu=486", "", 4, 0, 0, "", false, false},
    {"cpu=386", "", 3, 0, 0, "", false, false},
};

TEST_F(PixmoraTest, ProcessorDescription) {
    for (const cpu_case& c : CPU_CASES) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.pixmora);
        boot_with(c.host);
        set_pixmora((std::string("novbe log:px.log ") + c.pixmora).c_str());
        init(0);
        EXPECT_EQ(cpuid.family, c.family);
        EXPECT_EQ(cpuid.model, c.model);
        EXPECT_EQ(cpuid.stepping, c.stepping);
        EXPECT_STREQ(cpuid.vendor, c.vendor);
        EXPECT_EQ((cpuid.features_edx & 0x10) != 0, c.tsc);
        EXPECT_EQ((cpuid.features_edx & 0x800000) != 0, c.mmx);
        if (c.family == 5) {
            EXPECT_NE(cpuid.features_edx & 1, 0u);  // the FPU bit is kept
        }
        EXPECT_EQ(cpuid.tsc_hz != 0, c.tsc);
        const uint64_t hz = cpuid.tsc_hz;
        done();
        // Without a TSC the cpu line has no line end: the next line finishes it.
        char line[128];
        std::snprintf(line, sizeof line, "cpu -> %s family %u, model %u, stepping %u", c.vendor, c.family, c.model,
                      c.stepping);
        const std::string expected = std::string(line) + (c.tsc ? mhz(hz) : "") + "pxm_done(): deinit";
        EXPECT_NE(read_file("px.log").find(expected), std::string::npos) << read_file("px.log");
        std::remove((dir + "/px.log").c_str());
    }
}

// ---- error record ---------------------------------------------------------------------

TEST(PixmoraException, MessageFormats) {
    pxm_exception converter = pxm_exception::masks(-19, 16, 0xF800, 0x7E0, 0x1F, "can't find converter procedure");
    EXPECT_STREQ(converter.what(),
                 "error: can't find converter procedure (bpp == 16, mask == (0xF800, 0x7E0, 0x1F))");
    pxm_exception adding = pxm_exception::request(-11, 2, 320, 200, 8, "can't find suitable mode");
    EXPECT_STREQ(adding.what(), "mode 320x200 8bpp adding error: can't find suitable mode");
    pxm_exception none = pxm_exception::request(-12, -1, 1000, 700, 24, "can't find suitable mode");
    EXPECT_STREQ(none.what(), "mode 1000x700 24bpp adding error: can't find suitable mode");
    pxm_exception user(-21, "user break");
    EXPECT_STREQ(user.what(), "user break");
    pxm_exception other(0xA000, "mode list index out of bounds");
    EXPECT_STREQ(other.what(), "error: mode list index out of bounds");
    EXPECT_EQ(other.mode_index, -1);
    EXPECT_EQ(other.what(), pxm_exception::msg);
}

TEST(PixmoraException, LongTextIsCutAt1023Characters) {
    const std::string text(2000, 'x');
    pxm_exception e(-21, text.c_str());
    EXPECT_EQ(std::strlen(e.what()), 1023u);
    pxm_exception f(0, text.c_str());
    EXPECT_EQ(std::string(f.what()), "error: " + text.substr(0, 1016));
}

}  // namespace
