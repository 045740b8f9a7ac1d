#include "devices/cmos.h"

#include "machine/bus.h"
#include "machine/machine.h"

namespace {

constexpr uint64_t CRYSTAL_HZ = 32768;
constexpr uint8_t REG_A = 0x0A, REG_B = 0x0B, REG_C = 0x0C, REG_D = 0x0D;
constexpr uint8_t B_PIE = 0x40, B_UIE = 0x10, B_BINARY = 0x04, B_24H = 0x02;
constexpr uint8_t C_IRQF = 0x80, C_PF = 0x40, C_UF = 0x10;

cmos_t rtc;
uint64_t seconds;  // time of day, seconds since 2000-01-01

uint64_t crystal_time(uint64_t crystal_tick) {
    // The first machine tick at or after the crystal tick.
    return (crystal_tick * MACHINE_HZ + CRYSTAL_HZ - 1) / CRYSTAL_HZ;
}

uint32_t periodic_interval() {  // crystal ticks per periodic interrupt, 0 = off
    uint8_t code = rtc.ram[REG_A] & 15;
    return code ? 1u << (code - 1) : 0;
}

uint8_t encode(uint32_t v) {
    if (rtc.ram[REG_B] & B_BINARY) return uint8_t(v);
    return uint8_t((v / 10) << 4 | v % 10);
}

bool is_leap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void store_time() {
    static const uint8_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint64_t days = seconds / 86400;
    uint32_t rest = uint32_t(seconds % 86400);
    uint32_t year = 2000;
    while (days >= (is_leap(year) ? 366u : 365u)) days -= is_leap(year++) ? 366 : 365;
    uint32_t month = 0;
    while (true) {
        uint32_t length = month_days[month] + (month == 1 && is_leap(year));
        if (days < length) break;
        days -= length;
        month++;
    }
    uint32_t hour = rest / 3600;
    rtc.ram[0] = encode(rest % 60);
    rtc.ram[2] = encode(rest / 60 % 60);
    if (rtc.ram[REG_B] & B_24H) {
        rtc.ram[4] = encode(hour);
    } else {
        uint32_t h12 = hour % 12 ? hour % 12 : 12;
        rtc.ram[4] = uint8_t(encode(h12) | (hour >= 12 ? 0x80 : 0));
    }
    rtc.ram[6] = uint8_t((seconds / 86400 + 6) % 7 + 1);  // 1 = Sunday; 2000-01-01 was a Saturday
    rtc.ram[7] = encode(uint32_t(days) + 1);
    rtc.ram[8] = encode(month + 1);
    rtc.ram[9] = encode(year % 100);
    rtc.ram[0x32] = encode(year / 100);
}

void set_flag(uint8_t flag, uint8_t enable) {
    rtc.ram[REG_C] |= flag;
    if ((rtc.ram[REG_B] & enable) && !(rtc.ram[REG_C] & C_IRQF)) {
        rtc.ram[REG_C] |= C_IRQF;
        machine_irq_raise(8);
    }
}

uint64_t next_crystal_event() {
    uint64_t next_second = (rtc.crystal / CRYSTAL_HZ + 1) * CRYSTAL_HZ;
    uint32_t interval = periodic_interval();
    if (!interval) return next_second;
    uint64_t next_periodic = (rtc.crystal / interval + 1) * interval;
    return next_periodic < next_second ? next_periodic : next_second;
}

uint64_t next_event(void*) { return crystal_time(next_crystal_event()); }

void fire(void*, uint64_t now) {
    while (crystal_time(next_crystal_event()) <= now) {
        rtc.crystal = next_crystal_event();
        uint32_t interval = periodic_interval();
        if (interval && rtc.crystal % interval == 0) set_flag(C_PF, B_PIE);
        if (rtc.crystal % CRYSTAL_HZ == 0) {
            seconds++;
            store_time();
            set_flag(C_UF, B_UIE);
        }
    }
}

uint32_t port_read(void*, uint16_t port, int) {
    if (port == 0x70) return 0xFF;  // the index port is write-only
    uint8_t value = rtc.ram[rtc.index];
    if (rtc.index == REG_C) rtc.ram[REG_C] = 0;
    return value;
}

void port_write(void*, uint16_t port, uint32_t value, int) {
    if (port == 0x70) {
        rtc.index = value & 0x7F;
        rtc.nmi_disabled = value & 0x80;
        return;
    }
    switch (rtc.index) {
    case REG_A: rtc.ram[REG_A] = uint8_t(value & 0x7F); break;  // UIP is read-only
    case REG_B:
        rtc.ram[REG_B] = uint8_t(value);
        store_time();
        break;
    case REG_C:
    case REG_D: break;  // read-only
    default: rtc.ram[rtc.index] = uint8_t(value); break;
    }
}

}  // namespace

void cmos_reset(uint64_t time_of_day) {
    rtc = cmos_t{};
    rtc.ram[REG_A] = 0x26;  // 32768 Hz time base, periodic rate 1024 Hz (off until PIE)
    rtc.ram[REG_B] = B_24H;
    rtc.ram[REG_D] = 0x80;  // valid RAM and time
    rtc.index = REG_D;
    seconds = time_of_day;
    store_time();
}

void cmos_attach() {
    bus_device_t dev;
    dev.read = port_read;
    dev.write = port_write;
    bus_map(0x70, 0x71, dev);
    machine_add_source({nullptr, next_event, fire});
}

const cmos_t& cmos_state() { return rtc; }

uint32_t cmos_periodic_rate(uint8_t rate_code) {
    rate_code &= 15;
    return rate_code ? 32768u >> (rate_code - 1) : 0;
}
