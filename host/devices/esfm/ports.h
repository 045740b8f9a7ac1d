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
