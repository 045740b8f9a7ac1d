// CVT timings on the virtual VESA BIOS (which makes any pixel clock asked for): the two
// worked examples line by line, and a table of sizes and rates checked against the CVT
// formulas worked out here in exact integer arithmetic (every floor of a ratio of whole
// numbers), not by the floating-point code under test.
#include <algorithm>
#include <string>

#include "pixmora/cvt.h"
#include "pixmora_fixture.h"

namespace {

struct timing_t {
    uint32_t htotal, hsync_start, hsync_end, vtotal, vsync_start, vsync_end, quarter_mhz, refresh_x100;
    uint8_t flags;
};

// The vertical sync width names the aspect ratio: 4:3 4, 16:9 5, 16:10 6, 5:4 and 15:9 7,
// else 10; a portrait size is compared against half-width cells.
uint64_t sync_lines(uint64_t h_rnd, uint64_t v) {
    const uint64_t cell = v > h_rnd ? 4 : 8;
    const struct {
        uint64_t num, den, lines;
    } ratios[] = {{4, 3, 4}, {16, 9, 5}, {16, 10, 6}, {5, 4, 7}, {15, 9, 7}};
    for (auto r : ratios)
        if (h_rnd == v * r.num / (r.den * 8) * cell) return r.lines;
    return 10;
}

// Non-interlaced CVT for h x v at a whole rate in Hz.
timing_t reference(uint64_t h, uint64_t v, uint64_t rate, bool reduced, bool margins, bool double_scan) {
    const uint64_t h_rnd = h / 8 * 8;
    const uint64_t vsync = sync_lines(h_rnd, v);
    const uint64_t margin = margins ? h_rnd * 18 / 8000 * 8 : 0;  // 1.8 %, in whole cells
    const uint64_t active = h_rnd + 2 * margin;
    const uint64_t top = margins ? v * 18 / 1000 : 0;
    uint64_t total_v, h_blank, total_h, quarters, h_sync;
    if (reduced) {
        // Line period (1e6 / rate - 460) / lines us; the blanking lasts at least 460 us.
        const uint64_t lines = v + 2 * top;
        const uint64_t vbi = std::max<uint64_t>(460 * rate * lines / (1000000 - 460 * rate) + 1, vsync + 3 + 6);
        total_v = vbi + lines;
        h_blank = 160;
        total_h = active + h_blank;
        quarters = 4 * rate * total_v * total_h / 1000000;
        h_sync = 32;
    } else {
        // Line period p = (1e6 - 550 rate) / (rate * lines) us with lines = v + 2 top + 3.
        const uint64_t lines = v + 2 * top + 3;
        const uint64_t num = 1000000 - 550 * rate, den = rate * lines;  // p = num / den
        const uint64_t sync_bp = std::max<uint64_t>(550 * den / num + 1, vsync + 3);
        total_v = v + 2 * top + sync_bp + 3;
        // Duty cycle 30 - 0.3 p percent = (300 den - 3 num) / (10 den), at least 20.
        const int64_t duty_num = int64_t(300 * den) - int64_t(3 * num);
        const uint64_t duty_den = 10 * den;
        if (duty_num < int64_t(20 * duty_den))
            h_blank = active * 20 / (80 * 16) * 16;
        else
            h_blank = active * uint64_t(duty_num) / ((100 * duty_den - uint64_t(duty_num)) * 16) * 16;
        total_h = active + h_blank;
        quarters = 4 * total_h * den / num;  // total_h / p MHz, in quarter MHz
        h_sync = total_h / 100 * 8;          // 8 %, in whole cells
    }
    const uint64_t h_front = h_blank - h_blank / 2 - h_sync;
    timing_t t;
    t.htotal = uint32_t(total_h);
    t.hsync_start = uint32_t(h_rnd + h_front);
    t.hsync_end = uint32_t(h_rnd + h_front + h_sync);
    t.vtotal = uint32_t(total_v);
    t.vsync_start = uint32_t(v + 3);
    t.vsync_end = uint32_t(v + 3 + vsync);
    t.quarter_mhz = uint32_t(quarters);
    t.refresh_x100 = uint32_t(quarters * 25000000 / (total_h * total_v));
    t.flags = uint8_t((reduced ? 8 : 4) | (double_scan ? 1 : 0));
    return t;
}

class CvtTest : public PixmoraTest {
protected:
    void SetUp() override {
        PixmoraTest::SetUp();
        set_pixmora("log:px.log");
        init(0);
    }
    uint32_t cvt(vbe_CRTCInfoBlock* crtc, uint32_t h, uint32_t v, float rate, uint32_t flags, bool reduced = false,
                 bool margins = false) {
        return pxm_cvt_timings(crtc, 0x101, h, v, rate, flags, reduced, margins);
    }
};

void expect_timing(const vbe_CRTCInfoBlock& c, const timing_t& t) {
    EXPECT_EQ(+c.HorizontalTotal, t.htotal);
    EXPECT_EQ(+c.HorizontalSyncStart, t.hsync_start);
    EXPECT_EQ(+c.HorizontalSyncEnd, t.hsync_end);
    EXPECT_EQ(+c.VerticalTotal, t.vtotal);
    EXPECT_EQ(+c.VerticalSyncStart, t.vsync_start);
    EXPECT_EQ(+c.VerticalSyncEnd, t.vsync_end);
    EXPECT_EQ(+c.PixelClock, t.quarter_mhz * 250000);  // the BIOS makes the clock asked for
    EXPECT_EQ(+c.RefreshRate, t.refresh_x100);
    EXPECT_EQ(+c.Flags, t.flags);
}

}  // namespace

