// Video modes of Pixmora: the mode record, the registered modes and the candidates of the
// latest request, the search that turns a request into one registered mode, and setting
// and leaving a registered mode. Foreground only, in text mode except pxm_setmode.
//
// The program registers its one mode at start-up (pxm_addmode(320, 200, 8, 60,
// 0x41000400)), sets it after loading and again after each DOS shell (pxm_setmode), and
// leaves it with pxm_donemode before the shell and through pxm_done at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pixmora/convert.h"
#include "pixmora/surface.h"
#include "pixmora/vbe.h"

// Mode flags (pxm_mode::flags). The two low bits are the device: 0 VGA, 1 VBE.
// PXM_MODE_PLANAR (0x10) and PXM_MODE_MMX (0x1000) come with the kernels (convert.h).
constexpr uint32_t PXM_MODE_DEVICE = 0x3;
constexpr uint32_t PXM_MODE_VESA = 0x1;
constexpr uint32_t PXM_MODE_CUSTOMCRTC = 0x4;    // set with custom CRTC timings
constexpr uint32_t PXM_MODE_BANKED = 0x8;        // memory through a 64 KiB window
constexpr uint32_t PXM_MODE_MEMMODEL = PXM_MODE_BANKED | PXM_MODE_PLANAR;
constexpr uint32_t PXM_MODE_NOTVGA = 0x20;       // no VGA registers: palette, retrace via VBE
constexpr uint32_t PXM_MODE_NOVSYNC = 0x40;      // never wait for the retrace
constexpr uint32_t PXM_MODE_CUSTOMRES = 0x2000;  // custom VBE 3.0 resolution
constexpr uint32_t PXM_MODE_MULTISCAN = 0x4000;  // custom mode built under MULTISCAN
constexpr uint32_t PXM_MODE_PORTRAIT = 0x10000000;  // the hardware mode is taller than wide
constexpr uint32_t PXM_MODE_DAC8 = 0x20000000;      // the DAC at 8 bits per channel
constexpr uint32_t PXM_MODE_DOUBLED = 0x40000000;   // from the doubled-size search
constexpr uint32_t PXM_MODE_UNUSABLE = 0x80000000;  // neither LFB nor window: never chosen

// One candidate or registered mode: the BIOS's description of the hardware mode and the
// presentation choices made for the application.
class pxm_mode {
public:
    uint8_t* fb_base = nullptr;  // the video memory, set by pxm_setmode
    uint32_t width = 0, height = 0;  // the application's area, after doubling
    uint32_t bpp = 0;                // the application's surfaces
    uint32_t pages = 0;              // wanted at selection, in use after pxm_setmode
    uint32_t front_page = 0;
    uint32_t aspect = 0;  // 16.16: (x << 16) / y, or (x << 17) / y when y > x
    uint32_t xpad = 0, ypad = 0;
    uint32_t flags = 0;  // PXM_MODE_*
    uint32_t rate = 0;   // Hz, 0 = BIOS default
    pxm_converter_t converter = nullptr;
    uint32_t convflags = 0;  // PXM_CONV_*
    pxm_surface fb;          // the frame buffer as a surface
    uint32_t vbenum = 0;     // VBE mode number; 0x13 for every VGA mode
    vbe_VbeInfoBlock vbeinfo = {};
    vbe_ModeInfoBlock modeinfo = {};
    vbe_CRTCInfoBlock crtc = {};
    uint32_t vmul = 0;  // scan-line multiplier of custom timings and multiscan
    uint32_t ymul = 0;  // display lines per application line (fake colour: 2 or 3)
    struct {
        uint32_t x, y;
    } lastdisplaystart = {0, 0};
    uint8_t* xlat = nullptr;     // 16-bit to 8-bit table, while the mode is set
    uint8_t* linebuf = nullptr;  // one converted line of a banked mode, while set

    bool vesa() const { return (flags & PXM_MODE_DEVICE) == PXM_MODE_VESA; }
};

// Index `index` of the registered modes; none when there is no such mode.
pxm_mode* pxm_getmodestruct(int32_t index);
// The mode set last, or none.
pxm_mode* pxm_getcurrentmodestruct();

// Request flags of pxm_addmode.
constexpr uint32_t PXM_REQ_REFUSED = 0x20;
constexpr uint32_t PXM_REQ_SETUP = 0x80;        // always show the setup screen
constexpr uint32_t PXM_REQ_ASPECT = 0x300;      // 0 4:3, 0x100 16:9, 0x200 16:10, 0x300 any
constexpr uint32_t PXM_REQ_ALLPAGES = 0x400;    // as many pages as the mode offers

// Start-up, text mode: chooses a mode for a request of width x height at bpp bits and
// `rate` Hz (0 = default) and registers it; the index of the registered mode, or 1, -8,
// -11, -12 or -21 (the user left the setup screen). May show the setup screen.
int32_t pxm_addmode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate, uint32_t flags);
// The same; `text` is accepted and ignored.
int32_t pxm_addmode(const char* text, uint32_t x, uint32_t y, uint32_t bpp, uint32_t rate,
                    uint32_t flags);

// Sets registered mode `index` on the display and describes its frame buffer: 0, or
// 0xA000 (no such mode), -20, -19, -18, 3 or -8. On a failure the display is back in text
// mode.
int32_t pxm_setmode(int32_t index);
// Releases what the current mode holds; the display is not touched. Always 0.
int32_t pxm_donemode();
// pxm_donemode, then text mode 3. Always 0.
int32_t pxm_restoremode();

namespace __pxm_mode {

// Inclusive search limits.
struct lim_t {
    uint32_t xmin, xmax, ymin, ymax, bppmin, bppmax;
};

extern std::deque<pxm_mode> modes;        // registered; indices and addresses stay valid
extern std::vector<pxm_mode> setupmodes;  // candidates of the latest request
extern pxm_mode* curmode;

// Append the candidates they find to setupmodes; 0. findvgamodes throws for a search
// that is not 320 wide.
int32_t findvgamodes(const lim_t& lim, uint32_t attributes, uint32_t extra_flags);
int32_t findvesamodes(const lim_t& lim, uint32_t attributes, uint32_t extra_flags);

// A stable bubble sort: entries j, j + 1 swap when before(j, j + 1).
typedef bool (*mode_order_t)(const pxm_mode& a, const pxm_mode& b);
void sortmodes(std::vector<pxm_mode>& list, mode_order_t before);
bool bpp_sort(const pxm_mode& a, const pxm_mode& b);
bool y_sort(const pxm_mode& a, const pxm_mode& b);
bool x_sort(const pxm_mode& a, const pxm_mode& b);
bool dev_sort(const pxm_mode& a, const pxm_mode& b);

// The best candidate of setupmodes for the request, or -1.
int32_t findbestmode(uint32_t x, uint32_t y, uint32_t bpp, uint32_t flags, uint32_t aspect);

// The mode's own register tweaks, palettes and buffers after the BIOS mode set: 0 or an
// error code.
int32_t modehack(pxm_mode& mode);

// The table lines of the mode lists in the log.
void log_header();
void log_separator();
void log_row(int32_t index, const pxm_mode& m, const char* suffix);

}  // namespace __pxm_mode
