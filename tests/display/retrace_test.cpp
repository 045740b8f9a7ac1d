// The display on the machine in deterministic time: a retrace wait ends at the edge,
// frames come at the start of each vertical retrace, and a flipped page is shown whole.
#include "display_util.h"

namespace {

using RetraceTest = DisplayTest;

uint64_t wait_retrace() {
    while (inp(0x3DA) & 0x08) {
    }
    while (!(inp(0x3DA) & 0x08)) {
    }
    return machine_now();
}

// Mode 13h: 800 dots x 449 lines at 25.175 MHz per frame, in master ticks.
constexpr double FRAME_TICKS = 800.0 * 449 * MACHINE_HZ / 25175000;

TEST_F(RetraceTest, WaitEndsAtTheEdgeOncePerFrame) {
    int10(0x0013);
    uint64_t t = wait_retrace();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(vga_status(&vga(), t) & 0x08);
        EXPECT_FALSE(vga_status(&vga(), t - 1) & 0x08) << "the wait ends at the first tick of the retrace";
        const uint64_t next = wait_retrace();
        EXPECT_NEAR(double(next - t), FRAME_TICKS, 1.0);
        t = next;
    }
}

std::vector<std::pair<uint64_t, uint64_t>> shown;  // (tick, frame number)
vga_frame_t last;
void keep_frame(const video_frame_t& f) {
    shown.emplace_back(machine_now(), f.frame);
    last.width = f.width;
    last.height = f.height;
    last.pixels.assign(f.pixels, f.pixels + size_t(f.width) * f.height);
}

TEST_F(RetraceTest, FramesAtTheStartOfEachRetrace) {
    int10(0x0013);
    shown.clear();
    machine_set_frame_hook(keep_frame);
    machine_advance_to(machine_now() + uint64_t(5.5 * FRAME_TICKS));
    machine_set_frame_hook(nullptr);
    ASSERT_GE(shown.size(), 5u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(vga_status(&vga(), shown[i].first) & 0x08) << i;
        EXPECT_FALSE(vga_status(&vga(), shown[i].first - 1) & 0x08) << i;
        if (i) {
            EXPECT_EQ(shown[i].second, shown[i - 1].second + 1);
            EXPECT_NEAR(double(shown[i].first - shown[i - 1].first), FRAME_TICKS, 1.0);
        }
    }
}

// Page 1 drawn while page 0 shows, then the start address moved: the next frame is page 1
// from its first line to its last.
TEST_F(RetraceTest, FlippedPageShownWhole) {
    int10(0x0013);
    outpw(0x3C4, 0x0604);
    outpw(0x3D4, 0x0014);
    outpw(0x3D4, 0xE317);
    uint8_t* window = at(0xA0000, 0x10000);
    for (uint8_t p = 0; p < 4; ++p) {
        outpw(0x3C4, uint16_t(0x02 | (1 << p) << 8));
        std::memset(window, 7, 16000);            // page 0
        std::memset(window + 16000, 9, 16000);    // page 1
    }
    shown.clear();
    machine_set_frame_hook(keep_frame);
    wait_retrace();
    outpw(0x3D4, uint16_t(0x0C | (16000 >> 8) << 8));
    outpw(0x3D4, uint16_t(0x0D | (16000 & 0xFF) << 8));
    wait_retrace();
    machine_set_frame_hook(nullptr);
    ASSERT_EQ(last.height, 400u);
    int wrong = 0;
    for (uint32_t px : last.pixels) wrong += px != dac_colour(vga(), 9);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
