// Coordinated Video Timings (CVT 1.1, normal and reduced blanking) for the custom CRTC
// timings of VBE 3.0 modes: a refresh rate imposed on a mode, or a custom resolution.
#pragma once

#include <cstdint>

#include "pixmora/vbe.h"

constexpr uint32_t PXM_CVT_DOUBLESCAN = 0x1;
constexpr uint32_t PXM_CVT_INTERLACE = 0x2;

// Fills `crtc` for h x v active pixels and lines at `rate` Hz (flags: PXM_CVT_*), with the
// pixel clock the BIOS can make nearest to the computed one for VBE mode `mode`. 0, or
// 0x300 | the BIOS's error code when it refuses the clock query (crtc then unchanged).
// Called by pxm_addmode, text mode.
uint32_t pxm_cvt_timings(vbe_CRTCInfoBlock* crtc, uint32_t mode, uint32_t h, uint32_t v, float rate,
                         uint32_t flags, bool reduced, bool margins);
