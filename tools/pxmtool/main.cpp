// pxmtool: the framebuffer library on the virtual PC that VELMORA_HOST describes, for
// developers. `info` starts the library and prints what it found; `cvt` prints the CRTC
// timings the library would use for a size and refresh rate.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "pixmora/cpuid.h"
#include "pixmora/cvt.h"
#include "pixmora/device.h"
#include "pixmora/pixmora.h"

namespace {

// Exit status for a bad command line; failures after the arguments have been accepted return 1.
constexpr int USAGE_ERROR = 2;

const char USAGE[] =
    "usage: pxmtool COMMAND ARGS...\n"
    "\n"
    "The library runs on the virtual PC of VELMORA_HOST, with the options of PIXMORA.\n"
    "\n"
    "  pxmtool info                       device, VBE version, memory, capabilities, CPU, log file\n"
    "  pxmtool cvt W H RATE [--double] [--interlace] [--reduced] [--margins]\n"
    "                                     the CRTC timings for W x H at RATE Hz, one field per line\n";

// Returns the exit status so that a caller can report and leave in one statement.
int usage_error(const char* message) {
    std::fprintf(stderr, "pxmtool: %s\n\n%s", message, USAGE);
    return USAGE_ERROR;
}

// The host file the log went to, as the kernel names it.
std::string log_path() {
    if (!pxm_log) return "none";
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(pxm_log));
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return "unknown";
    return std::string(path, size_t(n));
}

// The virtual machine has to be set up before pxm_init, which runs on it. cmd_cvt doesn't come
// through here: it brings up only the parts it needs.
void start() {
    machine_init(machine_options_from_env());
    pxm_init(0);
}

int cmd_info() {
    start();
    // Refers to the library's own block, which is read only in the VBE branch below.
    const vbe_VbeInfoBlock& info = pxm_device.vbeinfo;
    std::printf("device: %s\n", pxm_device_name(pxm_device.type));
    if (pxm_device.type == PXM_DEVICE_VBE) {
        // The high byte is the major version and the low byte the minor: 0x0300 prints as 3.0.
        std::printf("version: %d.%d\n", info.VbeVersion >> 8, info.VbeVersion & 0xFF);
        std::printf("oem: %s\n", vbe_string(info.OemStringPtr).c_str());
        // TotalMemory counts blocks of 64 KiB, so 256 prints as 16384 KiB.
        std::printf("memory: %d KiB\n", info.TotalMemory * 64);
        std::printf("capabilities: 0x%08X%s%s\n", info.Capabilities, (info.Capabilities & 1) ? " 8-bit-dac" : "",
                    (info.Capabilities & 2) ? " not-vga" : "");
        std::printf("modes: %zu\n", vbe_modelist(info).size());
    } else {
        std::printf("memory: 256 KiB\n");
    }
    std::printf("cpu: %s family %u, model %u, stepping %u\n", *cpuid.vendor ? cpuid.vendor : "(no cpuid)",
                cpuid.family, cpuid.model, cpuid.stepping);
    std::printf("features: tsc %s, mmx %s\n", (cpuid.features_edx & CPUID_EDX_TSC) ? "yes" : "no",
                (cpuid.features_edx & CPUID_EDX_MMX) ? "yes" : "no");
    // A zero tsc_hz selects the RTC line, even if the features line above reports a TSC.
    if (cpuid.tsc_hz)
        std::printf("clock: tsc at %.2f MHz\n", double(cpuid.tsc_hz) * 0.000001);
    else
        std::printf("clock: rtc at 1024 Hz\n");
    std::printf("log: %s\n", log_path().c_str());
    pxm_done();
    return 0;
}

// Leaves *out alone on failure. errno is cleared first because strtoul sets it on overflow but
// doesn't reset it on success. The *end test refuses trailing text such as "640x", and "-8" wraps
// to a huge value that fails the upper bound.
bool parse_size(const char* text, uint32_t* out) {
    char* end;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno || end == text || *end || v < 8 || v > 8192) return false;
    *out = uint32_t(v);
    return true;
}

