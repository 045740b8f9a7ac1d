// The debug lines: the free-memory figures as the virtual PC reports them (its extended
// memory less the heap the program holds, DOS's 576 KiB of conventional memory), the
// timer mode, the frame time, the delay option and the loops left; and where they go.
#include <algorithm>
#include <cstdio>

#include "app/mainprops.h"
#include "menu/menu_fixture.h"
#include "platform/platform.h"

namespace {

using namespace menu;

using DebugLinesTest = MenuSceneTest;

TEST_F(DebugLinesTest, FreeMemoryAndTimerMode) {
    for (bool irq0 : {true, false}) {
        _mainprops.use_irq0 = irq0;
        char line1[DEBUG_LINE], line2[DEBUG_LINE];
        format_debug(line1, line2, 0.0f);
        int dpmi = -1, low = -1;
        char mode[8] = {};
        ASSERT_EQ(std::sscanf(line1, "free memory: dpmi %d kb, low %d kb | timer mode: %7s", &dpmi, &low, mode), 3)
            << line1;
        // 16 MiB of memory, 15 of them extended; the test holds well under one.
        EXPECT_LE(dpmi, 15 * 1024);
        EXPECT_GT(dpmi, 14 * 1024);
        EXPECT_EQ(low, 576);  // segments 0x1000 to 0xA000
        EXPECT_STREQ(mode, irq0 ? "IRQ0" : "RTC");
    }
}

TEST_F(DebugLinesTest, LowMemoryFigureFollowsDosAllocations) {
    dpmi_regs_t r{};
    r.eax = 0x0100;
    r.ebx = 0x1000;  // 64 KiB
    ASSERT_FALSE(dpmi_int31(&r));
    char line1[DEBUG_LINE], line2[DEBUG_LINE];
    format_debug(line1, line2, 0.0f);
    EXPECT_NE(std::string(line1).find("low 512 kb"), std::string::npos) << line1;
    // Asking did not take anything.
    format_debug(line1, line2, 0.0f);
    EXPECT_NE(std::string(line1).find("low 512 kb"), std::string::npos) << line1;
}

TEST_F(DebugLinesTest, FrameTimeDelaysAndLoops) {
    struct line_case_t {
        float seconds;
        bool fast;
        int32_t loops;
        const char* text;
    } const cases[] = {
        {0.01234f, false, 2, "frame time: 12.34 ms, ESFM delays: yes, lc 2"},
        {0.0f, true, 0, "frame time: 0.00 ms, ESFM delays: no, lc 0"},
        {0.1f, false, -1, "frame time: 100.00 ms, ESFM delays: yes, lc -1"},
    };
    for (const line_case_t& c : cases) {
        _mainprops.fast = c.fast;
        player_ctx.loops_left = c.loops;
        char line1[DEBUG_LINE], line2[DEBUG_LINE];
        format_debug(line1, line2, c.seconds);
        EXPECT_STREQ(line2, c.text);
    }
}

TEST_F(DebugLinesTest, DrawnOnTwoRowsAtTheLeft) {
    std::vector<uint8_t> p = blank();
    print_debug(p.data(), SURFACE_PITCH, 0.005f);
    int top = SURFACE_HEIGHT, bottom = 0, on_first = 0, on_second = 0;
    for (int y = 0; y < SURFACE_HEIGHT; ++y)
        for (int x = 0; x < SURFACE_PITCH; ++x)
            if (px(p, x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                if (y <= 170) ++on_first;
                if (y > 171 && y <= 179) ++on_second;
            }
    EXPECT_GE(top, 170 - 9);
    EXPECT_LE(bottom, 179 + 2);
    EXPECT_GT(on_first, 100);
    EXPECT_GT(on_second, 100);
}

}  // namespace
