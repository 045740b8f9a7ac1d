// Planar kernels: the plane selects they write to the sequencer (exact sequence on the
// recording bus) and which bytes land in which plane. The VGA window is a plain buffer;
// an observer on the bus files what was written into it under each map mask. Then the
// kernels on the virtual display's card.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../display/display_util.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "pixmora/convert.h"

namespace {

// Checks each planar kernel twice: against a plain buffer whose contents are sorted into planes by
// watching the bus, and against the planes of the virtual card. In the first setup a kernel stores
// into `window`, and each map-mask write makes the observer file those bytes under the plane
// selected before it. The tests then compare the recorded port writes, the pointer advances and
// the plane bytes with values worked out pixel by pixel from the same source. The tables of cases
// and their reference functions are shared by both setups, and a last test pins down the contents
// of `fake12_table`.
constexpr uint8_t UNWRITTEN = 0xA5;
// Bytes per plane. It has to hold the longest output plus the untouched byte checked after it:
// three display lines of 80 bytes, so index 240.
constexpr size_t WINDOW = 512;

class PlanarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_reset(machine_bus());
        // The observer is a plain function registered with a null context, so it reaches the
        // fixture through this pointer. It must be set before a kernel runs.
        instance = this;
        window.assign(WINDOW, UNWRITTEN);
        planes.assign(4, std::vector<uint8_t>(WINDOW, UNWRITTEN));
        bus_set_observer(machine_bus(), on_access, nullptr);
        bus_record(machine_bus(), true);
    }
    void TearDown() override {
        bus_reset(machine_bus());
        instance = nullptr;
    }

    // Runs a kernel into the window; afterwards `planes` holds each plane's bytes.
    void run(pxm_converter_t kernel, const std::vector<uint8_t>& src, uint32_t count) {
        // `end` holds the pointers the kernel stopped at, from which the two advances are
        // computed.
        const pxm_conv_end_t end = kernel(src.data(), window.data(), count, 1);
        // Filing is otherwise triggered by the next select, and none follows the last plane's
        // bytes, so they are collected here.
        file_window();
        src_advance = end.src - src.data();
        dst_advance = end.dst - window.data();
    }

    static std::vector<bus_access_t> selects_of_all_planes() {
        std::vector<bus_access_t> v;
        // A 16-bit write to port 0x3C4 carries the sequencer index in its low byte and the data in
        // its high byte. Index 2 is the map mask, so the expected values are 0x0102, 0x0202,
        // 0x0402 and 0x0802, in that order.
        for (uint32_t mask : {1u, 2u, 4u, 8u}) v.push_back({BUS_WRITE, 16, 0x3C4, 0x02 | mask << 8});
        return v;
    }

    std::vector<uint8_t> window;
    std::vector<std::vector<uint8_t>> planes;
    int plane = -1;       // selected by the last map-mask write; -1 before any
    bool stray = false;   // bytes written before any plane was selected, or a mask of several planes
    ptrdiff_t src_advance = 0, dst_advance = 0;

private:
    // Moves the changed bytes from the window to the selected plane, at the same offset. The four
    // planes share the same window addresses, so each byte is set back to UNWRITTEN before the
    // next plane's stores arrive.
    void file_window() {
        for (size_t i = 0; i < WINDOW; ++i) {
            // A kernel byte that happens to be 0xA5 is skipped here, yet comparisons still hold
            // because the plane was filled with 0xA5 as well.
            if (window[i] == UNWRITTEN) continue;
            if (plane < 0) stray = true;
            else planes[plane][i] = window[i];
            window[i] = UNWRITTEN;
        }
    }
    static void on_access(void*, const bus_access_t& a) {
        // Only 16-bit writes to the map mask count as selects; other accesses leave the current
        // plane alone.
        if (a.dir != BUS_WRITE || a.port != 0x3C4 || a.width != 16 || (a.value & 0xFF) != 0x02) return;
        // Must come before `plane` changes: what is in the window now was stored under the
        // previous mask.
        instance->file_window();
        const uint32_t mask = a.value >> 8;
        // Only a mask with exactly one of the four plane bits gives a plane number. Zero or a
        // combination such as 3 gives -1, which marks the run as stray.
        instance->plane = mask == 1 ? 0 : mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : -1;
        if (instance->plane < 0) instance->stray = true;
    }
    static PlanarTest* instance;
};
PlanarTest* PlanarTest::instance = nullptr;

