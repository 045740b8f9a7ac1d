/*
 * Computes CRTC timings from a resolution and a refresh rate. The line period is estimated first,
 * from the frame time left after the minimum vertical blanking; the line total, the horizontal
 * blanking and the pixel clock follow, in a reduced and a normal branch. The clock is then put to
 * the VESA BIOS, and the caller's record is filled only after the BIOS has accepted the query.
 */
#include "pixmora/cvt.h"

#include <algorithm>
#include <cmath>

#include "pixmora/pixmora.h"

namespace {

constexpr double CELL = 8;                // character cell, pixels
constexpr double MARGIN_PERCENT = 1.8;
constexpr double MIN_V_PORCH = 3;         // lines
// Normal blanking.
constexpr double MIN_VSYNC_BP_US = 550;
constexpr double C_PRIME = 30, M_PRIME = 300;  // blanking duty cycle: C' - M' * period
constexpr double MIN_DUTY = 20;
constexpr double HSYNC_PERCENT = 8;
constexpr double BLANK_GRANULARITY = 16;  // pixels
// Reduced blanking.
constexpr double RB_H_BLANK = 160, RB_H_SYNC = 32;
constexpr double RB_MIN_V_BLANK_US = 460;
constexpr double RB_MIN_V_BPORCH = 6;
constexpr double CLOCK_STEP_MHZ = 0.25;

// The vertical sync width tells the aspect ratio: 4:3 4 lines, 16:9 5, 16:10 6, 5:4 and
// 15:9 7, anything else 10.
double vsync_lines(double h_rnd, double v) {
    struct ratio_t {
        double num, den, lines;
    };
    static const ratio_t ratios[] = {{4, 3, 4}, {16, 9, 5}, {16, 10, 6}, {5, 4, 7}, {15, 9, 7}};
    // A mode taller than wide is matched with half-width cells: 320x480 gives 480 * 4 / 3 / 8 = 80
    // cells of 4 pixels, which is 320, so it counts as 4:3.
    const double cell = v > h_rnd ? CELL / 2 : CELL;
    // v * num / den in this order stays exact where the ratio is met exactly.
    for (const ratio_t& r : ratios)
        if (h_rnd == std::floor(v * r.num / r.den / CELL) * cell) return r.lines;
    return 10;
}

}  // namespace

uint32_t pxm_cvt_timings(vbe_CRTCInfoBlock* crtc, uint32_t mode, uint32_t h, uint32_t v, float rate,
                         uint32_t flags, bool reduced, bool margins) {
    const bool interlaced = flags & PXM_CVT_INTERLACE;
    const double h_rnd = std::floor(double(h) / CELL) * CELL;
    const double vsync = vsync_lines(h_rnd, v);
    const double margin = margins ? std::floor(h_rnd * MARGIN_PERCENT / 100 / CELL) * CELL : 0;
    const double active = h_rnd + 2 * margin;
    // When interlaced, the vertical figures count one field: half the lines, plus the half line in
    // il.
    const double v_rnd = interlaced ? std::floor(double(v) / 2) : double(v);
    const double top = margins ? std::floor(v_rnd * MARGIN_PERCENT / 100) : 0, bottom = top;
    const double il = interlaced ? 0.5 : 0;

    double total_v, h_blank, total_h, clock_mhz, h_sync;
    if (reduced) {
        const double h_period = (1000000.0 / rate - RB_MIN_V_BLANK_US) / (v_rnd + top + bottom);
        // The floor + 1 keeps the blanking above its minimum time. 640x480 at 60 Hz needs 14 lines
        // for 460 us, more than the 4 + 3 + 6 = 13 of its parts, so 14 wins.
        const double vbi = std::max(std::floor(RB_MIN_V_BLANK_US / h_period) + 1, vsync + MIN_V_PORCH + RB_MIN_V_BPORCH);
        total_v = vbi + v_rnd + top + bottom + il;
        h_blank = RB_H_BLANK;
        total_h = active + h_blank;
        clock_mhz = rate * total_v * total_h / 1000000;
        h_sync = RB_H_SYNC;
    } else {
        // 640x480 at 60 Hz has a period of about 33.37 us, hence 17 lines of sync and back porch
        // and 480 + 17 + 3 = 500 in total.
        const double h_period = (1.0 / rate - MIN_VSYNC_BP_US / 1000000) / (v_rnd + 2 * top + MIN_V_PORCH + il) * 1000000;
        const double sync_bp = std::max(std::floor(MIN_VSYNC_BP_US / h_period) + 1, vsync + MIN_V_PORCH);
        total_v = v_rnd + top + bottom + sync_bp + il + MIN_V_PORCH;
        // Short of the minimum, the duty cycle is raised: 19.99 becomes 20, and 640 * 20 / 80
        // gives 160 pixels of blanking.
        const double duty = std::max(C_PRIME - M_PRIME * h_period / 1000, MIN_DUTY);
        h_blank = std::floor(active * duty / (100 - duty) / BLANK_GRANULARITY) * BLANK_GRANULARITY;
        total_h = active + h_blank;
        clock_mhz = total_h / h_period;
        h_sync = std::floor(total_h * HSYNC_PERCENT / 100 / CELL) * CELL;
    }
    // Rounding down to the clock step lowers the rate: 23.975 MHz becomes 23.75, and 60 Hz becomes
    // 59.375.
    const double actual_mhz = std::floor(clock_mhz / CLOCK_STEP_MHZ) * CLOCK_STEP_MHZ;
    const double actual_rate = actual_mhz * 1000 / total_h * 1000 / total_v;
    const double h_back = h_blank / 2;
    const double h_front = h_blank - h_back - h_sync;

    const uint32_t clock = vbe_GetClosestPixelClock(uint32_t(actual_mhz * 1000000), mode);
    // The error code is the high byte of the status: 0x014F returns 0x301.
    if (vbe_GetStatus() != VBE_OK) return 0x300 | ((vbe_GetStatus() >> 8) & 0xFF);

    crtc->HorizontalTotal = uint16_t(total_h);
    crtc->HorizontalSyncStart = uint16_t(h_rnd + h_front);
    crtc->HorizontalSyncEnd = uint16_t(crtc->HorizontalSyncStart + h_sync);
    // Swaps the active lines of one field for the full v; without interlace both are equal. The
    // cast drops the half line.
    crtc->VerticalTotal = uint16_t(total_v - v_rnd + v);
    crtc->VerticalSyncStart = uint16_t(v + MIN_V_PORCH);
    crtc->VerticalSyncEnd = uint16_t(crtc->VerticalSyncStart + vsync);
    crtc->PixelClock = clock;
    // Stored in hundredths of a hertz: 59.375 becomes 5937.
    crtc->RefreshRate = uint16_t(actual_rate * 100);
    crtc->Flags = uint8_t((reduced ? 8 : 4) | (flags & 3));

    pxm_logf(" CVT generated timings:");
    pxm_logf(" htotal %d sync [start %d end %d] | vtotal %d sync [start %d end %d] | pclk %f mhz rate %f hz\n",
             crtc->HorizontalTotal, crtc->HorizontalSyncStart, crtc->HorizontalSyncEnd, crtc->VerticalTotal,
             crtc->VerticalSyncStart, crtc->VerticalSyncEnd, crtc->PixelClock / 1000000.0,
             crtc->RefreshRate / 100.0);
    return 0;
}