// 640 x 480 at 60 Hz: vsync 4, line period 33.368 us, sync + back porch 17 lines, duty
// cycle 20 % (raised from 19.99), blanking 160, clock 23.75 MHz, hsync 64, front porch 16.
TEST_F(CvtTest, VgaSizeAtSixtyHertz) {
    vbe_CRTCInfoBlock c = {};
    ASSERT_EQ(cvt(&c, 640, 480, 60, 0), 0u);
    const timing_t expected = {800, 656, 720, 500, 483, 487, 95, 5937, 0x04};
    expect_timing(c, expected);
    done();
    EXPECT_NE(read_file("px.log").find(" CVT generated timings: htotal 800 sync [start 656 end 720] | vtotal 500 sync "
                                       "[start 483 end 487] | pclk 23.750000 mhz rate 59.370000 hz\n"),
              std::string::npos)
        << read_file("px.log");
}

// A 320x200 custom mode: 400 lines at 60 Hz, double scan.
TEST_F(CvtTest, DoubleScanned320x200) {
    vbe_CRTCInfoBlock c = {};
    ASSERT_EQ(cvt(&c, 320, 400, 60, PXM_CVT_DOUBLESCAN), 0u);
    const timing_t expected = {400, 328, 360, 417, 403, 409, 40, 5995, 0x05};
    expect_timing(c, expected);
}

TEST_F(CvtTest, TableAgainstTheFormulas) {
    struct {
        uint32_t h, v, rate;
        bool reduced, margins, double_scan;
    } cases[] = {
        {640, 480, 60, false, false, false},  {640, 480, 75, false, false, false},
        {640, 480, 85, false, false, false},  {800, 600, 60, false, false, false},
        {800, 600, 72, false, false, false},  {1024, 768, 60, false, false, false},
        {1024, 768, 85, false, false, false}, {1280, 1024, 60, false, false, false},
        {1280, 960, 60, false, false, false}, {1280, 720, 50, false, false, false},
        {1920, 1080, 60, false, false, false}, {1440, 900, 60, false, false, false},
        {1680, 1050, 60, false, false, false}, {1366, 768, 60, false, false, false},
        {480, 640, 60, false, false, false},  {320, 480, 60, false, false, true},
        {320, 360, 70, false, false, true},   {320, 720, 60, false, false, false},
        {1920, 1200, 60, true, false, false}, {1280, 800, 60, true, false, false},
        {1920, 1080, 60, true, false, false}, {640, 480, 60, false, true, false},
        {1024, 768, 60, false, true, false},  {1280, 1024, 75, true, true, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + "x" + std::to_string(c.v) + "@" + std::to_string(c.rate) +
                     (c.reduced ? " reduced" : "") + (c.margins ? " margins" : ""));
        vbe_CRTCInfoBlock crtc = {};
        ASSERT_EQ(cvt(&crtc, c.h, c.v, float(c.rate), c.double_scan ? PXM_CVT_DOUBLESCAN : 0, c.reduced, c.margins),
                  0u);
        expect_timing(crtc, reference(c.h, c.v, c.rate, c.reduced, c.margins, c.double_scan));
    }
}

// A portrait size compares against half-width cells: 480 x 640 matches no ratio.
TEST_F(CvtTest, PortraitSizeGetsATenLineSync) {
    vbe_CRTCInfoBlock c = {};
    ASSERT_EQ(cvt(&c, 480, 640, 60, 0), 0u);
    EXPECT_EQ(+c.VerticalSyncEnd - c.VerticalSyncStart, 10);
    EXPECT_EQ(sync_lines(480, 640), 10u);
}

// An interlaced mode is timed by its field of half the lines plus half a line; the CRTC
// record keeps the frame's lines.
TEST_F(CvtTest, InterlacedKeepsTheFrameLines) {
    vbe_CRTCInfoBlock c = {};
    ASSERT_EQ(cvt(&c, 1920, 1080, 60, PXM_CVT_INTERLACE), 0u);
    EXPECT_EQ(+c.Flags, 0x06);
    EXPECT_EQ(+c.VerticalSyncStart, 1083);
    EXPECT_EQ(+c.VerticalSyncEnd, 1088);  // 16:9
    // Line period 2 (1e6 - 550 * 60) / (60 (2 * 540 + 7)) us.
    const uint64_t sync_bp = 550 * 60 * (2 * 540 + 7) / (2 * (1000000 - 550 * 60)) + 1;
    EXPECT_EQ(+c.VerticalTotal, 1080 + sync_bp + 3);  // the half line is truncated
}

// The BIOS refuses the clock for a mode it does not list (AH = 1), and a VBE 2.0 BIOS has
// no clock query at all (AX comes back as it went in): the block stays as it was.
TEST_F(CvtTest, RefusedClockLeavesTheBlock) {
    vbe_CRTCInfoBlock c = {};
    c.HorizontalTotal = 1234;
    EXPECT_EQ(pxm_cvt_timings(&c, 0x1FF, 640, 480, 60, 0, false, false), 0x301u);
    EXPECT_EQ(+c.HorizontalTotal, 1234);
    done();
    boot_with("vbe=2.0");
    init(0);
    EXPECT_EQ(cvt(&c, 640, 480, 60, 0), 0x34Fu);
    EXPECT_EQ(+c.HorizontalTotal, 1234);
    EXPECT_EQ(+c.PixelClock, 0u);
}
