// The ESFM's four I/O ports (base+0 .. base+3): the index latch and the two modes.
// Compatibility mode addresses OPL3 registers in two banks; native mode takes a 16-bit
// register number through base+2/base+3 and reads registers back through base+1.
#pragma once

#include <cstdint>

#include "devices/esfm/synth.h"

// A chip with its index latch. Plain data (copyable; the chips compare with esfm_chip_equal).
struct esfm_port_t {
    esfm_chip_t chip;
    uint16_t index;  // survives mode changes
};

// Power-on: compatibility mode, latch 0. Called by the card (and tests) before first use.
void esfm_port_reset(esfm_port_t* port);
// An access to base+offset, offset 0-3 (higher bits ignored). The card calls these after
// bringing the chip's output up to the moment of the access.
void esfm_port_write(esfm_port_t* port, uint16_t offset, uint8_t value);
uint8_t esfm_port_read(const esfm_port_t* port, uint16_t offset);

// A native-mode program's register writes as seen from outside the chip: follows byte
// writes to a card's ports (the index at base+2 and base+3, the data at base+1) and tells
// each register write. Tools and tests read a program's writes off the bus with it.
struct esfm_write_watch_t {
    uint16_t base;
    uint16_t index;
};
// A byte written to `port`: true when it was a register write, with the register (its
// index bits 0-10) in *reg.
bool esfm_watch_write(esfm_write_watch_t* watch, uint16_t port, uint8_t value, uint16_t* reg);
