// Direct plane selects, the planar kernels' way into unchained memory: the stores they make
// through the pointer they get land in the plane the mask named, the window and every plain
// store around a run of them stay exact, and a select that cannot be direct changes nothing.
// Then the same through the platform call on the machine, against outpw's port sequence.
#include "display_util.h"
#include "machine/bus.h"

namespace {

constexpr uint32_t AT = 0x456;
// What plane p holds at AT.. before a test stores: four distinct bytes per plane.
uint8_t before(unsigned p, uint32_t i) { return uint8_t(0x10 * (p + 1) + i); }

class DirectSelect : public ::testing::Test {
protected:
    void SetUp() override {
        card.unchained();
        for (uint8_t p = 0; p < 4; ++p) {
            card.seq(0x02, uint8_t(1 << p));
            for (uint32_t i = 0; i < 4; ++i) card.window()[AT + i] = before(p, i);
        }
        card.seq(0x02, 0x01);  // files plane 3's stores
    }
    uint8_t* select(unsigned p, uint32_t offset = AT, uint32_t bytes = 4) {
        return vga_select_direct(card.vga.get(), uint8_t(1 << p), card.window() + offset, bytes);
    }
    uint8_t map_mask() { return card.out(0x3C4, 0x02), card.in(0x3C5); }
    card_t card;
};

// The planar copy's pattern: each plane selected in turn and the same four bytes stored
// through the pointer after each select.
TEST_F(DirectSelect, StoresGoIntoTheNamedPlane) {
    const uint8_t next = card.vga->planes[0][AT + 4];  // left by the text mode (chain-4 clears every 4th byte)
    for (unsigned p = 0; p < 4; ++p) {
        uint8_t* at = select(p);
        ASSERT_NE(at, nullptr) << "plane " << p;
        EXPECT_EQ(map_mask(), 1 << p);
        for (uint32_t i = 0; i < 4; ++i) at[i] = uint8_t(0xA0 + 0x10 * p + i);
    }
    vga_window_sync(card.vga.get());
    for (unsigned p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(card.vga->planes[p][AT + i], 0xA0 + 0x10 * p + i) << p << " " << i;
    EXPECT_EQ(card.vga->planes[0][AT + 4], next) << "nothing beyond the bytes stored";
}

// Stores made through the window before a run are filed into the plane of their time when
// the run begins, before the run's own stores.
TEST_F(DirectSelect, PlainStoresBeforeARunAreFiledIntoTheirPlane) {
    card.seq(0x02, 0x04);
    card.window()[AT] = 0x3C;
    card.window()[AT + 1] = 0x3D;
    select(2)[1] = 0x4D;
    card.seq(0x02, 0x01);
    EXPECT_EQ(card.vga->planes[2][AT], 0x3C);
    EXPECT_EQ(card.vga->planes[2][AT + 1], 0x4D);
    EXPECT_EQ(card.vga->planes[0][AT], before(0, 0));
}

// After a run, a plain select arms the window from the plane as the run left it, the plane
// selected last (3) included; plain stores then land exactly as without the run, a store of
// the byte the window showed when the run began (plane 0's) too.
TEST_F(DirectSelect, PlainStoresAfterARunAndAPlainSelectAreFiledExactly) {
    for (uint8_t plain : {uint8_t(0x08), uint8_t(0x02)}) {
        SCOPED_TRACE(int(plain));
        SetUp();
        for (unsigned p = 0; p < 4; ++p) select(p)[0] = uint8_t(0xE0 + p);
        card.seq(0x02, plain);
        const unsigned q = plain == 0x08 ? 3 : 1;
        EXPECT_EQ(card.window()[AT], 0xE0 + q) << "the window shows the plane with the run's stores";
        EXPECT_EQ(card.window()[AT + 1], before(q, 1));
        card.window()[AT] = before(0, 0);
        card.window()[AT + 1] = 0x5A;
        card.seq(0x02, 0x01);
        for (unsigned p = 0; p < 4; ++p) {
            EXPECT_EQ(card.vga->planes[p][AT], p == q ? before(0, 0) : 0xE0 + p) << p;
            EXPECT_EQ(card.vga->planes[p][AT + 1], p == q ? 0x5A : before(p, 1)) << p;
        }
    }
}

// Any register write that shapes the mapping ends a run the same way: here chain-4 on, and
// the window then shows the planes chained, with the run's stores in them.
TEST_F(DirectSelect, ARegisterWriteEndsTheRun) {
    constexpr uint32_t STORED = 0x460, KEPT = AT + 2;  // chain-4 shows offsets 4k at 4k..4k+3
    for (unsigned p = 0; p < 4; ++p) select(p, STORED, 1)[0] = uint8_t(0xC0 + p);
    card.seq(0x02, 0x0F);
    card.seq(0x04, 0x0E);
    for (unsigned p = 0; p < 4; ++p) {
        EXPECT_EQ(card.window()[STORED + p], 0xC0 + p) << p;
        EXPECT_EQ(card.window()[KEPT + p], before(p, 2)) << p;
    }
}

// During a run the window keeps what it showed when the run began; a store through it is
// filed into the plane selected last when the card files (a scan-out, here), and the run
// goes on.
TEST_F(DirectSelect, AStoreThroughTheWindowDuringARunGoesToThePlaneSelectedLast) {
    select(0)[0] = 0x99;
    select(2)[0] = 0x98;
    EXPECT_EQ(card.window()[AT], before(0, 0));
    card.window()[AT + 2] = 0x77;
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    EXPECT_EQ(card.vga->planes[0][AT], 0x99);
    EXPECT_EQ(card.vga->planes[2][AT], 0x98);
    EXPECT_EQ(card.vga->planes[2][AT + 2], 0x77);
    EXPECT_EQ(card.vga->planes[0][AT + 2], before(0, 2));
    ASSERT_NE(select(3), nullptr) << "the scan-out did not end the run";
    select(3)[3] = 0x66;
    card.seq(0x02, 0x08);
    EXPECT_EQ(card.window()[AT + 3], 0x66);
    EXPECT_EQ(card.vga->planes[2][AT + 2], 0x77);
    EXPECT_EQ(card.vga->planes[3][AT + 2], before(3, 2)) << "filed once, into the plane of its time";
}

// The scan-out during a run shows the stores made through the pointers.
TEST_F(DirectSelect, TheScanOutShowsTheRunsStores) {
    for (unsigned p = 0; p < 4; ++p) {
        uint8_t* at = select(p, 0, 80);
        for (uint32_t x = p; x < 320; x += 4) at[x / 4] = uint8_t(x);
    }
    vga_frame_t f;
    vga_scanout(card.vga.get(), &f);
    ASSERT_EQ(f.width, 320u);
    for (uint32_t x = 0; x < 320; ++x) {
        EXPECT_EQ(f.pixels[x], dac_colour(*card.vga, uint8_t(x))) << x;
        EXPECT_EQ(f.pixels[320 + x], dac_colour(*card.vga, uint8_t(x))) << "doubled line " << x;
    }
}

// Whenever the stores could not land in one plane, or not all inside the decoded window,
// the select is not direct and changes nothing: the caller writes the ports instead.
TEST_F(DirectSelect, SelectsThatCannotBeDirectChangeNothing) {
    uint8_t outside[16];
    struct case_t {
        const char* name;
        void (*setup)(card_t&);
        uint8_t mask;
        int64_t offset;  // from the window's start; INT64_MIN: a buffer of the program's
        uint32_t bytes;
    } cases[] = {
        {"two planes", nullptr, 0x03, AT, 4},
        {"no plane", nullptr, 0x00, AT, 4},
        {"outside the window", nullptr, 0x01, INT64_MIN, 4},
        {"runs past the 64 KiB map", nullptr, 0x01, 0xFFF0, 17},
        {"chain-4", [](card_t& c) { c.seq(0x04, 0x0E); }, 0x01, AT, 4},
        {"write mode 1", [](card_t& c) { c.gc(0x05, 0x41); }, 0x01, AT, 4},
        {"bit mask", [](card_t& c) { c.gc(0x08, 0x0F); }, 0x01, AT, 4},
        {"the 128 KiB map", [](card_t& c) { c.gc(0x06, 0x01); }, 0x01, AT, 4},
        {"the 32 KiB map at 0xB0000, below it", [](card_t& c) { c.gc(0x06, 0x09); }, 0x01, AT, 4},
        {"held by the BIOS", [](card_t& c) { vga_window_hold(c.vga.get(), true); }, 0x01, AT, 4},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        card.seq(0x02, 0x04);
        if (c.setup) c.setup(card);
        std::vector<uint8_t> window(card.window(), card.window() + VGA_WINDOW_SIZE);
        uint8_t* address = c.offset == INT64_MIN ? outside : card.window() + c.offset;
        EXPECT_EQ(vga_select_direct(card.vga.get(), c.mask, address, c.bytes), nullptr);
        EXPECT_EQ(card.vga->seq[2], 0x04);
        EXPECT_EQ(std::memcmp(window.data(), card.window(), VGA_WINDOW_SIZE), 0);
        while (card.vga->held) vga_window_hold(card.vga.get(), false);
    }
    // The last byte of the map is still inside it.
    SetUp();
    EXPECT_EQ(select(1, 0xFFFC, 4), card.vga->planes[1] + 0xFFFC);
}

// ---- through the platform --------------------------------------------------------------

class PlatformSelect : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        int10(0x0013);
        outpw(0x3C4, 0x0604);
        outpw(0x3D4, 0x0014);
        outpw(0x3D4, 0xE317);
        window = at(0xA0000, 0x10000);
    }
    uint8_t* window = nullptr;
};

