// The chip's ports: mode switching, the index latch, native readback and the status port.
#include <gtest/gtest.h>

#include "devices/esfm/ports.h"

namespace {

struct Ports : ::testing::Test {
    esfm_port_t port;
    void SetUp() override { esfm_port_reset(&port); }
    void enter_native(uint8_t value = 0x80) {
        esfm_port_write(&port, 2, 0x05);
        esfm_port_write(&port, 3, value);
    }
    void select(uint16_t reg) {
        esfm_port_write(&port, 2, uint8_t(reg & 0xFF));
        esfm_port_write(&port, 3, uint8_t(reg >> 8));
    }
    void write(uint16_t reg, uint8_t value) {
        select(reg);
        esfm_port_write(&port, 1, value);
    }
    uint8_t read(uint16_t reg) {
        select(reg);
        return esfm_port_read(&port, 1);
    }
    void compat_write(uint16_t reg, uint8_t value) {
        esfm_port_write(&port, reg >= 0x100 ? 2 : 0, uint8_t(reg & 0xFF));
        esfm_port_write(&port, reg >= 0x100 ? 3 : 1, value);
    }
};

TEST_F(Ports, CompatModeReadsAtPowerOn) {
    EXPECT_EQ(esfm_port_read(&port, 0), 0x00);
    EXPECT_EQ(esfm_port_read(&port, 1), 0x00);
    EXPECT_EQ(esfm_port_read(&port, 2), 0xFF);
    EXPECT_EQ(esfm_port_read(&port, 3), 0xFF);
}

// The presence probe: 0x105 := 1, 0x105 := 0x80, then select 0x505 in native mode.
TEST_F(Ports, ProbeSequenceReads0x80) {
    enter_native(0x01);
    EXPECT_FALSE(port.chip.native);
    enter_native(0x80);
    EXPECT_TRUE(port.chip.native);
    EXPECT_EQ(port.index, 0x105);  // entry leaves the latch alone
    esfm_port_write(&port, 2, 0x05);
    esfm_port_write(&port, 3, 0x05);
    EXPECT_EQ(esfm_port_read(&port, 1), 0x80);
    esfm_port_write(&port, 0, 0x00);
    EXPECT_FALSE(port.chip.native);
    EXPECT_EQ(esfm_port_read(&port, 1), 0x00);
}

TEST_F(Ports, NewBitOfEntryWriteReadsBackIn0x505) {
    enter_native(0x81);
    EXPECT_EQ(read(0x505), 0x81);
    write(0x505, 0x00);  // read-only in native mode
    EXPECT_EQ(read(0x505), 0x81);
}

TEST_F(Ports, IndexHalvesInEitherOrderAndRepeatedEntry) {
    enter_native();
    write(0x123, 0x5A);
    esfm_port_write(&port, 3, 0x01);
    esfm_port_write(&port, 2, 0x23);
    EXPECT_EQ(esfm_port_read(&port, 1), 0x5A);
    EXPECT_EQ(esfm_port_read(&port, 1), 0x5A);  // no advance after a data access
    write(0x005, 0x77);
    enter_native();  // while native: only the index, 0x8005, moves
    EXPECT_TRUE(port.chip.native);
    EXPECT_EQ(port.index, 0x8005);
    EXPECT_EQ(esfm_port_read(&port, 1), 0x77);
    EXPECT_EQ(esfm_port_read(&port, 2), 0xFF);
    EXPECT_EQ(esfm_port_read(&port, 3), 0xFF);
}

TEST_F(Ports, LeavingNativeKeepsRegistersAndLoadsTheLatch) {
    enter_native();
    write(0x0A1, 0x3C);
    esfm_port_write(&port, 0, 0x42);
    EXPECT_EQ(port.index, 0x42);
    enter_native();
    EXPECT_EQ(read(0x0A1), 0x3C);
}

struct readback_case_t {
    uint16_t reg;
    uint8_t written;
    uint8_t reads;
};

// Native readback, register by register.
TEST_F(Ports, NativeReadback) {
    const readback_case_t cases[] = {
        {0x000, 0x1F, 0x0F},  // op reg 0: bit 4 returns VIB, not KSR
        {0x000, 0x4F, 0x5F},
        {0x008, 0xB5, 0xA5},
        {0x011, 0xC7, 0xC7},  // op regs 1-7 as written
        {0x236, 0x01, 0x01},  // reg 6 spare bit included
        {0x23F, 0xFF, 0xFF},
        {0x240, 0xFF, 0x03},  // key registers: bits 0-1
        {0x253, 0x02, 0x02},
        {0x254, 0x12, 0x00},  // nothing there
        {0x3FF, 0x12, 0x00},
        {0x402, 0xF0, 0xF0},  // timer count
        {0x403, 0x0F, 0x0F},
        {0x404, 0xFF, 0x00},  // bit 7: clears flags only
        {0x404, 0x63, 0x63},
        {0x404, 0x1C, 0x00},
        {0x408, 0xFF, 0x40},  // NTS only
        {0x4BD, 0xAB, 0xAB},
        {0x501, 0x01, 0x20},  // bits 0 and 5 crossed, bit 5 an OR
        {0x501, 0x20, 0x21},
        {0x501, 0x5E, 0x5E},
        {0x504, 0xFF, 0x3F},
        {0x505, 0x00, 0x80},
        {0x409, 0x55, 0x00},
        {0x6BD, 0x99, 0x99},  // 0x600-0x7FF mirror 0x400-0x5FF
        {0x8241, 0x01, 0x01},  // index bits above 10 ignored
    };
    enter_native();
    for (const readback_case_t& c : cases) {
        write(c.reg, c.written);
        EXPECT_EQ(read(c.reg), c.reads) << std::hex << "register 0x" << c.reg;
    }
    EXPECT_EQ(read(0x4BD), 0x99);
    EXPECT_EQ(read(0x701), 0x5E);
    EXPECT_EQ(read(0x241), 0x01);
}

TEST_F(Ports, PowerOnRegisterValues) {
    enter_native();
    for (uint16_t reg = 0; reg < 0x800; reg++) {
        const uint8_t want = (reg < 0x240 && (reg & 7) == 6) ? 0x30 : (reg & 0x5FF) == 0x505 ? 0x80 : 0x00;
        ASSERT_EQ(read(reg), want) << std::hex << "register 0x" << reg;
    }
}

// OPL3-style writes land in the native storage.
TEST_F(Ports, CompatWritesLandInNativeRegisters) {
    struct compat_case_t {
        uint16_t compat;
        uint8_t value;
        uint16_t native;
        uint8_t reads;
    };
    const compat_case_t cases[] = {
        {0x020, 0x21, 0x000, 0x21},  // channel 0 modulator: op 0 reg 0
        {0x043, 0x3F, 0x009, 0x3F},  // channel 0 carrier: op 1 reg 1
        {0x06A, 0xF2, 0x0A2, 0xF2},  // slot 0x0A: channel 5 modulator, reg 2
        {0x095, 0x17, 0x10B, 0x17},  // slot 0x15: channel 8 carrier, reg 3
        {0x0E1, 0x05, 0x027, 0x05},  // channel 1 modulator, reg 7
        {0x128, 0x44, 0x180, 0x54},  // bank 1 slot 8: channel 12 modulator (VIB also in bit 4)
        {0x0A4, 0x9C, 0x084, 0x9C},  // channel 4 op 0 reg 4
        {0x0C2, 0x31, 0x046, 0x31},  // channel 2 op 0 reg 6
        {0x1C8, 0x0E, 0x226, 0x0E},  // channel 17 op 0 reg 6
        {0x008, 0x40, 0x408, 0x40},
        {0x0BD, 0xE0, 0x4BD, 0xE0},
        {0x104, 0x3F, 0x504, 0x3F},
    };
    for (const compat_case_t& c : cases) compat_write(c.compat, c.value);
    compat_write(0x0B3, 0x31);  // channel 3: block 4, FNUM high 1, key on
    compat_write(0x1B8, 0x22);  // channel 17: key on, both halves
    compat_write(0x036, 0x77);  // no such slot: ignored
    enter_native();
    for (const compat_case_t& c : cases) EXPECT_EQ(read(c.native), c.reads) << std::hex << c.compat;
    EXPECT_EQ(read(0x065), 0x11);
    EXPECT_EQ(read(0x243), 0x01);
    EXPECT_EQ(read(0x225), 0x02);
    EXPECT_EQ(read(0x252), 0x01);
    EXPECT_EQ(read(0x253), 0x01);
    EXPECT_EQ(read(0x251), 0x00);
}

// Timer 1 gains 36/143 of a tick per sample, timer 2 9/143; an overflow of an unmasked
// timer raises IRQ and its flag; 0x404 bit 7 clears them.
TEST_F(Ports, TimersOverflowIntoTheStatusPort) {
    struct timer_case_t {
        uint16_t count_reg;
        uint8_t start;
        uint8_t ctl;
        size_t samples;
        uint8_t status;
        uint8_t count;
    };
    const timer_case_t cases[] = {
        {0x402, 0xFF, 0x01, 3, 0x00, 0xFF}, {0x402, 0xFF, 0x01, 4, 0xC0, 0xFF},
        {0x402, 0xFE, 0x01, 4, 0x00, 0xFF}, {0x402, 0xFE, 0x01, 8, 0xC0, 0xFE},
        {0x402, 0xFF, 0x41, 4, 0x00, 0xFF},  // masked: no flag
        {0x403, 0xFF, 0x02, 15, 0x00, 0xFF}, {0x403, 0xFF, 0x02, 16, 0xA0, 0xFF},
        {0x403, 0xFF, 0x22, 16, 0x00, 0xFF}, {0x402, 0x10, 0x00, 100, 0x00, 0x10},  // stopped
    };
    for (const timer_case_t& c : cases) {
        esfm_port_reset(&port);
        enter_native();
        write(c.count_reg, c.start);
        write(0x404, c.ctl);
        std::vector<int16_t> out(2 * c.samples);
        esfm_chip_generate(&port.chip, out.data(), c.samples);
        EXPECT_EQ(esfm_port_read(&port, 0), c.status) << std::hex << c.count_reg << " " << int(c.ctl) << " " << c.samples;
        EXPECT_EQ(read(c.count_reg), c.count);
        write(0x404, 0x80);
        EXPECT_EQ(esfm_port_read(&port, 0), 0x00);
        EXPECT_EQ(read(0x404), c.ctl);
    }
}

}  // namespace
