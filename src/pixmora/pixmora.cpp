/*
 * Starts and stops the library and holds its log, its option parser and its error record. pxm_init
 * stores the caller's flags, lets pxm_getenv OR in the PIXMORA keywords, and then sets up the CPU
 * mask, the device and the clock, so those steps see the finished flag word. The log is opened
 * during option parsing; before that, and after pxm_done, pxm_logf returns without writing.
 * pxm_done works in the order mode, device, clock, log, with the log last so that it can still
 * record the shutdown.
 */
#include "pixmora/pixmora.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "pixmora/cpuid.h"
#include "pixmora/device.h"
#include "pixmora/mode.h"
#include "pixmora/timer.h"
#include "platform/platform.h"

uint32_t pxm_flags = 0;
uint32_t pxm_device_maxver = 0xFFFFFFFF;
FILE* pxm_log = nullptr;

// One buffer serves all records, so text returned by what() lasts until the next call of it.
char pxm_exception::msg[1024];

namespace {

const char BANNER[] = "pixmora gen.2 - framebuffer library of velmora";

constexpr size_t OPTIONS_MAX = 1024;  // characters of PIXMORA looked at
const char OPTION_SEPARATORS[] = " :;,";

struct option_bit_t {
    const char* keyword;
    uint32_t bit;
};
// In the order they are tested.
const option_bit_t OPTION_BITS[] = {
    {"NOVBE", PXM_FLAG_NOVBE},
    {"NOVGA", PXM_FLAG_NOVGA},
    {"NOMMX", PXM_FLAG_NOMMX},
    {"NOFPUMEMCPY", PXM_FLAG_NOFPUMEMCPY},
    {"NOTSC", PXM_FLAG_NOTSC},
    {"MANUAL", PXM_FLAG_MANUAL},
    {"NOCUSTOM", PXM_FLAG_NOCUSTOM},
    {"FORCECUSTOM", PXM_FLAG_FORCECUSTOM},
    {"NOAUTOFIND", PXM_FLAG_NOAUTOFIND},
    {"6BITPAL", PXM_FLAG_6BITPAL},
    {"VGACOMPAT", PXM_FLAG_VGACOMPAT},
    {"MULTISCAN", PXM_FLAG_MULTISCAN},
    {"NOLFB", PXM_FLAG_NOLFB},
    {"NOLINEAR", PXM_FLAG_NOLFB},
};

// Splits a text at the option separators, like strtok but re-entrant.
class tokens_t {
public:
    // The text must be writable and outlive the object, because next() writes terminators into it
    // and returns pointers to it.
    explicit tokens_t(char* text) : at_(text) {}
    // The next token, or none at the end.
    const char* next() {
        at_ += std::strspn(at_, OPTION_SEPARATORS);
        if (!*at_) return nullptr;
        char* token = at_;
        at_ += std::strcspn(at_, OPTION_SEPARATORS);
        // Steps past the separator it overwrites. At the end of the text it stays on the
        // terminator, so a further call returns none again.
        if (*at_) *at_++ = '\0';
        return token;
    }

private:
    char* at_;
};

// A second LOG option closes the first file. If the open fails, pxm_log is null and logging is
// off.
void open_log(const char* name) {
    if (pxm_log) std::fclose(pxm_log);
    pxm_log = dos_fopen_cwd(name, "w");
    if (pxm_log) std::setvbuf(pxm_log, nullptr, _IONBF, 0);
}

}  // namespace

// ---- error record ----

pxm_exception::pxm_exception(int32_t code_, const char* text_)
    : code(code_), mode_index(-1), secondary_code(0), width(0), height(0), bpp(0), rmask(0),
      gmask(0), bmask(0), text(text_) {}

pxm_exception pxm_exception::request(int32_t code, int32_t mode_index, uint32_t width, uint32_t height,
                                     uint32_t bpp, const char* text) {
    pxm_exception e(code, text);
    e.mode_index = mode_index;
    e.width = int32_t(width);
    e.height = int32_t(height);
    e.bpp = int32_t(bpp);
    return e;
}

pxm_exception pxm_exception::masks(int32_t code, uint32_t bpp, uint32_t rmask, uint32_t gmask, uint32_t bmask,
                                   const char* text) {
    pxm_exception e(code, text);
    e.bpp = int32_t(bpp);
    e.rmask = rmask;
    e.gmask = gmask;
    e.bmask = bmask;
    return e;
}

