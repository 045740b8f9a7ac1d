// The ESFM's port-level driver: native-mode register writes and mode switching.
#pragma once

#include <cstdint>

// Base I/O port of the chip in effect (0 until detection or esfm_set_baseport).
extern uint32_t _esfm_base;

// Start-up (after detection) and tests: the base port all writes go to.
void esfm_set_baseport(uint32_t base);

// Writes native register `reg` (0x000-0x7FF): low byte to base+2, high byte to base+3,
// value to base+1, with two delay reads after each index byte unless _mainprops.fast;
// then samples the VGA retrace bit into _pxm_force_vblank. Called by the decoder and the
// player in the timer interrupt, and by esfm_reset.
void esfm_out(uint16_t reg, uint8_t value);
// The same write without any delay reads, whatever _mainprops.fast says.
void esfm_out_fast(uint16_t reg, uint8_t value);

// Switches the chip into native mode (start-up, before the music starts).
void esfm_enable();
// Writes 0 to every register 0x000-0x7FE in increasing order: start-up and every song load
// (inside the player's callback), which silences the previous song.
void esfm_reset();

// `count` reads of port 0xE1, which no device answers: each costs one bus cycle and gives
// the chip time to latch an index byte. The register writes and the detection's mixer
// accesses wait with it.
void esfm_io_delay(int count);
