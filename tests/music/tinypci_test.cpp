// The PCI scan over the virtual configuration space: filters, scan order, bridges
// (including one that leads back to a bus being scanned) and the byte/word accessors.
#include "../machine/machine_fixture.h"
#include "board/board.h"
#include "music/tinypci.h"

using namespace tinypci;

namespace {

class PciTest : public MachineTest {
protected:
    pciDeviceList list[8] = {};
};

constexpr uint16_t ESS = 0x125D, SOLO1 = 0x1969;

// The last argument is the header type byte, and 0x01 is the PCI-to-PCI bridge layout. The bus
// numbers have to be set afterwards, because the scan learns from them which bus to enter.
void add_bridge(uint8_t bus, uint8_t device, uint8_t secondary) {
    pci_function_t* fn = pci_add_function(&machine_board()->pci, bus, device, 0, 0x1011, 0x0026, 0x06, 0x04, 0x00, 0x01);
    pci_set_bridge_buses(fn, bus, secondary);
}

pci_function_t* add_solo(uint8_t bus, uint8_t device, uint32_t bar) {
    pci_function_t* fn = pci_add_function(&machine_board()->pci, bus, device, 0, ESS, SOLO1, 0x04, 0x01, 0x00, 0x00);
    pci_set_io_bar(fn, 0x14, bar, 16);
    return fn;
}

}  // namespace

TEST_F(PciTest, NoPciBusFindsNothing) {
    machine_options_t o;
    o.pci = false;
    boot(o);
    EXPECT_EQ(enumerateAll(list, 8), 0u);
    EXPECT_EQ(enumerateByDeviceId(list, 1, ESS, SOLO1), 0u);
}

TEST_F(PciTest, NullListOrZeroMaxFindsNothing) {
    EXPECT_EQ(enumerateAll(nullptr, 8), 0u);
    EXPECT_EQ(enumerateAll(list, 0), 0u);
}

TEST_F(PciTest, SoloFoundWithItsAddressAndBar) {
    machine_options_t o;
    o.solo1 = true;
    boot(o);
    ASSERT_EQ(enumerateByDeviceId(list, 1, ESS, SOLO1), 1u);
    EXPECT_EQ(list[0].vendor, ESS);
    EXPECT_EQ(list[0].device, SOLO1);
    EXPECT_EQ(list[0].address.bus, 0);
    EXPECT_EQ(list[0].address.device, 0x0A);
    EXPECT_EQ(list[0].classcode.classcode, 0x04);
    EXPECT_EQ(list[0].irq_line, 5);
    // Bit 0 of an I/O BAR reads as 1, so the base 0xE400 comes back as 0xE401 and callers have to
    // mask the low bits before using it as a port.
    EXPECT_EQ(configReadDword(list[0].address, 0x14), 0xE401u);
    EXPECT_EQ(configReadDword(list[0].address, 0x14) & ~0xFu, 0xE400u);
}

TEST_F(PciTest, TwoSolosGiveTheFirstInScanOrder) {
    // Device 9 is added before device 4, so finding 4 first shows that the result follows device
    // numbers and not the order of insertion.
    add_solo(0, 9, 0xD000);
    add_solo(0, 4, 0xE000);
    ASSERT_EQ(enumerateByDeviceId(list, 1, ESS, SOLO1), 1u);
    EXPECT_EQ(list[0].address.device, 4);
    EXPECT_EQ(enumerateByDeviceId(list, 8, ESS, SOLO1), 2u);
}

TEST_F(PciTest, FunctionBehindBridgeListedBeforeTheBridge) {
    add_bridge(0, 3, 2);
    add_solo(2, 0, 0xE000);
    ASSERT_EQ(enumerateAll(list, 8), 3u);
    EXPECT_EQ(list[0].address.device, 0);  // the host bridge
    EXPECT_EQ(list[1].address.bus, 2);     // the Solo-1 behind the bridge ...
    EXPECT_EQ(list[1].vendor, ESS);
    EXPECT_EQ(list[2].address.device, 3);  // ... before the bridge itself
    EXPECT_EQ(list[2].classcode.subclass, 0x04);
}

