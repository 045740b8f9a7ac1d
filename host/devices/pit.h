// The 8254 programmable interval timer: three channels on a 1193181.666 Hz input clock
// (one PIT clock = 12 master ticks), control port at base+3, data ports at base+0..2.
// Channel 0's output drives its IRQ line: in modes 2 and 3 one rising edge per `count`
// clocks. Modelled: access modes (LSB, MSB, LSB then MSB), counter latch, a count of 0
// meaning 65536, a new count taking effect at the end of the running period, a control
// word stopping the channel until its count is written. Left out: gates (all high), modes
// 0, 1, 4, 5 as interrupt sources, BCD counting, read-back command.
#pragma once

#include <cstdint>

#include "devices/device.h"

struct pit_channel_t {
    uint8_t mode;
    uint8_t access;       // 1 LSB, 2 MSB, 3 LSB then MSB
    bool write_high;      // the next data write is the MSB
    bool read_high;       // the next data read is the MSB
    uint8_t low_written;  // LSB waiting for its MSB
    uint32_t count;       // 1-65536, the period in force
    uint32_t next_count;  // 0, or the count to use from the next period on
    bool counting;
    uint64_t start;       // tick at which the running period began
    bool latched;
    uint16_t latch;
};

struct pit_t {
    pit_channel_t channel[3];
    const device_services_t* services;
    int irq;  // the line channel 0 drives
};

// As the BIOS leaves it: channel 0 in mode 3 with the full count (18.2 Hz), counting from
// the services' current tick.
void pit_reset(pit_t* pit, const device_services_t* services, int irq);
// Four ports: data of channels 0-2, then the control port.
port_handler_t pit_ports(pit_t* pit);
// Channel 0's periods.
event_source_t pit_source(pit_t* pit);
