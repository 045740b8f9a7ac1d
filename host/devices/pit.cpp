#include "devices/pit.h"

#include "machine/bus.h"
#include "machine/machine.h"

namespace {

pit_channel_t channels[3];

uint64_t period_ticks(const pit_channel_t& c) { return uint64_t(c.count) * PIT_CLOCK_TICKS; }

uint16_t current_count(const pit_channel_t& c, uint64_t now) {
    if (!c.counting) return uint16_t(c.count);
    uint64_t clocks = (now - c.start) / PIT_CLOCK_TICKS;
    return uint16_t(c.count - clocks % c.count);
}

void load_count(pit_channel_t& c, uint32_t value, uint64_t now) {
    uint32_t count = value ? value : 65536;
    if (c.counting && (c.mode == 2 || c.mode == 3)) {
        c.next_count = count;  // the running period completes first
        return;
    }
    c.count = count;
    c.next_count = 0;
    c.counting = true;
    c.start = now;
}

void control_write(uint8_t value) {
    int which = value >> 6;
    if (which == 3) return;  // read-back command: not modelled
    pit_channel_t& c = channels[which];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
        if (!c.latched) {
            c.latch = current_count(c, machine_now());
            c.latched = true;
            c.read_high = false;
        }
        return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    if (c.mode > 5) c.mode -= 4;  // modes 6 and 7 are 2 and 3
    c.write_high = access == 2;
    c.read_high = access == 2;
    c.counting = false;
    c.next_count = 0;
    c.latched = false;
}

void data_write(pit_channel_t& c, uint8_t value) {
    uint64_t now = machine_now();
    switch (c.access) {
    case 1: load_count(c, value, now); break;
    case 2: load_count(c, uint32_t(value) << 8, now); break;
    case 3:
        if (!c.write_high) {
            c.low_written = value;
            c.write_high = true;
        } else {
            c.write_high = false;
            load_count(c, c.low_written | uint32_t(value) << 8, now);
        }
        break;
    default: break;
    }
}

uint8_t data_read(pit_channel_t& c) {
    uint16_t value = c.latched ? c.latch : current_count(c, machine_now());
    bool high = c.access == 2 || (c.access == 3 && c.read_high);
    if (c.access == 3) c.read_high = !c.read_high;
    if (c.latched && (c.access != 3 || !c.read_high)) c.latched = false;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

uint32_t port_read(void*, uint16_t port, int) {
    if (port == 0x43) return 0xFF;
    return data_read(channels[port - 0x40]);
}

void port_write(void*, uint16_t port, uint32_t value, int) {
    if (port == 0x43)
        control_write(uint8_t(value));
    else
        data_write(channels[port - 0x40], uint8_t(value));
}

bool channel0_ticks() {
    const pit_channel_t& c = channels[0];
    return c.counting && (c.mode == 2 || c.mode == 3);
}

uint64_t next_event(void*) {
    if (!channel0_ticks()) return UINT64_MAX;
    return channels[0].start + period_ticks(channels[0]);
}

void fire(void*, uint64_t now) {
    pit_channel_t& c = channels[0];
    while (channel0_ticks() && c.start + period_ticks(c) <= now) {
        c.start += period_ticks(c);
        if (c.next_count) {
            c.count = c.next_count;
            c.next_count = 0;
        }
        machine_irq_raise(0);
    }
}

}  // namespace

void pit_reset() {
    // The BIOS programs channel 0 to mode 3 with the full count (18.2 Hz).
    for (pit_channel_t& c : channels) c = pit_channel_t{3, 3, false, false, 0, 65536, 0, false, 0, false, 0};
    channels[0].counting = true;
}

void pit_attach() {
    bus_device_t dev;
    dev.read = port_read;
    dev.write = port_write;
    bus_map(0x40, 0x43, dev);
    machine_add_source({nullptr, next_event, fire});
}

const pit_channel_t& pit_channel(int which) { return channels[which]; }