TEST_F(PciTest, BridgeLoopsEndTheScan) {
    add_bridge(0, 3, 1);
    add_bridge(1, 0, 0);  // leads back to bus 0
    add_bridge(1, 1, 1);  // leads to its own bus
    add_solo(1, 5, 0xE000);
    // Host bridge, bridge 0:3, the two looping bridges on bus 1 and the Solo-1 make five, so no
    // function is listed twice although bus 0 and bus 1 are both reachable again.
    EXPECT_EQ(enumerateAll(list, 8), 5u);
    EXPECT_EQ(enumerateByDeviceId(list, 8, ESS, SOLO1), 1u);
}

TEST_F(PciTest, FullListStopsRecording) {
    // Five Solo-1s plus the host bridge are six candidates for three places.
    for (uint8_t d = 1; d < 6; d++) add_solo(0, d, 0xE000);
    EXPECT_EQ(enumerateAll(list, 3), 3u);
}

TEST_F(PciTest, MultiFunctionHostBridgeScansOneBusPerFunction) {
    machine_options_t o;
    o.pci = true;
    boot(o);
    // Make the host bridge multi-function: functions 0 and 1 control buses 0 and 1.
    configWriteByte(rootAddr, 0x0E, 0x80);  // read-only: stays single-function
    EXPECT_EQ(configReadByte(rootAddr, 0x0E), 0x00);
    pci_reset(&machine_board()->pci);
    pci_add_function(&machine_board()->pci, 0, 0, 0, 0x8086, 0x1237, 0x06, 0x00, 0x00, 0x80);
    pci_add_function(&machine_board()->pci, 0, 0, 1, 0x8086, 0x1237, 0x06, 0x00, 0x00, 0x00);
    // No bridge leads to bus 1, so this device can be found only through function 1 of the host
    // bridge.
    add_solo(1, 7, 0xE000);
    ASSERT_EQ(enumerateByDeviceId(list, 1, ESS, SOLO1), 1u);
    EXPECT_EQ(list[0].address.bus, 1);
}

TEST_F(PciTest, ByteAndWordAccessors) {
    pci_function_t* fn = add_solo(0, 6, 0xE000);
    // Writing the array directly sets bytes that a configuration write may not change, such as
    // 0x0E.
    fn->config[0x0C] = 0x11;
    fn->config[0x0D] = 0x22;
    fn->config[0x0E] = 0x33;
    fn->config[0x0F] = 0x44;
    pciAddress a = {0, 6, 0, 0};
    EXPECT_EQ(configReadByte(a, 0x0E), 0x33);
    EXPECT_EQ(configReadWord(a, 0x0E), 0x4433);
    EXPECT_EQ(configReadWord(a, 0x0C), 0x2211);
    configWriteByte(a, 0x3C, 9);  // interrupt line is writable
    EXPECT_EQ(configReadByte(a, 0x3C), 9);
    configWriteWord(a, 0x04, 0x0005);
    EXPECT_EQ(configReadWord(a, 0x04), 0x0005);
    configWriteDword(a, 0x14, 0xFFFFFFFF);  // BAR sizing
    // The BAR covers 16 ports, so its low four address bits stay 0 and the I/O flag stays 1:
    // 0xFFFFFFF0 | 1.
    EXPECT_EQ(configReadDword(a, 0x14), 0xFFFFFFF1u);
}

TEST(PciAddress, ConfigurationAddressPlacesExtendedRegisterBits) {
    pciAddress a = {5, 0x1F, 0x12, 0};
    // The fields are function, device, bus: 0x80000000 | 0x12 << 16 | 0x1F << 11 | 5 << 8 | 0x3C.
    // In the next case register 0x1FF loses its low two bits to give 0xFC, and its bit 8 moves up
    // to bit 24.
    EXPECT_EQ(pciAddrToCF8(a, 0x3C), 0x8012FD3Cu);
    EXPECT_EQ(pciAddrToCF8(a, 0x1FF), 0x8112FDFCu);
}
