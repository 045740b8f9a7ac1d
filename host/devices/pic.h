// The two 8259A interrupt controllers of the AT (master at 0x20/0x21, slave at 0xA0/0xA1,
// cascaded on IRQ2), in fully nested mode with edge-triggered requests. Modelled: mask
// registers, non-specific and specific end of interrupt, IRR/ISR reads through OCW3, and
// initialisation sequences (their vector bases are kept). Left out: rotation, special
// mask mode, polling, level-triggered mode.
#pragma once

#include <cstdint>

#include "devices/device.h"

struct pic_chip_t {
    uint8_t irr;       // requests latched
    uint8_t isr;       // in service
    uint8_t imr;       // masked
    uint8_t base;      // vector of IRQ 0 of this chip
    uint8_t init_step; // 0: operating; 2-4: the next ICW expected
    bool icw4;         // the running initialisation has an ICW4
    bool read_isr;     // OCW3 selected the ISR for reads of the command port
};

struct pic_t {
    pic_chip_t chip[2];  // 0 master, 1 slave
};

// As the BIOS leaves them (vectors 0x08 and 0x70, the slave's lines masked).
void pic_reset(pic_t* pic);
// Both chips' ports: the command port at an even address, the data port at the odd one
// after it; ports from 0xA0 up are the slave's.
port_handler_t pic_ports(pic_t* pic);
// A rising edge on request line 0-15.
void pic_raise(pic_t* pic, int irq);
// The vector of the request to deliver now (marking it in service), or -1.
int pic_acknowledge(pic_t* pic);
// The vector's line is not handled: end the interrupt as a default handler would.
void pic_end_of_interrupt(pic_t* pic, int vector);
