// Pixmora, the program's framebuffer library: start and stop, the flag word and the
// PIXMORA options, the optional log file, and the error record the library throws
// internally and turns into return codes at its public calls. Foreground only.
//
// The application calls pxm_init once before anything else of the library, then
// pxm_addmode and pxm_setmode (pixmora/mode.h), and pxm_done once at the end.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Flag bits of pxm_flags: the caller's word at pxm_init, ORed with the PIXMORA options.
constexpr uint32_t PXM_FLAG_NOVBE = 0x1;          // VBE is not probed: standard VGA only
constexpr uint32_t PXM_FLAG_NOMMX = 0x2;          // MMX masked out of the CPU description
constexpr uint32_t PXM_FLAG_NOTSC = 0x4;          // TSC masked out: the clock runs on the RTC
constexpr uint32_t PXM_FLAG_NOLFB = 0x8;          // banked VBE access instead of linear
constexpr uint32_t PXM_FLAG_MANUAL = 0x40;        // always show the setup screen
constexpr uint32_t PXM_FLAG_NOCUSTOM = 0x80;      // no custom VBE 3.0 modes
constexpr uint32_t PXM_FLAG_6BITPAL = 0x100;      // ignore the 8-bit DAC capability
constexpr uint32_t PXM_FLAG_NOVGA = 0x200;        // no standard or tweaked VGA modes
constexpr uint32_t PXM_FLAG_NOAUTOFIND = 0x400;   // no automatic best-mode search
constexpr uint32_t PXM_FLAG_FORCECUSTOM = 0x800;  // custom modes even when an exact one exists
constexpr uint32_t PXM_FLAG_VGACOMPAT = 0x1000;   // ignore "not VGA compatible" indications
constexpr uint32_t PXM_FLAG_NOFPUMEMCPY = 0x2000; // never use the FPU block copy
constexpr uint32_t PXM_FLAG_MULTISCAN = 0x4000;   // prefer custom modes with line multiplication
constexpr uint32_t PXM_FLAG_NOTIMER = 0x8000;     // pxm_init/pxm_done leave the clock alone
constexpr uint32_t PXM_FLAG_RTCTIMER = 0x10000;   // start the RTC interrupt; pxm_settimer works

extern uint32_t pxm_flags;
// Highest VBE version admitted (BCD, 0x200 = 2.0); the MAXVBE option lowers it.
extern uint32_t pxm_device_maxver;
// The log file named by the LOG option, unbuffered; none when logging is off.
extern FILE* pxm_log;

// The library's error record. Thrown inside the library, caught at its public calls,
// which print what() and return `code`.
class pxm_exception {
public:
    int32_t code;
    int32_t mode_index;      // mode concerned, -1 when none was chosen
    int32_t secondary_code;  // the setup screen's own result on a user break
    int32_t width, height, bpp;
    uint32_t rmask, gmask, bmask;
    const char* text;  // the fixed message

    pxm_exception(int32_t code, const char* text);
    // A mode request's error (-11, -12).
    static pxm_exception request(int32_t code, int32_t mode_index, uint32_t width, uint32_t height,
                                 uint32_t bpp, const char* text);
    // A converter error (-19): the depth and masks no kernel serves.
    static pxm_exception masks(int32_t code, uint32_t bpp, uint32_t rmask, uint32_t gmask,
                               uint32_t bmask, const char* text);

    // Formats the record into `msg` (at most 1023 characters) and returns it.
    virtual const char* what();

    static char msg[1024];
};

// Start-up (text mode): flags, options, banner, CPU description, display device, clock.
// Always 0.
uint32_t pxm_init(uint32_t flags);
// Teardown: text mode if a mode is set, then the mode, device, clock and log are released.
// Always 0.
uint32_t pxm_done();
// Called by pxm_init: ORs the PIXMORA options into pxm_flags, opens the log.
void pxm_getenv();

// One log write: printf to the log and flush, only when the log is open.
void pxm_logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The library's report of a caught error: "%s\n" to the log and to standard error.
void pxm_report(const char* text);
