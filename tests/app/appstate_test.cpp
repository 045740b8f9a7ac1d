// The final clean-up on the recording bus: what the first call does to the timer, the
// chip and the decoder; that a second call does nothing at all; and that without a base
// port in effect the chip (and the DMA controller at ports 0-0xF) is left alone.
#include <algorithm>

#include "app/appstate.h"
#include "machine/bus.h"
#include "machine/machine_fixture.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "music/irq0.h"
#include "platform/platform.h"

namespace {

class CloseAllTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        appstate_reset();
        bios_vector = int_get_vector(0x08);
        esfm_volume_mixer = 9;
    }
    void TearDown() override {
        irq0_freeTimer();
        esfm_set_baseport(0);
        MachineTest::TearDown();
    }
    std::vector<bus_access_t> close_recorded() {
        bus_take_record(machine_bus());
        bus_record(machine_bus(), true);
        close_all();
        bus_record(machine_bus(), false);
        return bus_take_record(machine_bus());
    }
    static size_t writes_to(const std::vector<bus_access_t>& rec, uint16_t port) {
        return size_t(std::count_if(rec.begin(), rec.end(), [port](const bus_access_t& a) {
            return a.dir == BUS_WRITE && a.port == port;
        }));
    }
    isr_t bios_vector = nullptr;
};

TEST_F(CloseAllTest, FirstCallStopsEverythingTheSecondNothing) {
    esfm_set_baseport(0x220);
    irq0_initTimer();
    ASSERT_NE(int_get_vector(0x08), bios_vector);
    esfm_enable();

    std::vector<bus_access_t> first = close_recorded();
    EXPECT_EQ(int_get_vector(0x08), bios_vector);
    EXPECT_EQ(writes_to(first, 0x221), 2047u);  // every register 0x000-0x7FE cleared
    // Then native mode off and the mixer's FM volume given back.
    auto leave = std::find(first.begin(), first.end(), bus_w8(0x220, 0));
    ASSERT_NE(leave, first.end());
    EXPECT_NE(std::find(leave, first.end(), bus_w8(0x225, 0x99)), first.end());
    EXPECT_EQ(esfm_volume, 9u);

    EXPECT_TRUE(close_recorded().empty());
    EXPECT_EQ(int_get_vector(0x08), bios_vector);
}

TEST_F(CloseAllTest, WithoutABasePortTheChipIsLeftAlone) {
    irq0_initTimer();
    std::vector<bus_access_t> rec = close_recorded();
    EXPECT_EQ(int_get_vector(0x08), bios_vector);
    for (const bus_access_t& a : rec) EXPECT_GT(a.port, 0x0F) << "port " << a.port;
    EXPECT_EQ(writes_to(rec, 0x221), 0u);
}

TEST_F(CloseAllTest, ResetArmsItAgain) {
    esfm_set_baseport(0x220);
    close_all();
    EXPECT_TRUE(close_recorded().empty());
    appstate_reset();
    EXPECT_EQ(gfx_mode, -1);
    EXPECT_EQ(writes_to(close_recorded(), 0x221), 2047u);
}

}  // namespace
