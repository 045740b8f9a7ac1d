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

// ---- Detection and the mixer's FM volume (foreground, except the player's fade) ---------
extern uint32_t esfm_volume;        // FM volume last set or read, 0-15
extern uint32_t esfm_volume_mixer;  // the mixer's FM volume found at detection

// Teardown: leaves native mode and gives the mixer its old FM volume back.
void esfm_disable();
// Probes one base: native mode on, register 0x505 must read 0x80; native mode off again.
bool esfm_try_detect(uint32_t base);
// Start-up: finds the chip through BLASTER, the PCI bus (a Solo-1) or its fixed port 0x388;
// puts the base into effect and the mixer's FM volume at full. 0 when nothing answers.
uint32_t esfm_detect();
// The FM volume 0-15 (both halves of mixer register 0x36); at 0x388 only remembered. The
// player's fade calls it from the timer interrupt.
void esfm_set_volume(uint32_t v);
uint32_t esfm_get_volume();
