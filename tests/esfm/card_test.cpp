// The card on the virtual PC: where it answers, the presence probe, the mixer's FM volume
// on the output, writes landing on the sample of their virtual time, and the line-out
// stage on every output unless the card is raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "board/board.h"
#include "devices/esfm/lineout.h"
#include "devices/esfm/synth.h"
#include "machine/bus.h"
#include "machine/machine.h"

namespace {

// RAW: the chip's exact samples, for the tests that look at what the chip and the mixer do.
enum output_t { LINE_OUT, RAW };

void init(int base, bool fm_only, output_t output = LINE_OUT) {
    machine_options_t o;
    o.card_base = base;
    o.card_fm_only = fm_only;
    o.card_raw = output == RAW;
    machine_init(o);
}

// The probe: 0x105 := 1, 0x105 := 0x80 through base+2/base+3, select 0x505, read base+1;
// an ESFM answers 0x80, then base+0 leaves native mode.
bool probe(uint16_t base) {
    const uint8_t seq[] = {0x01, 0x80, 0x05};
    for (uint8_t v : seq) {
        bus_write(machine_bus(), uint16_t(base + 2), 0x05, 8);
        bus_write(machine_bus(), uint16_t(base + 3), v, 8);
    }
    const bool found = bus_read(machine_bus(), uint16_t(base + 1), 8) == 0x80;
    if (found) bus_write(machine_bus(), base, 0, 8);
    return found;
}

TEST(Card, ProbeFindsTheCardWhereItIs) {
    struct where_case_t {
        int card_base;
        bool fm_only;
        uint16_t probed;
        bool found;
    };
    const where_case_t cases[] = {
        {0x220, false, 0x220, true}, {0x220, false, 0x388, true}, {0x220, false, 0x240, false},
        {0x240, false, 0x240, true}, {0x240, false, 0x220, false}, {0x220, true, 0x220, false},
        {0x220, true, 0x388, true},  {0, false, 0x220, false},    {0, false, 0x388, false},
    };
    for (const where_case_t& c : cases) {
        init(c.card_base, c.fm_only);
        EXPECT_EQ(probe(c.probed), c.found) << std::hex << c.card_base << " " << c.fm_only << " " << c.probed;
        // After the probe the chip is back in compatibility mode: base+1 reads 0 there.
        if (c.found) {
            EXPECT_EQ(bus_read(machine_bus(), uint16_t(c.probed + 1), 8), 0x00);
        }
    }
}

// The probe as an exact port sequence on the recording bus.
TEST(Card, ProbeSequenceOnTheBus) {
    init(0x220, false);
    bus_record(machine_bus(), true);
    EXPECT_TRUE(probe(0x220));
    const std::vector<bus_access_t> want = {
        bus_w8(0x222, 0x05), bus_w8(0x223, 0x01), bus_w8(0x222, 0x05), bus_w8(0x223, 0x80),
        bus_w8(0x222, 0x05), bus_w8(0x223, 0x05), bus_r8(0x221, 0x80), bus_w8(0x220, 0x00),
    };
    EXPECT_EQ(bus_take_record(machine_bus()), want);
}

TEST(Card, MixerRegistersAndPreparationPort) {
    init(0x220, false);
    const uint8_t regs[] = {0x48, 0x7F, 0x6B, 0x36};
    for (uint8_t r : regs) {
        bus_write(machine_bus(), 0x224, r, 8);
        bus_write(machine_bus(), 0x225, uint8_t(r + 1), 8);
    }
    bus_write(machine_bus(), 0x227, 0x42, 8);
    for (uint8_t r : regs) {
        bus_write(machine_bus(), 0x224, r, 8);
        EXPECT_EQ(bus_read(machine_bus(), 0x225, 8), uint8_t(r + 1));
    }
    EXPECT_EQ(bus_read(machine_bus(), 0x226, 8), 0xFF);
}

void native_write(uint16_t base, uint16_t reg, uint8_t value) {
    bus_write(machine_bus(), uint16_t(base + 2), reg & 0xFF, 8);
    bus_write(machine_bus(), uint16_t(base + 3), reg >> 8, 8);
    bus_write(machine_bus(), uint16_t(base + 1), value, 8);
}

void sine_at(uint16_t base) {
    bus_write(machine_bus(), uint16_t(base + 2), 0x05, 8);
    bus_write(machine_bus(), uint16_t(base + 3), 0x80, 8);
    const uint8_t regs[8] = {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x30, 0xE0};
    for (int r = 0; r < 8; r++) native_write(base, uint16_t(r), regs[r]);
}

std::vector<int16_t> take_all() {
    std::vector<int16_t> out(2 * esfm_card_available(&machine_board()->card));
    out.resize(2 * esfm_card_take(&machine_board()->card, out.data(), out.size() / 2));
    return out;
}

// A key-on written at virtual time t lands before sample floor(t / 288): that sample
// still shows the old state, the next one the note.
TEST(Card, WritesLandOnTheirSample) {
    init(0x220, false, RAW);
    sine_at(0x220);
    machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * 100 + 287);
    native_write(0x220, 0x240, 0x01);
    machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * 120);
    const std::vector<int16_t> out = take_all();
    ASSERT_EQ(out.size(), 2u * 120);
    for (size_t i = 0; i <= 100; i++) ASSERT_EQ(out[2 * i], 0) << i;
    EXPECT_EQ(out[2 * 101], 238);
    EXPECT_EQ(out[2 * 101 + 1], 238);
    EXPECT_EQ(esfm_card_samples(&machine_board()->card), 120u);
    EXPECT_EQ(esfm_card_dropped(&machine_board()->card), 0u);
}

