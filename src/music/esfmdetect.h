// ESFM detection and the card mixer's FM volume: the half of the driver that start-up,
// teardown, the menu and the player's fade use (foreground, except the fade).
#pragma once

#include <cstdint>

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
