// ESFM port decoding. Not modelled: the delay real hardware needs between an index and
// a data access (its minimum is unknown; accesses here act at once).
#include "devices/esfm/ports.h"

void esfm_port_reset(esfm_port_t* port) {
    esfm_chip_reset(&port->chip);
    port->index = 0;
}

void esfm_port_write(esfm_port_t* port, uint16_t offset, uint8_t value) {
    esfm_chip_t* chip = &port->chip;
    if (chip->native) {
        switch (offset & 3) {
        case 0:  // leave native mode; the latch takes the value as in compatibility mode
            esfm_chip_leave_native(chip);
            port->index = value;
            break;
        case 1: esfm_chip_write(chip, port->index, value); break;               // data
        case 2: port->index = uint16_t((port->index & 0xFF00) | value); break;  // index low
        case 3: port->index = uint16_t((port->index & 0x00FF) | (value << 8)); break;  // index high
        }
        return;
    }
    switch (offset & 3) {
    case 0: port->index = value; break;                     // first bank index
    case 2: port->index = uint16_t(0x100 | value); break;   // second bank index
    default: esfm_chip_write_compat(chip, port->index & 0x1FF, value); break;  // data
    }
}

bool esfm_watch_write(esfm_write_watch_t* watch, uint16_t port, uint8_t value, uint16_t* reg) {
    if (port == watch->base + 2) {
        watch->index = uint16_t((watch->index & 0xFF00) | value);
    } else if (port == watch->base + 3) {
        watch->index = uint16_t((watch->index & 0x00FF) | (value << 8));
    } else if (port == watch->base + 1) {
        *reg = uint16_t(watch->index & 0x7FF);
        return true;
    }
    return false;
}

uint8_t esfm_port_read(const esfm_port_t* port, uint16_t offset) {
    switch (offset & 3) {
    case 0: return esfm_chip_status(&port->chip);
    case 1: return port->chip.native ? esfm_chip_read(&port->chip, port->index) : 0x00;
    default: return 0xFF;
    }
}