// Assembles the pixel with its first byte lowest, so blue is byte 0, green byte 1 and red byte 2.
// Bytes 10 20 30 40 (hex) become 0x40302010, with R = 0x30.
uint32_t px(const std::vector<uint8_t>& s, uint32_t i) {
    return uint32_t(s[4 * i]) | uint32_t(s[4 * i + 1]) << 8 | uint32_t(s[4 * i + 2]) << 16 |
           uint32_t(s[4 * i + 3]) << 24;
}
uint32_t R(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t G(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t B(uint32_t p) { return p & 0xFF; }

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    // The seed fixes the sequence, so a failing pixel fails again on the next run.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

TEST_F(PlanarTest, Index8SpreadsSixteenPixelsOverTheFourPlanes) {
    std::vector<uint8_t> src(16);
    for (uint8_t i = 0; i < 16; ++i) src[i] = i;
    run(pxm_convert_index8_planar, src, 16);
    EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
    EXPECT_FALSE(stray);
    // Plane p receives pixels p, p + 4, p + 8 and p + 12.
    const uint8_t expect[4][4] = {{0, 4, 8, 12}, {1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}};
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(planes[p][i], expect[p][i]) << "plane " << p << " byte " << i;
    EXPECT_EQ(planes[0][4], UNWRITTEN);
    EXPECT_EQ(src_advance, 16);
    EXPECT_EQ(dst_advance, 4);
}

// Grey and index kernels over a whole 320-pixel line plus an incomplete group.
struct line_case {
    const char* name;
    pxm_converter_t kernel;
    uint32_t sbytes;
    uint32_t (*value)(const std::vector<uint8_t>& src, uint32_t pixel);
};

uint32_t index_of(const std::vector<uint8_t>& s, uint32_t i) { return s[i]; }
uint32_t grey_of(const std::vector<uint8_t>& s, uint32_t i) {
    const uint32_t p = px(s, i);
    // Each channel is truncated before the sum, so white gives 63 + 127 + 63 = 253.
    return R(p) / 4 + G(p) / 2 + B(p) / 4;
}
uint32_t grey_mmx_of(const std::vector<uint8_t>& s, uint32_t i) {
    const uint32_t p = px(s, i);
    // The weights add up to 256 and the division comes after the sum, so white stays 255. Pure red
    // gives 13770 / 256 = 53, where the plain kernel's formula gives 63.
    return (54 * R(p) + 184 * G(p) + 18 * B(p)) / 256;
}

const line_case LINES[] = {
    {"index8", pxm_convert_index8_planar, 1, index_of},
    {"gray8", pxm_convert_argb8888_gray8_planar, 4, grey_of},
    {"gray8_mmx", pxm_convert_argb8888_gray8_mmx_planar, 4, grey_mmx_of},
};

TEST_F(PlanarTest, LineKernelsPutPixelXInPlaneXMod4AtByteXDiv4) {
    for (const line_case& c : LINES) {
        SCOPED_TRACE(c.name);
        // Called again for every case so that the buffers are refilled and the recording starts
        // anew.
        SetUp();
        const uint32_t count = 320 + 12;  // the last 12 pixels are no whole group
        const std::vector<uint8_t> src = random_bytes(count * c.sbytes, 7);
        run(c.kernel, src, count);
        EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
        EXPECT_FALSE(stray);
        EXPECT_EQ(src_advance, ptrdiff_t(320 * c.sbytes));
        EXPECT_EQ(dst_advance, 80);
        for (uint32_t x = 0; x < 320; ++x)
            ASSERT_EQ(planes[x % 4][x / 4], c.value(src, x)) << "pixel " << x;
        // Byte 80 is where the first pixels of the incomplete group would land.
        for (int p = 0; p < 4; ++p) EXPECT_EQ(planes[p][80], UNWRITTEN);
    }
}

TEST_F(PlanarTest, Fake12WritesGreenThenRedTimesBlueOnTheNextDisplayLine) {
    const std::vector<uint8_t> src = random_bytes(320 * 4, 12);
    run(pxm_convert_argb8888_fake12_planar, src, 320);
    EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
    EXPECT_FALSE(stray);
    EXPECT_EQ(src_advance, 320 * 4);
    // One source line becomes two display lines of 80 bytes per plane.
    EXPECT_EQ(dst_advance, 160);
    for (uint32_t x = 0; x < 320; ++x) {
        const uint32_t p = px(src, x);
        ASSERT_EQ(planes[x % 4][x / 4], 0xF0 | G(p) >> 4) << x;
        // The index is all eight bits of red followed by the top four of blue: R = 0x12 and B =
        // 0x34 look up entry 0x123.
        ASSERT_EQ(planes[x % 4][80 + x / 4], fake12_table[R(p) << 4 | B(p) >> 4]) << x;
    }
    EXPECT_EQ(planes[3][160], UNWRITTEN);
}

TEST_F(PlanarTest, Fake18WritesBlueGreenAndRedOnThreeDisplayLines) {
    const std::vector<uint8_t> src = random_bytes(320 * 4, 18);
    run(pxm_convert_argb8888_fake18_planar, src, 320);
    EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
    EXPECT_FALSE(stray);
    EXPECT_EQ(src_advance, 320 * 4);
    EXPECT_EQ(dst_advance, 240);
    for (uint32_t x = 0; x < 320; ++x) {
        const uint32_t p = px(src, x);
        // The low six bits hold the channel's level and the top two tell the lines apart: a full
        // channel is stored as 0x3F for blue, 0x7F for green and 0xBF for red.
        ASSERT_EQ(planes[x % 4][x / 4], B(p) >> 2) << x;
        ASSERT_EQ(planes[x % 4][80 + x / 4], 0x40 | G(p) >> 2) << x;
        ASSERT_EQ(planes[x % 4][160 + x / 4], 0x80 | R(p) >> 2) << x;
    }
    EXPECT_EQ(planes[0][240], UNWRITTEN);
}

TEST_F(PlanarTest, ShortLineStillSelectsEveryPlaneButWritesNothing) {
    // One pixel short of a group of 16. The value 1 differs from UNWRITTEN, so a store would show.
    const std::vector<uint8_t> src(15, 1);
    run(pxm_convert_index8_planar, src, 15);
    EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
    EXPECT_EQ(dst_advance, 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(planes[p][0], UNWRITTEN);
}

// Every length of line: the whole groups in the vector steps and the one-group steps after
// them, the pixels of an incomplete group left alone.
TEST_F(PlanarTest, LineKernelsOfEveryLength) {
    for (const line_case& c : LINES)
        for (uint32_t count : {16u, 48u, 80u, 117u, 336u}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(count));
            SetUp();
            // Rounds down to whole groups of 16: 117 pixels give 112, which is 28 bytes per plane.
            const uint32_t whole = count / 16 * 16;
            const std::vector<uint8_t> src = random_bytes(count * c.sbytes, count);
            run(c.kernel, src, count);
            EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
            EXPECT_FALSE(stray);
            EXPECT_EQ(src_advance, ptrdiff_t(whole * c.sbytes));
            EXPECT_EQ(dst_advance, ptrdiff_t(whole / 4));
            for (uint32_t x = 0; x < whole; ++x) ASSERT_EQ(planes[x % 4][x / 4], c.value(src, x)) << "pixel " << x;
            for (int p = 0; p < 4; ++p) EXPECT_EQ(planes[p][whole / 4], UNWRITTEN);
        }
}

// The fake-colour kernels' display lines, pixel x at byte x / 4 of each.
uint32_t fake12_green(uint32_t p) { return 0xF0 | G(p) >> 4; }
uint32_t fake12_red_blue(uint32_t p) { return fake12_table[R(p) << 4 | B(p) >> 4]; }
uint32_t fake18_blue(uint32_t p) { return B(p) >> 2; }
uint32_t fake18_green(uint32_t p) { return 0x40 | G(p) >> 2; }
uint32_t fake18_red(uint32_t p) { return 0x80 | R(p) >> 2; }

// A kernel with one reference function per display line, in the order the lines lie in memory; the
// size of `lines` is the number of lines checked.
struct fake_case {
    const char* name;
    pxm_converter_t kernel;
    std::vector<uint32_t (*)(uint32_t)> lines;
};
const fake_case FAKES[] = {
    {"fake12", pxm_convert_argb8888_fake12_planar, {fake12_green, fake12_red_blue}},
    {"fake18", pxm_convert_argb8888_fake18_planar, {fake18_blue, fake18_green, fake18_red}},
};

TEST_F(PlanarTest, FakeColourKernelsOfEveryLength) {
    for (const fake_case& c : FAKES)
        for (uint32_t count : {8u, 40u, 56u, 100u}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(count));
            SetUp();
            // These kernels work in groups of 8, not 16: 100 pixels give 96, or 24 bytes per plane
            // on each line.
            const uint32_t whole = count / 8 * 8;
            const std::vector<uint8_t> src = random_bytes(count * 4, count);
            run(c.kernel, src, count);
            EXPECT_EQ(bus_take_record(machine_bus()), selects_of_all_planes());
            EXPECT_FALSE(stray);
            EXPECT_EQ(src_advance, ptrdiff_t(whole * 4));
            for (size_t line = 0; line < c.lines.size(); ++line) {
                for (uint32_t x = 0; x < whole; ++x)
                    ASSERT_EQ(planes[x % 4][80 * line + x / 4], c.lines[line](px(src, x))) << "line " << line << " pixel " << x;
                for (int p = 0; p < 4; ++p) EXPECT_EQ(planes[p][80 * line + whole / 4], UNWRITTEN) << "line " << line;
            }
        }
}

// ---- through the virtual display ---------------------------------------------------------

// The kernels on the machine's card, unchained, into its window: their stores land in the
// planes (the card hands out each plane's memory), with the same port sequence.
class PlanarCardTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        int10(0x0013);
        // Index 4 is the sequencer's memory mode; the value 6 leaves the chain-4 bit clear, which
        // turns mode 13h into the unchained layout. Done before recording starts, so it does not
        // appear among the kernel's selects.
        outpw(0x3C4, 0x0604);
        window = static_cast<uint8_t*>(mem_linear(0xA0000, 0x10000));
        ASSERT_NE(window, nullptr);
    }
    // Runs a kernel on one 320-pixel line at window offset AT; the planes' bytes after it.
    const vga_t& run(pxm_converter_t kernel, const std::vector<uint8_t>& src) {
        bus_record(machine_bus(), true);
        const pxm_conv_end_t end = kernel(src.data(), window + AT, 320, 1);
        // The kernel has to consume the whole source, so `src` must be exactly one 320-pixel line.
        EXPECT_EQ(end.src, src.data() + src.size());
        std::vector<bus_access_t> selects;
        for (uint32_t mask : {1u, 2u, 4u, 8u}) selects.push_back({BUS_WRITE, 16, 0x3C4, 0x02 | mask << 8});
        EXPECT_EQ(bus_take_record(machine_bus()), selects);
        bus_record(machine_bus(), false);
        // The planes are read only after this sync, which follows the kernel's stores through the
        // window.
        vga_window_sync(&vga());
        return vga();
    }
    // Start of the 18th 80-byte line, so the kernels are tested away from the window's beginning.
    static constexpr uint32_t AT = 80 * 17;
    uint8_t* window = nullptr;
};

