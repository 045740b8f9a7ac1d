// ESFM register output as exact port sequences on the recording bus. Port 0x3DA is
// answered by a stand-in here, so the retrace bit each write samples is chosen by the test.
#include <gtest/gtest.h>

#include <vector>

#include "app/mainprops.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "pixmora/framebuf.h"

namespace {

typedef std::vector<bus_access_t> seq_t;

uint8_t g_status = 0;  // what the stand-in input status register reads

class EsfmOut : public testing::Test {
protected:
    void SetUp() override {
        machine_init(machine_options_t{});
        mainprops_reset();
        port_handler_t status;
        status.read = [](void*, uint16_t, int) -> uint32_t { return g_status; };
        bus_map(machine_bus(), 0x3DA, 0x3DA, status);
        g_status = 0;
        _pxm_force_vblank = 0;
        esfm_set_baseport(0x220);
        bus_record(machine_bus(), true);
    }
    void TearDown() override { machine_shutdown(); }
};

const bus_access_t DELAY = bus_r8(0xE1, 0xFF);

TEST_F(EsfmOut, WriteWithDelays) {
    esfm_out(0x1A5, 0x3C);
    EXPECT_EQ(bus_take_record(machine_bus()), (seq_t{bus_w8(0x222, 0xA5), DELAY, DELAY, bus_w8(0x223, 0x01), DELAY, DELAY,
                                        bus_w8(0x221, 0x3C), bus_r8(0x3DA, 0x00)}));
}

TEST_F(EsfmOut, FastWriteHasNoDelays) {
    _mainprops.fast = true;
    esfm_out(0x253, 0x01);
    const seq_t fast = {bus_w8(0x222, 0x53), bus_w8(0x223, 0x02), bus_w8(0x221, 0x01), bus_r8(0x3DA, 0x00)};
    EXPECT_EQ(bus_take_record(machine_bus()), fast);
    // The switch is read at every write.
    _mainprops.fast = false;
    esfm_out(0x253, 0x01);
    EXPECT_EQ(bus_take_record(machine_bus()).size(), 8u);
    // The fast entry skips the delays whatever the switch says.
    esfm_out_fast(0x253, 0x01);
    EXPECT_EQ(bus_take_record(machine_bus()), fast);
}

TEST_F(EsfmOut, BasePortMovesEveryWrite) {
    _mainprops.fast = true;
    esfm_set_baseport(0x388);
    EXPECT_EQ(_esfm_base, 0x388u);
    esfm_out(0x7FF, 0xFF);
    EXPECT_EQ(bus_take_record(machine_bus()), (seq_t{bus_w8(0x38A, 0xFF), bus_w8(0x38B, 0x07), bus_w8(0x389, 0xFF),
                                        bus_r8(0x3DA, 0x00)}));
}

TEST_F(EsfmOut, RetraceBitIsKept) {
    _mainprops.fast = true;
    // Only bit 3 (vertical retrace) is taken; once set it stays for the library to clear.
    const struct {
        uint8_t status, force;
    } steps[] = {{0x01, 0x00}, {0xF7, 0x00}, {0x09, 0x08}, {0x00, 0x08}};
    for (const auto& s : steps) {
        g_status = s.status;
        esfm_out(0x000, 0x00);
        EXPECT_EQ(_pxm_force_vblank, s.force) << int(s.status);
    }
    _pxm_force_vblank = 0;
    g_status = 0x08;
    esfm_out_fast(0x000, 0x00);
    EXPECT_EQ(_pxm_force_vblank, 0x08);
}

TEST_F(EsfmOut, EnableSelectsNativeMode) {
    esfm_enable();
    EXPECT_EQ(bus_take_record(machine_bus()), (seq_t{bus_w8(0x222, 0x05), DELAY, DELAY, bus_w8(0x223, 0x81), DELAY, DELAY}));
}

TEST_F(EsfmOut, ResetClearsEveryRegisterButTheLast) {
    _mainprops.fast = true;
    esfm_reset();
    const seq_t rec = bus_take_record(machine_bus());
    ASSERT_EQ(rec.size(), 4u * 2047);
    for (uint32_t r = 0; r < 2047; r++) {
        const bus_access_t* a = &rec[4 * r];
        ASSERT_EQ(a[0], bus_w8(0x222, r & 0xFF)) << r;
        ASSERT_EQ(a[1], bus_w8(0x223, r >> 8)) << r;
        ASSERT_EQ(a[2], bus_w8(0x221, 0)) << r;
        ASSERT_EQ(a[3].port, 0x3DA) << r;
    }
}

}  // namespace
