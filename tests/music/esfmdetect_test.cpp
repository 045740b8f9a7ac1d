// ESFM detection, volume and teardown on the recording bus: where the driver looks (BLASTER,
// the PCI bus, the fixed port), what it writes there, and what it leaves in the mixer.
#include <cstdlib>

#include "../machine/machine_fixture.h"
#include "music/esfmdetect.h"
#include "music/esfmout.h"
#include "platform/platform.h"

namespace {

class DetectTest : public MachineTest {
protected:
    void TearDown() override {
        unsetenv("BLASTER");
        MachineTest::TearDown();
    }
    void boot_card(int base, bool fm_only = false, bool solo1 = false) {
        machine_options_t o;
        o.card_base = base;
        o.card_fm_only = fm_only;
        o.solo1 = solo1;
        boot(o);
        esfm_set_baseport(0);
        esfm_volume = 15;
        esfm_volume_mixer = 0;
    }
    uint32_t detect_recorded() {
        bus_take_record(machine_bus());
        bus_record(machine_bus(), true);
        uint32_t base = esfm_detect();
        bus_record(machine_bus(), false);
        record = bus_take_record(machine_bus());
        return base;
    }
    bool touched(uint16_t lo, uint16_t hi) const {
        for (const bus_access_t& a : record)
            if (a.port >= lo && a.port <= hi) return true;
        return false;
    }
    bool wrote(uint16_t port) const {
        for (const bus_access_t& a : record)
            if (a.dir == BUS_WRITE && a.port == port) return true;
        return false;
    }
    std::vector<bus_access_t> record;
};

void set_mixer(uint16_t base, uint8_t reg, uint8_t value) {
    outp(uint16_t(base + 4), reg);
    outp(uint16_t(base + 5), value);
}

}  // namespace

TEST_F(DetectTest, BlasterTokensGiveTheBase) {
    struct {
        const char* blaster;
        int card;
        uint32_t found;
    } cases[] = {
        {"A220 I5 D1 T4", 0x220, 0x220},
        {"a240", 0x240, 0x240},
        {"A260 I7 A240 D1", 0x240, 0x240},  // the last A token wins
        {"A2E0", 0x220, 0x388},             // nothing at 0x2E0; the card's FM ports answer
        {"A100", 0x100, 0x100},             // the lowest base whose ports miss the motherboard's
        {"AFFF0", 0xFFF0, 0xFFF0},          // the highest whose 16 ports do not wrap around
        {"A220 A70", 0x220, 0x220},         // an A token at the motherboard's ports counts as none
    };
    for (auto c : cases) {
        boot_card(c.card);
        setenv("BLASTER", c.blaster, 1);
        EXPECT_EQ(detect_recorded(), c.found) << c.blaster;
        EXPECT_FALSE(touched(0xCF8, 0xCFF)) << c.blaster;  // no PCI search with BLASTER
        EXPECT_EQ(_esfm_base, c.found) << c.blaster;
    }
}

// Without a usable A token the probe goes straight to the fixed port: nothing reaches the
// motherboard's ports 0x000-0x0FF (DMA, interrupt controllers, timer, CMOS clock) but
// the delay port's reads.
TEST_F(DetectTest, BlasterWithoutAUsableAddressGoesToTheFixedPort) {
    const char* values[] = {"I5 D1 T4", "", "A0 I5", "A-4", "AFFFC", "AFFF1", "A1C", "A20", "A70 I5", "AF8",
                            "A10000"};
    for (const char* v : values) {
        boot_card(0x388, true);
        setenv("BLASTER", v, 1);
        EXPECT_EQ(detect_recorded(), 0x388u) << v;
        for (const bus_access_t& a : record)
            ASSERT_TRUE(a.port >= 0x100 || (a.port == 0xE1 && a.dir == BUS_READ)) << v << " port " << a.port;
        EXPECT_TRUE(wrote(0x38A)) << v;
    }
}

TEST_F(DetectTest, WithoutBlasterOrSoloProbes0x220Then0x388) {
    boot_card(0x388, true);
    EXPECT_EQ(detect_recorded(), 0x388u);
    EXPECT_TRUE(touched(0xCF8, 0xCFF));  // the PCI search ran
    EXPECT_TRUE(wrote(0x222) && wrote(0x223) && wrote(0x227));
    EXPECT_FALSE(wrote(0x38C) || wrote(0x38D));  // no mixer at the fixed port
    EXPECT_EQ(esfm_volume, 15u);
    boot_card(0);
    EXPECT_EQ(detect_recorded(), 0u);
}

