// Frame presentation of Pixmora: converting the application's surface into the back page
// of the current mode, page flips in step with the retrace, retrace waits, palette upload,
// and the back page itself as a surface. Foreground only, in graphics mode, except
// _pxm_force_vblank.
//
// Each frame the scenes call pxm_update(surface, 0x11) and then pxm_flip(1); start-up
// measures the frame time with pxm_wait(-1).
#pragma once

#include <cstdint>

#include "pixmora/convert.h"
#include "pixmora/surface.h"

// Bit 3 is set by every ESFM register write that saw the vertical retrace (from the music
// interrupt), so the library's retrace wait does not miss a retrace that fell inside a
// music tick. Cleared and polled by pxm_vblank.
extern volatile uint8_t _pxm_force_vblank;

constexpr uint32_t PXM_UPDATE_VSYNC = 0x1;    // wait for the retrace (single page only)
constexpr uint32_t PXM_UPDATE_PALETTE = 0x10; // also upload surface.palette
constexpr uint32_t PXM_FLIP_VSYNC = 0x1;
constexpr uint32_t PXM_SETPAL_VSYNC = 0x1;

// Results besides 0.
constexpr uint32_t PXM_ERR_UPDATE_RECT = 1;        // the frame buffer's rectangle is not whole
constexpr uint32_t PXM_ERR_UPDATE_MEMMODEL = 0x8002;  // no copy path for the memory model
constexpr uint32_t PXM_ERR_UPDATE_SIZE = 0x8003;   // the surface fits the frame buffer in neither direction
constexpr uint32_t PXM_ERR_FLIP_PAGES = 0x8101;    // no pages (or no mode set)
constexpr uint32_t PXM_ERR_FLIP_DEVICE = 4;
constexpr uint32_t PXM_ERR_SETPAL_DEPTH = 0x8201;  // the frame buffer is not 8 bits (or no mode)

// Converts the surface's active rectangle into the back page at the same position. -19
// (as unsigned) when the mode has no kernel or no mode is set.
uint32_t pxm_update(pxm_surface* surface, uint32_t flags);
// Shows the next page and moves drawing to the one after.
uint32_t pxm_flip(uint32_t flags);
// Waits for the start of the next vertical retrace. Always 0.
uint32_t pxm_vblank();
// -1: pxm_vblank(). 0: returns at once (the beam position is not available). Any other
// line cannot be waited for: 1 at once.
uint32_t pxm_wait(int32_t line);
// Always 0: the beam position is not available.
uint32_t pxm_getscanline();
// Uploads `count` entries of the palette from `start` (clipped to the palette and the 256
// DAC entries), waiting for the retrace first with PXM_SETPAL_VSYNC.
uint32_t pxm_setpal(const pxm_palette* palette, uint32_t start, uint32_t count, uint32_t flags);

// Converts h lines of w pixels through the current banked mode's 64 KiB window starting
// at window address dst (an address in fb_base's range): straight into the window, or
// through the line buffer for a line that crosses a bank border. `table` is the xlat
// table, or none (the kernel then gets the lines left). Used by the update calls.
void pxm_convert_banked(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, const uint8_t* table,
                        int32_t src_pitch, int32_t dst_pitch, pxm_converter_t kernel);
// True when the FPU block copy must not be used (it does not copy 64-bit integers
// exactly, the CPU is a 486 or older, or NOFPUMEMCPY). Called by pxm_setmode.
bool pxm_test_fpu_memcpy();

// True once Esc has been seen; a waiting key is read (Esc is put back for the
// application, other keys are consumed).
bool pxm_isexit();
// DOS has no window messages to pump; kept for callers written for windowed systems.
void pxm_messageloop();

// The back page of the current mode as a surface the application draws into directly.
class pxm_surface_backbuffer : public pxm_surface {
public:
    // The back page's first visible pixel; none unless the mode has two or more pages,
    // copies without conversion or doubling and is neither banked nor planar (force bit
    // 0 skips those tests), or when already locked.
    uint8_t* lock(uint32_t force);
    uint8_t* lock() override;
    uint32_t unlock() override;
};