// The FM volume scales the card's output per side from the sample after the write.
TEST(Card, FmVolumeAppliesToTheOutput) {
    init(0x220, false, RAW);
    sine_at(0x220);
    native_write(0x220, 0x240, 0x01);
    machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * 200);
    bus_write(machine_bus(), 0x224, 0x36, 8);
    bus_write(machine_bus(), 0x225, 0xF0, 8);  // left full, right silent
    machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * 400);
    const std::vector<int16_t> out = take_all();
    ASSERT_EQ(out.size(), 2u * 400);
    int right_before = 0, right_after = 0, left_after = 0;
    for (size_t i = 100; i < 200; i++) right_before = std::max(right_before, std::abs(int(out[2 * i + 1])));
    for (size_t i = 200; i < 400; i++) {
        right_after = std::max(right_after, std::abs(int(out[2 * i + 1])));
        left_after = std::max(left_after, std::abs(int(out[2 * i])));
    }
    EXPECT_GT(right_before, 4000);
    EXPECT_EQ(right_after, 0);
    EXPECT_GT(left_after, 4000);
}

// Undrained output is kept up to the capacity; the oldest frames go first. A new attach
// brings back the default capacity.
TEST(Card, BufferDropsTheOldestWhenFull) {
    std::vector<int16_t> kept(100), all(160);
    init(0x220, false);
    esfm_card_set_capacity(&machine_board()->card, 50);
    sine_at(0x220);
    native_write(0x220, 0x240, 0x01);
    machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * 80);
    EXPECT_EQ(esfm_card_available(&machine_board()->card), 50u);
    EXPECT_EQ(esfm_card_dropped(&machine_board()->card), 30u);
    ASSERT_EQ(esfm_card_take(&machine_board()->card, kept.data(), 50), 50u);
    init(0x220, false);
    sine_at(0x220);
    native_write(0x220, 0x240, 0x01);
    machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * 80);
    ASSERT_EQ(esfm_card_take(&machine_board()->card, all.data(), 80), 80u);
    EXPECT_EQ(esfm_card_dropped(&machine_board()->card), 0u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin() + 60));
}

// The same tone on a chip of its own, written through its ports as the card's base+0..3.
std::vector<int16_t> chip_tone(size_t frames) {
    esfm_port_t chip;
    esfm_port_reset(&chip);
    esfm_port_write(&chip, 2, 0x05);
    esfm_port_write(&chip, 3, 0x80);
    const uint8_t regs[8] = {0x21, 0x00, 0xF0, 0x05, 0x44, 0x12, 0x30, 0xE0};
    auto write = [&](uint16_t reg, uint8_t value) {
        esfm_port_write(&chip, 2, uint8_t(reg & 0xFF));
        esfm_port_write(&chip, 3, uint8_t(reg >> 8));
        esfm_port_write(&chip, 1, value);
    };
    for (int r = 0; r < 8; r++) write(uint16_t(r), regs[r]);
    write(0x240, 0x01);
    std::vector<int16_t> out(2 * frames);
    esfm_chip_generate(&chip.chip, out.data(), frames);
    return out;
}

double rms_db(const std::vector<int16_t>& s, size_t from_frame) {
    double sum = 0;
    for (size_t i = 2 * from_frame; i < s.size(); i++) sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / double(s.size() - 2 * from_frame));
}

// What the card's output is for each setting of the host options: the chip's samples
// through the line-out at the gain asked for, or with raw the chip's samples themselves.
TEST(Card, OutputGoesThroughTheLineOutUnlessRaw) {
    const size_t frames = ESFM_RATE / 2;
    const std::vector<int16_t> chip = chip_tone(frames);
    const struct {
        const char* host;
        bool raw;
        double gain_db;
    } cases[] = {
        {"", false, ESFM_LINEOUT_GAIN_DB}, {"gain=0", false, 0}, {"gain=-7.5", false, -7.5},
        {"gain=+24", false, 24}, {"raw=1", true, 0}, {"gain=12,raw=1", true, 0},
    };
    for (const auto& c : cases) {
        machine_options_t o;
        ASSERT_TRUE(machine_options_parse(c.host, &o)) << c.host;
        machine_init(o);
        sine_at(0x220);
        native_write(0x220, 0x240, 0x01);
        machine_advance_to(uint64_t(ESFM_SAMPLE_TICKS) * frames);
        const std::vector<int16_t> out = take_all();
        ASSERT_EQ(out.size(), chip.size()) << c.host;
        std::vector<int16_t> want = chip;
        if (!c.raw) {
            esfm_lineout_t stage;
            esfm_lineout_init(&stage, c.gain_db, ESFM_SAMPLE_HZ);
            esfm_lineout_apply(&stage, want.data(), frames);
        }
        EXPECT_TRUE(out == want) << c.host;
        // Past the first tenth of a second the tone is louder or softer by the gain; at
        // +24 dB it is far past full scale and sits on the limits instead of wrapping.
        if (c.gain_db < 20) {
            EXPECT_NEAR(rms_db(out, frames / 5) - rms_db(chip, frames / 5), c.gain_db, 0.1) << c.host;
        } else {
            EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767) << c.host;
            EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768) << c.host;
        }
    }
}

}  // namespace