TEST_F(DetectTest, SoloBarGivesTheBase) {
    boot_card(0x220, false, true);  // the Solo-1's BAR at 0x14 reads 0xE401
    EXPECT_EQ(detect_recorded(), 0xE400u);
    EXPECT_FALSE(wrote(0x222));  // the PCI card is not looked for at an ISA address
}

TEST_F(DetectTest, ProbeSequenceAndDelays) {
    boot_card(0x220);
    bus_record(machine_bus(), true);
    EXPECT_TRUE(esfm_try_detect(0x220));
    bus_record(machine_bus(), false);
    std::vector<bus_access_t> got = bus_take_record(machine_bus());
    // Compress runs of delay reads into counts.
    std::vector<std::pair<bus_access_t, int>> runs;
    for (const bus_access_t& a : got) {
        if (!runs.empty() && runs.back().first == a) runs.back().second++;
        else runs.push_back({a, 1});
    }
    const bus_access_t delay = bus_r8(0xE1, 0xFF);
    std::vector<std::pair<bus_access_t, int>> expect = {
        {bus_w8(0x222, 5), 1},    {delay, 128}, {bus_w8(0x223, 1), 1},    {delay, 1024},
        {bus_w8(0x222, 5), 1},    {delay, 128}, {bus_w8(0x223, 0x80), 1}, {delay, 1024},
        {bus_w8(0x222, 5), 1},    {delay, 128}, {bus_w8(0x223, 5), 1},    {delay, 1024},
        {bus_r8(0x221, 0x80), 1}, {bus_w8(0x220, 0), 1}};
    EXPECT_EQ(runs, expect);
    EXPECT_FALSE(esfm_try_detect(0x300));
}

TEST_F(DetectTest, MixerVolumeSavedRaisedAndRestored) {
    boot_card(0x220);
    set_mixer(0x220, 0x36, 0x99);
    EXPECT_EQ(detect_recorded(), 0x220u);
    EXPECT_EQ(esfm_volume_mixer, 9u);
    EXPECT_EQ(esfm_volume, 15u);
    outp(0x224, 0x36);
    EXPECT_EQ(inp(0x225), 0xFF);
    esfm_set_volume(4);
    EXPECT_EQ(esfm_get_volume(), 4u);
    bus_record(machine_bus(), true);
    esfm_disable();
    bus_record(machine_bus(), false);
    std::vector<bus_access_t> expect = {bus_w8(0x220, 0), bus_r8(0xE1, 0xFF), bus_r8(0xE1, 0xFF),
                                        bus_w8(0x224, 0x36), bus_r8(0xE1, 0xFF), bus_w8(0x225, 0x99),
                                        bus_r8(0xE1, 0xFF)};
    EXPECT_EQ(bus_take_record(machine_bus()), expect);
    EXPECT_EQ(esfm_volume, 9u);
    // The mixer preparation of the detection: 0x48, 0x7F, 0x6B cleared, 0x42 to base + 7.
    for (uint8_t reg : {0x48, 0x7F, 0x6B}) {
        outp(0x224, reg);
        EXPECT_EQ(inp(0x225), 0) << int(reg);
    }
}

TEST_F(DetectTest, FixedPortVolumeTouchesNoPort) {
    boot_card(0x388, true);
    ASSERT_EQ(detect_recorded(), 0x388u);
    bus_record(machine_bus(), true);
    esfm_set_volume(7);
    uint32_t v = esfm_get_volume();
    bus_record(machine_bus(), false);
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(bus_take_record(machine_bus()).empty());
}

TEST_F(DetectTest, ResetWritesEveryRegisterBut7FFInOrder) {
    boot_card(0x220);
    esfm_set_baseport(0x220);
    _mainprops.fast = true;
    bus_record(machine_bus(), true);
    esfm_reset();
    bus_record(machine_bus(), false);
    std::vector<bus_access_t> got = bus_take_record(machine_bus());
    ASSERT_EQ(got.size(), 2047u * 4);
    for (uint32_t r = 0; r < 0x7FF; r++) {
        EXPECT_EQ(got[4 * r], bus_w8(0x222, r & 0xFF));
        EXPECT_EQ(got[4 * r + 1], bus_w8(0x223, r >> 8));
        EXPECT_EQ(got[4 * r + 2], bus_w8(0x221, 0));
        EXPECT_EQ(got[4 * r + 3].port, 0x3DA);
    }
}