// vga_select_plane writes what outpw writes, and hands out the plane's own memory for the
// window, an outside buffer unchanged; both select the plane.
TEST_F(PlatformSelect, RecordedAsOutpwAndStoresLandInThePlane) {
    bus_record(machine_bus(), true);
    for (unsigned p = 0; p < 4; ++p) outpw(0x3C4, uint16_t(0x02 | (1u << p) << 8));
    const std::vector<bus_access_t> by_outpw = bus_take_record(machine_bus());
    uint8_t buffer[8], kept[4][8];
    for (unsigned p = 0; p < 4; ++p) std::memcpy(kept[p], vga().planes[p] + 640, 8);
    for (unsigned p = 0; p < 4; ++p) {
        uint8_t* at = vga_select_plane(p, p % 2 ? buffer : window + 640, 8);
        if (p % 2) {
            EXPECT_EQ(at, buffer);
        } else {
            ASSERT_EQ(at, vga().planes[p] + 640);
            std::memset(at, int(0x30 + p), 8);
        }
        EXPECT_EQ(vga().seq[2], 1u << p);
    }
    EXPECT_EQ(bus_take_record(machine_bus()), by_outpw);
    bus_record(machine_bus(), false);
    outpw(0x3C4, 0x0102);
    const vga_frame_t& f = display_snapshot(&display());
    for (uint32_t x = 0; x < 32; ++x) {
        const uint8_t index = x % 2 ? kept[x % 4][x / 4] : uint8_t(0x30 + x % 4);
        EXPECT_EQ(f.pixels[640 / 80 * 2 * 320 + x], dac_colour(vga(), index)) << x;
    }
}

}  // namespace
