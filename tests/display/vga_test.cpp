// The VGA on the port level, built alone: register storage and the CRTC's write
// protection, the DAC, stores through the window under every map mask and in chain-4, the
// graphics controller's write modes, and the timing the registers program.
#include "display_util.h"

namespace {

// ---- registers ------------------------------------------------------------------------

// With bit 7 of CRTC 0x11 set, registers 0-6 keep their value and 0x07 takes only its
// line compare bit; the rest stay writable.
TEST(VgaRegisters, CrtcWriteProtection) {
    card_t card;
    card.crtc(0x11, 0x80);
    struct { uint8_t index, value, expect_delta_mask; } cases[] = {
        {0x00, 0x5A, 0x00}, {0x03, 0x5A, 0x00}, {0x06, 0x5A, 0x00},
        {0x07, 0xFF, 0x10}, {0x08, 0x5A, 0xFF}, {0x12, 0x5A, 0xFF}, {0x18, 0x5A, 0xFF},
    };
    for (const auto& c : cases) {
        uint8_t before = card.crtc_read(c.index);
        card.crtc(c.index, c.value);
        uint8_t expect = uint8_t((before & ~c.expect_delta_mask) | (c.value & c.expect_delta_mask));
        EXPECT_EQ(card.crtc_read(c.index), expect) << "CRTC " << int(c.index);
    }
    card.crtc(0x11, 0x0E);  // unlocked: 0-7 take writes again
    card.crtc(0x00, 0x5A);
    card.crtc(0x07, 0xA5);
    EXPECT_EQ(card.crtc_read(0x00), 0x5A);
    EXPECT_EQ(card.crtc_read(0x07), 0xA5);
}

TEST(VgaRegisters, EveryCrtcRegisterIsStoredAndTheRestReadsAllOnes) {
    card_t card;
    card.crtc(0x11, 0x00);
    for (uint8_t i = 0; i <= 0x18; ++i) card.crtc(i, uint8_t(0x40 + i));
    for (uint8_t i = 0; i <= 0x18; ++i) EXPECT_EQ(card.crtc_read(i), 0x40 + i) << int(i);
    EXPECT_EQ(card.crtc_read(0x19), 0xFF);
}

// Miscellaneous Output bit 0 moves the CRTC and Input Status 1 between 0x3Dx and 0x3Bx.
TEST(VgaRegisters, IoAddressSelect) {
    card_t card;
    card.crtc(0x13, 0x28);
    card.out(0x3C2, card.in(0x3CC) & ~0x01);
    EXPECT_EQ(card.in(0x3D5), 0xFF);
    EXPECT_EQ(card.in(0x3DA), 0xFF);
    card.out(0x3B4, 0x13);
    EXPECT_EQ(card.in(0x3B5), 0x28);
    card.out(0x3C2, card.in(0x3CC) | 0x01);
    card.out(0x3D4, 0x13);
    EXPECT_EQ(card.in(0x3D5), 0x28);
}

// Address then data on 0x3C0; reading Input Status 1 puts the flip-flop back to address.
TEST(VgaRegisters, AttributeControllerFlipFlop) {
    card_t card;
    card.in(0x3DA);
    card.out(0x3C0, 0x05);
    card.out(0x3C0, 0x2A);
    card.out(0x3C0, 0x06);  // an address again
    card.in(0x3DA);
    card.out(0x3C0, 0x25);  // palette back to the display, index 5
    EXPECT_EQ(card.in(0x3C1), 0x2A);
    EXPECT_EQ(card.in(0x3C0), 0x25);
}

TEST(VgaRegisters, DacAutoIncrementAndWidths) {
    card_t card;
    card.out(0x3C8, 10);
    for (uint8_t b : {1, 2, 3, 4, 5, 0xFF}) card.out(0x3C9, b);  // entries 10 and 11
    EXPECT_EQ(card.in(0x3C8), 12);
    EXPECT_EQ(card.in(0x3C7), 0x00);
    card.out(0x3C7, 10);
    EXPECT_EQ(card.in(0x3C7), 0x03);
    uint8_t read[6];
    for (uint8_t& b : read) b = card.in(0x3C9);
    const uint8_t six_bit[6] = {1, 2, 3, 4, 5, 0x3F};
    EXPECT_EQ(0, std::memcmp(read, six_bit, 6));

    card.vga->dac_bits = 8;  // as 4F08h switches it
    card.out(0x3C8, 20);
    for (uint8_t b : {0xFF, 0x80, 0x41}) card.out(0x3C9, b);
    card.out(0x3C7, 20);
    EXPECT_EQ(card.in(0x3C9), 0xFF);
    EXPECT_EQ(card.in(0x3C9), 0x80);
    EXPECT_EQ(card.in(0x3C9), 0x41);
    // An entry changes only with its third byte.
    const uint8_t before = card.vga->dac[30][0];
    card.out(0x3C8, 30);
    card.out(0x3C9, 0x11);
    card.out(0x3C9, 0x22);
    EXPECT_EQ(card.vga->dac[30][0], before);
    card.out(0x3C9, 0x33);
    EXPECT_EQ(card.vga->dac[30][0], 0x11);
}

// ---- memory through the window ----------------------------------------------------------

constexpr uint32_t AT = 0x123;

// Puts byte (plane + 1) * 0x11 at offset AT of every plane, one plane at a time.
void distinct_planes(card_t& card) {
    for (uint8_t p = 0; p < 4; ++p) {
        card.seq(0x02, uint8_t(1 << p));
        card.window()[AT] = uint8_t((p + 1) * 0x11);
    }
    vga_window_sync(card.vga.get());
}

// A byte stored under each of the 16 map masks lands in exactly the planes the mask names.
TEST(VgaMemory, UnchainedStoreLandsInThePlanesTheMaskNames) {
    for (uint8_t mask = 0; mask < 16; ++mask) {
        card_t card;
        card.unchained();
        distinct_planes(card);
        card.seq(0x02, mask);
        card.window()[AT] = 0xC3;
        card.seq(0x02, mask == 1 ? 0x02 : 0x01);  // the next select files the store
        for (uint8_t p = 0; p < 4; ++p) {
            uint8_t expect = (mask >> p) & 1 ? 0xC3 : uint8_t((p + 1) * 0x11);
            EXPECT_EQ(card.vga->planes[p][AT], expect) << "mask " << int(mask) << " plane " << int(p);
        }
    }
}

// The planar copy's pattern: four selects, the same 4 bytes stored after each.
TEST(VgaMemory, PlaneByPlaneStoresOfTheSameAddresses) {
    card_t card;
    card.unchained();
    for (uint8_t p = 0; p < 4; ++p) {
        card.out(0x3C4, 0x02);
        card.out(0x3C5, uint8_t(1 << p));
        uint32_t word = 0x01010101u * (p + 1) + 0x00102030u;
        std::memcpy(card.window() + 80, &word, 4);
    }
    vga_window_sync(card.vga.get());
    for (uint8_t p = 0; p < 4; ++p)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(card.vga->planes[p][80 + i], uint8_t((p + 1) + (0x30 - 0x10 * i))) << int(p) << " " << i;
}

// Chain-4: address A is plane A & 3 at offset A & ~3, and reads back the same way.
TEST(VgaMemory, Chain4StoresAndReads) {
    card_t card;
    videobios_set_mode(&card.bios, 0x13, true);
    for (uint32_t a = 0; a < 8; ++a) card.window()[0x400 + a] = uint8_t(0xA0 + a);
    vga_window_sync(card.vga.get());
    for (uint32_t a = 0; a < 8; ++a) {
        uint32_t off = (0x400 + a) & ~3u;
        EXPECT_EQ(card.vga->planes[a & 3][off], 0xA0 + a) << a;
        EXPECT_EQ(card.vga->planes[a & 3][off + 1], 0) << "a chain-4 store touches one byte";
    }
    // Unchained, plane 0 shows every fourth pixel; chained again, the bytes read as stored.
    card.seq(0x02, 0x01);
    card.seq(0x04, 0x06);
    EXPECT_EQ(card.window()[0x400], 0xA0);
    EXPECT_EQ(card.window()[0x404], 0xA4);
    EXPECT_EQ(card.window()[0x401], 0x00);
    card.seq(0x04, 0x0E);
    card.seq(0x02, 0x0F);
    for (uint32_t a = 0; a < 8; ++a) EXPECT_EQ(card.window()[0x400 + a], 0xA0 + a);
}

// In chain-4 the map mask still gates the plane an address selects.
TEST(VgaMemory, Chain4StoresToMaskedPlanesAreLost) {
    card_t card;
    videobios_set_mode(&card.bios, 0x13, true);
    card.seq(0x02, 0x05);
    for (uint32_t a = 0; a < 4; ++a) card.window()[a] = 0x77;
    card.seq(0x02, 0x0F);
    EXPECT_EQ(card.vga->planes[0][0], 0x77);
    EXPECT_EQ(card.vga->planes[1][0], 0x00);
    EXPECT_EQ(card.vga->planes[2][0], 0x77);
    EXPECT_EQ(card.vga->planes[3][0], 0x00);
    EXPECT_EQ(card.window()[1], 0x00) << "the lost store does not read back";
}

// Several planes at once: a fill reaches all of them, wherever they held different bytes.
TEST(VgaMemory, MultiPlaneMaskBroadcasts) {
    card_t card;
    card.unchained();
    distinct_planes(card);
    card.seq(0x02, 0x0F);
    EXPECT_EQ(card.window()[AT], 0xFF) << "planes disagree: a value none of them holds";
    EXPECT_EQ(card.window()[AT + 1], 0x00) << "planes agree: their value";
    std::memset(card.window(), 0, 0x10000);
    card.seq(0x02, 0x01);
    for (uint8_t p = 0; p < 4; ++p) EXPECT_EQ(card.vga->planes[p][AT], 0) << int(p);
    // A partial store under a mask of two planes leaves every other byte alone.
    distinct_planes(card);
    card.seq(0x02, 0x06);
    card.window()[AT] = 0x11;  // plane 0's value, new to planes 1 and 2
    card.seq(0x02, 0x01);
    const uint8_t expect[4] = {0x11, 0x11, 0x11, 0x44};
    for (uint8_t p = 0; p < 4; ++p) EXPECT_EQ(card.vga->planes[p][AT], expect[p]) << int(p);
    EXPECT_EQ(card.vga->planes[1][AT + 1], 0x00);
}

// The graphics controller's write modes, as CPU writes through the device.
TEST(VgaMemory, GraphicsControllerWriteModes) {
    struct case_t {
        const char* name;
        uint8_t mode, set_reset, enable, function_rotate, bitmask, value;
        uint8_t expect[4];  // planes start as 0x0F, 0x33, 0x55, 0xFF (the latches)
    } cases[] = {
        {"mode 0 plain", 0, 0x0, 0x0, 0x00, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
        {"mode 0 set/reset", 0, 0x5, 0xF, 0x00, 0xFF, 0x12, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 0 rotate 4", 0, 0x0, 0x0, 0x04, 0xFF, 0x12, {0x21, 0x21, 0x21, 0x21}},
        {"mode 0 xor, bit mask", 0, 0x0, 0x0, 0x18, 0xF0, 0xFF, {0xFF, 0xC3, 0xA5, 0x0F}},
        {"mode 1 latches", 1, 0x0, 0x0, 0x00, 0x00, 0x00, {0x0F, 0x33, 0x55, 0xFF}},
        {"mode 2 colour", 2, 0x0, 0x0, 0x00, 0x3C, 0x06, {0x03, 0x3F, 0x7D, 0xC3}},
        {"mode 3 set/reset under the rotated mask", 3, 0xA, 0x0, 0x00, 0xFF, 0x0F, {0x00, 0x3F, 0x50, 0xFF}},
    };
    for (const case_t& c : cases) {
        card_t card;
        card.unchained();
        const uint8_t start[4] = {0x0F, 0x33, 0x55, 0xFF};
        for (uint8_t p = 0; p < 4; ++p) card.vga->planes[p][40] = start[p];
        card.seq(0x02, 0x0F);
        card.gc(0x00, c.set_reset);
        card.gc(0x01, c.enable);
        card.gc(0x03, c.function_rotate);
        card.gc(0x08, c.bitmask);
        card.gc(0x05, c.mode);
        vga_mem_read(card.vga.get(), 40);  // loads the latches
        vga_mem_write(card.vga.get(), 48, c.value);
        for (uint8_t p = 0; p < 4; ++p) EXPECT_EQ(card.vga->planes[p][48], c.expect[p]) << c.name << " plane " << int(p);
    }
}

// Set/reset applies to plain stores through the window too.
TEST(VgaMemory, WindowStoreUnderSetReset) {
    card_t card;
    card.unchained();
    card.seq(0x02, 0x0F);
    card.gc(0x00, 0x09);
    card.gc(0x01, 0x0F);
    card.window()[7] = 0x42;
    card.gc(0x01, 0x00);
    const uint8_t expect[4] = {0xFF, 0x00, 0x00, 0xFF};
    for (uint8_t p = 0; p < 4; ++p) EXPECT_EQ(card.vga->planes[p][7], expect[p]) << int(p);
}

// ---- timing -----------------------------------------------------------------------------

// Refresh = dot clock / (horizontal total x vertical total), from the values each register
// set programs: mode 13h 25.175 MHz, 100 characters of 8 dots, 449 lines; text mode
// 28.322 MHz, 100 of 9 dots, 449 lines; the 60 Hz sets 525 lines.
TEST(VgaTiming, RefreshFromTheRegisters) {
    struct case_t {
        const char* name;
        uint8_t mode;
        std::vector<std::pair<uint8_t, uint8_t>> crtc;
        double clock, dots, lines;
        uint32_t displayed;
    } cases[] = {
        {"mode 13h", 0x13, {}, 25175000, 800, 449, 400},
        {"text mode 3", 0x03, {}, 28322000, 900, 449, 400},
        {"60 Hz, 400 lines", 0x13, {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xC3}, {0x11, 0x8C}, {0x12, 0x8F}, {0x15, 0xB8}, {0x16, 0xE2}},
         25175000, 800, 525, 400},
        {"480 lines", 0x13, {{0x06, 0x0B}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C}, {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x04}},
         25175000, 800, 525, 480},
    };
    for (const case_t& c : cases) {
        card_t card;
        videobios_set_mode(&card.bios, c.mode, true);
        card.crtc(0x11, card.crtc_read(0x11) & 0x7F);
        for (auto [i, v] : c.crtc) card.crtc(i, v);
        double hz = c.clock / (c.dots * c.lines);
        EXPECT_NEAR(vga_refresh_mhz(card.vga.get()), hz * 1000, 1.0) << c.name;
        EXPECT_EQ(card.vga->timing.display_lines, c.displayed) << c.name;
    }
}

// Bit 3 during the vertical retrace (lines 412-413 of mode 13h), bit 0 outside the
// displayed area, also between lines.
TEST(VgaTiming, StatusBitsAlongTheFrame) {
    card_t card;
    videobios_set_mode(&card.bios, 0x13, true);
    const vga_t* v = card.vga.get();
    auto tick_at = [&](double line, double dot) {
        return v->anchor_tick + uint64_t((line * 800 + dot - double(v->anchor_dot)) * MACHINE_HZ / 25175000.0 + 0.5);
    };
    ASSERT_EQ(v->anchor_dot, 0u);
    struct { double line, dot; uint8_t status; } cases[] = {
        {10, 100, 0x00}, {10, 650, 0x01}, {399, 639, 0x00}, {400, 10, 0x01},
        {411, 700, 0x01}, {412, 10, 0x09}, {413, 790, 0x09}, {414, 10, 0x01}, {448, 799, 0x01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vga_status(v, tick_at(c.line, c.dot)), c.status) << c.line << "/" << c.dot;
    // Edges: the next retrace, and the next change of the blanking bit.
    uint64_t from = tick_at(100, 10);
    uint64_t retrace = vga_next_retrace(v, from);
    EXPECT_NEAR(double(retrace), double(tick_at(412, 0)), 1.0);
    EXPECT_NEAR(double(vga_next_status_change(v, from, 0x01)), double(tick_at(100, 640)), 1.0);
    EXPECT_NEAR(double(vga_next_status_change(v, tick_at(412, 5), 0x08)), double(tick_at(414, 0)), 1.0);
}

// A retrace start register beyond the total: no retrace ever.
TEST(VgaTiming, NoRetraceBeyondTheTotal) {
    card_t card;
    videobios_set_mode(&card.bios, 0x13, true);
    card.crtc(0x11, 0x0E);
    card.crtc(0x07, card.crtc_read(0x07) | 0x84);
    EXPECT_GE(card.vga->timing.retrace_start, card.vga->timing.frame_lines);
    EXPECT_EQ(vga_next_retrace(card.vga.get(), 0), UINT64_MAX);
    for (uint64_t t = 0; t < 300000; t += 997) EXPECT_FALSE(vga_status(card.vga.get(), t) & 0x08);
}

}  // namespace