const char* pxm_exception::what() {
    const char* t = text ? text : "";
    // The code picks the layout: a request record with code -11, 320x200, 8 bpp and text "x" reads
    // "mode 320x200 8bpp adding error: x".
    switch (code) {
    case -19:
        std::snprintf(msg, sizeof msg, "error: %s (bpp == %d, mask == (0x%X, 0x%X, 0x%X))", t, bpp,
                      rmask, gmask, bmask);
        break;
    case -12:
    case -11:
        std::snprintf(msg, sizeof msg, "mode %dx%d %dbpp adding error: %s", width, height, bpp, t);
        break;
    case -21: std::snprintf(msg, sizeof msg, "%s", t); break;
    default: std::snprintf(msg, sizeof msg, "error: %s", t); break;
    }
    return msg;
}

// ---- log ----

void pxm_logf(const char* format, ...) {
    if (!pxm_log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(pxm_log, format, args);
    va_end(args);
    std::fflush(pxm_log);
}

void pxm_report(const char* text) {
    pxm_logf("%s\n", text);
    std::fprintf(stderr, "%s\n", text);
}

// ---- options ----

void pxm_getenv() {
    const char* value = dos_getenv("PIXMORA");
    if (!value) return;
    // The extra zeroed byte terminates a value that strncpy cuts at OPTIONS_MAX.
    char options[OPTIONS_MAX + 1] = {};
    std::strncpy(options, value, OPTIONS_MAX);
    // This also upper-cases a log file name. The cast keeps characters above 127 from reaching
    // toupper as negative values.
    for (char* c = options; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));

    tokens_t tokens(options);
    const char* token = tokens.next();
    while (token) {
        for (const option_bit_t& o : OPTION_BITS)
            if (!std::strcmp(token, o.keyword)) pxm_flags |= o.bit;
        // The file name is not looked at as a keyword, except by the MAXVBE test below.
        if (!std::strcmp(token, "LOG")) {
            token = tokens.next();
            if (!token) break;
            open_log(token);
        }
        if (!std::strcmp(token, "MAXVBE") || !std::strcmp(token, "MAXVER")) {
            token = tokens.next();
            if (!token) break;
            // Read as hexadecimal to match the BCD version: "200" gives 0x200, which is VBE 2.0.
            pxm_device_maxver = uint32_t(std::strtoul(token, nullptr, 16));
        }
        token = tokens.next();
    }
}

// ---- start and stop ----

uint32_t pxm_init(uint32_t flags) {
    pxm_flags = flags;
    __pxm_mode::curmode = nullptr;
    __pxm_mode::modes.clear();
    // Runs before the first pxm_logf, since the LOG option opens the file.
    pxm_getenv();

    std::printf("%s\n", BANNER);
    pxm_logf("%s\n", BANNER);
    pxm_logf("pxm_flags = 0x%X\n", pxm_flags);
    const char* raw = dos_getenv("PIXMORA");
    pxm_logf("envar     = %s\n", raw ? raw : "");

    uint32_t edx_mask = 0xFFFFFFFF;
    if (pxm_flags & PXM_FLAG_NOMMX) edx_mask &= ~CPUID_EDX_MMX;
    if (pxm_flags & PXM_FLAG_NOTSC) edx_mask &= ~CPUID_EDX_TSC;
    _cpuidset(edx_mask, 0xFFFFFFFF);
    cpuid.tsc_hz = 0;  // measured again by the clock start
    _cpuidget();

    pxm_initdevice();
    if (!(pxm_flags & PXM_FLAG_NOTIMER)) pxm_inittimer();

    pxm_logf("cpu -> %s family %d, model %d, stepping %d", cpuid.vendor, cpuid.family, cpuid.model,
             cpuid.stepping);
    if (cpuid.tsc_hz) pxm_logf(" at %.2f mhz\n", double(cpuid.tsc_hz) * 0.000001);
    return 0;
}

uint32_t pxm_done() {
    // Mode 3 is the BIOS's 80x25 colour text mode.
    if (__pxm_mode::curmode) vbe_SetMode(3);
    pxm_donemode();
    pxm_closedevice();
    if (!(pxm_flags & PXM_FLAG_NOTIMER)) pxm_freetimer();
    pxm_logf("pxm_done(): deinit and close pixmora.....\n");
    if (pxm_log) std::fclose(pxm_log);
    // Makes later pxm_logf calls return early instead of writing to a closed file.
    pxm_log = nullptr;
    return 0;
}
