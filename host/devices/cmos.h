// The MC146818 CMOS real-time clock: index port at base+0 (bit 7 disables NMI), data port
// at base+1, 128 bytes. Modelled: time of day (BCD or binary, 12/24 h per register B) advancing once
// a second from a 32768 Hz crystal, register A's rate select for the periodic interrupt
// (32768 >> (rate - 1) Hz), register B's PIE/UIE enables, register C's flags (read clears
// them; IRQ8 gets one rising edge when IRQF becomes set, so a handler that does not read C
// gets no further interrupts; the line is the record's `irq`), register D's valid-RAM bit. Left out: alarms, daylight
// saving, divider reset and SET-mode stopping the clock.
#pragma once

#include <cstdint>

#include "devices/device.h"

struct cmos_t {
    uint8_t ram[128];
    uint8_t index;
    bool nmi_disabled;
    uint64_t crystal;  // crystal ticks counted (32768 per second) up to the last event
    uint64_t seconds;  // time of day, seconds since 2000-01-01
    const device_services_t* services;
    int irq;
};

// Power-on at the services' time of day (their tick 0 is crystal tick 0).
void cmos_reset(cmos_t* rtc, const device_services_t* services, int irq);
// The index port, then the data port.
port_handler_t cmos_ports(cmos_t* rtc);
// The crystal's seconds and periodic interrupts.
event_source_t cmos_source(cmos_t* rtc);
// Periodic interrupt rate in Hz for a rate code, 0 when off.
uint32_t cmos_periodic_rate(uint8_t rate_code);
