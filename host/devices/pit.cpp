/*
 * Derives the counters from the machine's tick instead of stepping them: a channel keeps the tick
 * its period began at, and a read computes the count from the time elapsed. Port writes first set
 * mode and access with a control word, then load the count, which starts the channel. The event
 * source follows channel 0 alone, raising its IRQ at the end of each period and starting the next.
 */
#include "devices/pit.h"

namespace {

uint64_t period_ticks(const pit_channel_t& c) { return uint64_t(c.count) * PIT_CLOCK_TICKS; }

uint16_t current_count(const pit_channel_t& c, uint64_t now) {
    // The full count of 65536 reads as 0 in 16 bits.
    if (!c.counting) return uint16_t(c.count);
    uint64_t clocks = (now - c.start) / PIT_CLOCK_TICKS;
    // With count 100 and 250 clocks elapsed, 250 % 100 is 50 and the result is 50. The divisor is
    // at least 1 because load_count turns 0 into 65536.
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

uint64_t now_of(const pit_t* pit) { return pit->services->now(pit->services->machine); }

void control_write(pit_t* pit, uint8_t value) {
    int which = value >> 6;
    if (which == 3) return;  // read-back command: not modelled
    pit_channel_t& c = pit->channel[which];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
        // A second latch command before the first value has been read out is ignored.
        if (!c.latched) {
            c.latch = current_count(c, now_of(pit));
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
    // Nothing is due from the channel until load_count starts it again; clearing this also makes
    // the next count take effect at once rather than wait for a period end.
    c.counting = false;
    c.next_count = 0;
    c.latched = false;
}

void data_write(pit_channel_t& c, uint8_t value, uint64_t now) {
    switch (c.access) {
    case 1: load_count(c, value, now); break;
    case 2: load_count(c, uint32_t(value) << 8, now); break;
    case 3:
        if (!c.write_high) {
            c.low_written = value;
            c.write_high = true;
        } else {
            c.write_high = false;
            // The count loads on the second byte only: 0x9C then 0x2E gives 0x2E9C, or 11932
            // clocks, about 100 Hz.
            load_count(c, c.low_written | uint32_t(value) << 8, now);
        }
        break;
    default: break;
    }
}

uint8_t data_read(pit_channel_t& c, uint64_t now) {
    uint16_t value = c.latched ? c.latch : current_count(c, now);
    bool high = c.access == 2 || (c.access == 3 && c.read_high);
    if (c.access == 3) c.read_high = !c.read_high;
    // This tests the flag after its toggle. In two-byte access the low read leaves it true and
    // keeps the latch; the high read makes it false and releases it.
    if (c.latched && (c.access != 3 || !c.read_high)) c.latched = false;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

uint32_t port_read(void* ctx, uint16_t port, int) {
    pit_t* pit = static_cast<pit_t*>(ctx);
    if ((port & 3) == 3) return 0xFF;
    return data_read(pit->channel[port & 3], now_of(pit));
}

void port_write(void* ctx, uint16_t port, uint32_t value, int) {
    pit_t* pit = static_cast<pit_t*>(ctx);
    if ((port & 3) == 3)
        control_write(pit, uint8_t(value));
    else
        data_write(pit->channel[port & 3], uint8_t(value), now_of(pit));
}

bool channel0_ticks(const pit_t* pit) {
    const pit_channel_t& c = pit->channel[0];
    return c.counting && (c.mode == 2 || c.mode == 3);
}

uint64_t next_event(void* ctx) {
    const pit_t* pit = static_cast<const pit_t*>(ctx);
    if (!channel0_ticks(pit)) return UINT64_MAX;
    return pit->channel[0].start + period_ticks(pit->channel[0]);
}

void fire(void* ctx, uint64_t now) {
    pit_t* pit = static_cast<pit_t*>(ctx);
    pit_channel_t& c = pit->channel[0];
    while (channel0_ticks(pit) && c.start + period_ticks(c) <= now) {
        // Advancing by the period, not to now, keeps a late call from causing drift, and the loop
        // raises one IRQ per elapsed period. The old count must be used here, before next_count
        // replaces it.
        c.start += period_ticks(c);
        if (c.next_count) {
            c.count = c.next_count;
            c.next_count = 0;
        }
        pit->services->raise_irq(pit->services->machine, pit->irq);
    }
}

}  // namespace

// Must run before any port access or event, as these read the clock through services.
void pit_reset(pit_t* pit, const device_services_t* services, int irq) {
    pit->services = services;
    pit->irq = irq;
    for (pit_channel_t& c : pit->channel) c = pit_channel_t{3, 3, false, false, 0, 65536, 0, false, 0, false, 0};
    pit->channel[0].counting = true;
    pit->channel[0].start = services->now(services->machine);
}

port_handler_t pit_ports(pit_t* pit) { return {pit, port_read, port_write}; }

event_source_t pit_source(pit_t* pit) { return {pit, next_event, fire}; }