// The arguments start at W, the program and command names having been dropped by main. They are
// all checked before the machine is started, so a usage error touches no BIOS.
int cmd_cvt(int argc, char** argv) {
    if (argc < 3) return usage_error("cvt needs W H RATE");
    uint32_t w, h;
    if (!parse_size(argv[0], &w) || !parse_size(argv[1], &h)) return usage_error("W and H are 8 to 8192");
    char* end;
    const double rate = std::strtod(argv[2], &end);
    // The range test is negated so that NaN, which fails every comparison, is refused too. An
    // empty RATE parses as 0 and fails the lower bound.
    if (*end || !(rate >= 1 && rate <= 1000)) return usage_error("RATE is 1 to 1000 Hz");
    uint32_t flags = 0;
    bool reduced = false, margins = false;
    // Options may come in any order, and repeating one changes nothing. Double scan and interlace
    // travel as bits in flags, the other two as separate arguments.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--double") flags |= PXM_CVT_DOUBLESCAN;
        else if (a == "--interlace") flags |= PXM_CVT_INTERLACE;
        else if (a == "--reduced") reduced = true;
        else if (a == "--margins") margins = true;
        else return usage_error(("unknown option " + a).c_str());
    }
    // Only the VESA BIOS is needed (for the pixel clock), and the log when PIXMORA names one.
    machine_init(machine_options_from_env());
    pxm_getenv();
    if (vbe_Init() != 0) {
        vbe_Done();
        std::fprintf(stderr, "pxmtool cvt: the pixel clock needs a VESA BIOS (VELMORA_HOST vbe=...)\n");
        return 1;
    }
    vbe_VbeInfoBlock info;
    vbe_ControllerInfo(&info);
    const std::vector<uint16_t> list = vbe_modelist(info);
    // The first mode the BIOS lists goes along with the timing request; 0 stands in when the list
    // is empty.
    const uint32_t mode = list.empty() ? 0 : list.front();
    vbe_CRTCInfoBlock crtc = {};
    const uint32_t result = pxm_cvt_timings(&crtc, mode, w, h, float(rate), flags, reduced, margins);
    // The result and the timings are in local variables by now, so the BIOS can be shut down
    // before they are printed.
    vbe_Done();
    if (pxm_log) std::fclose(pxm_log);
    // A nonzero result prints no fields, so standard output holds either the whole set or nothing.
    if (result) {
        std::fprintf(stderr, "pxmtool cvt: the BIOS refuses the pixel clock (0x%X)\n", result);
        return 1;
    }
    std::printf("HorizontalTotal %u\n", crtc.HorizontalTotal);
    std::printf("HorizontalSyncStart %u\n", crtc.HorizontalSyncStart);
    std::printf("HorizontalSyncEnd %u\n", crtc.HorizontalSyncEnd);
    std::printf("VerticalTotal %u\n", crtc.VerticalTotal);
    std::printf("VerticalSyncStart %u\n", crtc.VerticalSyncStart);
    std::printf("VerticalSyncEnd %u\n", crtc.VerticalSyncEnd);
    std::printf("Flags 0x%02X\n", crtc.Flags);
    std::printf("PixelClock %u\n", crtc.PixelClock);
    std::printf("RefreshRate %u\n", crtc.RefreshRate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2) return usage_error("no command");
    const std::string command = argv[1];
    // Help is recognised here before the command name is checked, so even an unknown command
    // followed by --help prints the usage and returns 0. Later positions aren't looked at: in "cvt
    // 640 480 --help" the last word is taken as RATE and refused.
    if (argc >= 3 && (!std::strcmp(argv[2], "--help") || !std::strcmp(argv[2], "-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (command == "info") return argc == 2 ? cmd_info() : usage_error("info takes no arguments");
    if (command == "cvt") return cmd_cvt(argc - 2, argv + 2);
    return usage_error(("unknown command " + command).c_str());
}
