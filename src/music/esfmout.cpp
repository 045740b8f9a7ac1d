// ESFM register output.
#include "music/esfmout.h"

#include "app/mainprops.h"
#include "pixmora/framebuf.h"
#include "platform/platform.h"

uint32_t _esfm_base = 0;

namespace {

constexpr uint16_t DELAY_PORT = 0xE1;  // no device answers it
constexpr uint16_t VGA_INPUT_STATUS = 0x3DA;
constexpr uint8_t VGA_RETRACE = 0x08;

// The value write and the retrace sample that every register write ends with.
void finish_write(uint16_t base, uint8_t value) {
    outp(uint16_t(base + 1), value);
    _pxm_force_vblank |= inp(VGA_INPUT_STATUS) & VGA_RETRACE;
}

}  // namespace

void esfm_set_baseport(uint32_t base) { _esfm_base = base; }

void esfm_io_delay(int count) {
    for (int i = 0; i < count; i++) inp(DELAY_PORT);
}

void esfm_out(uint16_t reg, uint8_t value) {
    if (_mainprops.fast) {
        esfm_out_fast(reg, value);
        return;
    }
    const uint16_t base = uint16_t(_esfm_base);
    outp(uint16_t(base + 2), uint8_t(reg));
    esfm_io_delay(2);
    outp(uint16_t(base + 3), uint8_t(reg >> 8));
    esfm_io_delay(2);
    finish_write(base, value);
}

void esfm_out_fast(uint16_t reg, uint8_t value) {
    const uint16_t base = uint16_t(_esfm_base);
    outp(uint16_t(base + 2), uint8_t(reg));
    outp(uint16_t(base + 3), uint8_t(reg >> 8));
    finish_write(base, value);
}

// Register 5 of the second bank in OPL3 addressing; bit 7 switches native mode on.
void esfm_enable() {
    const uint16_t base = uint16_t(_esfm_base);
    outp(uint16_t(base + 2), 0x05);
    esfm_io_delay(2);
    outp(uint16_t(base + 3), 0x81);
    esfm_io_delay(2);
}

void esfm_reset() {
    for (uint16_t reg = 0; reg < 0x7FF; reg++) esfm_out(reg, 0);
}
