// The MC146818 CMOS real-time clock: index port 0x70 (bit 7 disables NMI), data port 0x71,
// 128 bytes. Modelled: time of day (BCD or binary, 12/24 h per register B) advancing once
// a second from a 32768 Hz crystal, register A's rate select for the periodic interrupt
// (32768 >> (rate - 1) Hz), register B's PIE/UIE enables, register C's flags (read clears
// them; IRQ8 gets one rising edge when IRQF becomes set, so a handler that does not read C
// gets no further interrupts), register D's valid-RAM bit. Left out: alarms, daylight
// saving, divider reset and SET-mode stopping the clock.
#pragma once

#include <cstdint>

struct cmos_t {
    uint8_t ram[128];
    uint8_t index;
    bool nmi_disabled;
    uint64_t crystal;  // crystal ticks counted (32768 per second) up to the last event
};

// time_of_day: seconds since 2000-01-01 00:00:00 at machine time 0.
void cmos_reset(uint64_t time_of_day);
void cmos_attach();
const cmos_t& cmos_state();
// Periodic interrupt rate in Hz for a rate code, 0 when off.
uint32_t cmos_periodic_rate(uint8_t rate_code);
