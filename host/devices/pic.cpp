/*
 * Turns raised request lines into interrupt vectors, one chip feeding the other. A raise latches a
 * bit in irr; acknowledge picks the best unmasked one, moves it to isr and returns its vector; an
 * end of interrupt clears the isr bit so that equal and lower priorities can be delivered again.
 * Port writes program masks and vector bases through the same chip state.
 */
#include "devices/pic.h"


namespace {

int lowest_bit(uint8_t v) { return v ? __builtin_ctz(v) : -1; }

// Highest-priority request of one chip not blocked by one in service at equal or higher
// priority.
int pending_line(const pic_chip_t& c, uint8_t extra_irr) {
    int line = lowest_bit(uint8_t((c.irr | extra_irr) & ~c.imr));
    if (line < 0) return -1;
    int serving = lowest_bit(c.isr);
    if (serving >= 0 && serving <= line) return -1;
    return line;
}

void end_interrupt(pic_chip_t& c, uint8_t value) {
    if ((value & 0xE0) == 0x20) {
        int line = lowest_bit(c.isr);  // non-specific: the highest priority in service
        if (line >= 0) c.isr &= uint8_t(~(1u << line));
    } else if ((value & 0xE0) == 0x60) {
        c.isr &= uint8_t(~(1u << (value & 7)));  // specific
    }
}

void command_write(pic_chip_t& c, uint8_t value) {
    if (value & 0x10) {  // ICW1
        // Starts the initialisation sequence: the next data port writes are taken as ICW2 onwards
        // instead of a mask. Requests already latched in irr stay.
        c.init_step = 2;
        c.icw4 = value & 1;
        c.imr = 0;
        c.isr = 0;
        c.read_isr = false;
    } else if (value & 0x08) {  // OCW3
        if (value & 2) c.read_isr = value & 1;
    } else {  // OCW2
        end_interrupt(c, value);
    }
}

void data_write(pic_chip_t& c, uint8_t value) {
    switch (c.init_step) {
    // The low three bits are dropped to leave room for the line number added at acknowledge.
    case 2: c.base = value & 0xF8; c.init_step = 3; break;                 // ICW2
    case 3: c.init_step = c.icw4 ? 4 : 0; break;                           // ICW3
    case 4: c.init_step = 0; break;                                        // ICW4
    default: c.imr = value; break;                                         // OCW1
    }
}

uint32_t port_read(void* ctx, uint16_t port, int) {
    pic_chip_t& c = static_cast<pic_t*>(ctx)->chip[port >= 0xA0];
    if (port & 1) return c.imr;
    return c.read_isr ? c.isr : c.irr;
}

void port_write(void* ctx, uint16_t port, uint32_t value, int) {
    pic_chip_t& c = static_cast<pic_t*>(ctx)->chip[port >= 0xA0];
    if (port & 1)
        data_write(c, uint8_t(value));
    else
        command_write(c, uint8_t(value));
}

}  // namespace

void pic_reset(pic_t* pic) {
    // As the BIOS leaves them: vectors 0x08 and 0x70; timer, keyboard, cascade and floppy
    // lines open, every slave line masked until a program opens it.
    pic->chip[0] = {0, 0, 0xB8, 0x08, 0, false, false};
    pic->chip[1] = {0, 0, 0xFF, 0x70, 0, false, false};
}

port_handler_t pic_ports(pic_t* pic) { return {pic, port_read, port_write}; }

void pic_raise(pic_t* pic, int irq) {
    if (irq < 8)
        pic->chip[0].irr |= uint8_t(1u << irq);
    else
        pic->chip[1].irr |= uint8_t(1u << (irq - 8));
}

int pic_acknowledge(pic_t* pic) {
    pic_chip_t& master = pic->chip[0];
    pic_chip_t& slave = pic->chip[1];
    int slave_line = pending_line(slave, 0);
    int line = pending_line(master, slave_line >= 0 ? 0x04 : 0);
    if (line < 0) return -1;
    master.isr |= uint8_t(1u << line);
    if (line == 2 && slave_line >= 0) {
        master.irr &= ~0x04;
        slave.isr |= uint8_t(1u << slave_line);
        slave.irr &= uint8_t(~(1u << slave_line));
        return slave.base + slave_line;
    }
    master.irr &= uint8_t(~(1u << line));
    return master.base + line;
}

void pic_end_of_interrupt(pic_t* pic, int vector) {
    if (vector >= pic->chip[1].base && vector < pic->chip[1].base + 8) end_interrupt(pic->chip[1], 0x20);
    end_interrupt(pic->chip[0], 0x20);
}