TEST_F(PlanarCardTest, EveryKernelStoresIntoThePlanes) {
    for (const line_case& c : LINES) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> src = random_bytes(320 * c.sbytes, 23);
        const vga_t& v = run(c.kernel, src);
        for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(v.planes[x % 4][AT + x / 4], c.value(src, x)) << "pixel " << x;
    }
    for (const fake_case& c : FAKES) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> src = random_bytes(320 * 4, 29);
        const vga_t& v = run(c.kernel, src);
        for (size_t line = 0; line < c.lines.size(); ++line)
            for (uint32_t x = 0; x < 320; ++x)
                ASSERT_EQ(v.planes[x % 4][AT + 80 * line + x / 4], c.lines[line](px(src, x))) << "line " << line << " pixel " << x;
    }
}

// ---- fake12_table ------------------------------------------------------------------------

TEST(Fake12Table, RedNibbleLowBlueLevelHigh) {
    EXPECT_EQ(fake12_table[0xF0 << 4 | 0xF0 >> 4], 0xDF);  // blue level 13, red level 15
    EXPECT_EQ(fake12_table[0], 0x00);
    // Blue nibble n to blue level: 0..13 rising, the 15 levels of the palette less the top.
    const uint8_t level[16] = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13};
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t n = 0; n < 16; ++n) {
            const uint8_t e = fake12_table[r << 4 | n];
            // Only red's high nibble matters. For r = 0x5F and n = 9 the entry is 0x85: level 8
            // above, red 5 below.
            ASSERT_EQ(e & 0xF, r >> 4) << r << "," << n;
            ASSERT_EQ(e >> 4, level[n]) << r << "," << n;
        }
}

}  // namespace
