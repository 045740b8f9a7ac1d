/*
 * Keeps a clock chip's registers in step with the machine clock by counting crystal ticks and
 * acting only where something happens: at whole seconds and at periodic interrupt points. The
 * event source reports the next such tick, and fire steps through those due, updating the
 * registers and latching flags. Port accesses work on the same register array, so a write to
 * register A or B changes the next event or the time format. Reading register C clears its flags
 * and lets a new interrupt edge through.
 */
#include "devices/cmos.h"

namespace {

constexpr uint64_t CRYSTAL_HZ = 32768;
constexpr uint8_t REG_A = 0x0A, REG_B = 0x0B, REG_C = 0x0C, REG_D = 0x0D;
constexpr uint8_t B_PIE = 0x40, B_UIE = 0x10, B_BINARY = 0x04, B_24H = 0x02;
constexpr uint8_t C_IRQF = 0x80, C_PF = 0x40, C_UF = 0x10;

// Rounds up, so an event never fires early: crystal tick 32 falls at 13982.6 machine ticks and
// gives 13983.
uint64_t crystal_time(uint64_t crystal_tick) {
    // The first machine tick at or after the crystal tick.
    return (crystal_tick * MACHINE_HZ + CRYSTAL_HZ - 1) / CRYSTAL_HZ;
}

uint32_t periodic_interval(const cmos_t& rtc) {  // crystal ticks per periodic interrupt, 0 = off
    uint8_t code = rtc.ram[REG_A] & 15;
    return code ? 1u << (code - 1) : 0;
}

uint8_t encode(const cmos_t& rtc, uint32_t v) {
    if (rtc.ram[REG_B] & B_BINARY) return uint8_t(v);
    return uint8_t((v / 10) << 4 | v % 10);
}

bool is_leap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rebuilds the time registers from the seconds count. Day 59 loses January's 31, leaving 28, which
// is below February's 29 in 2000, so it is stored as 29 February.
void store_time(cmos_t& rtc) {
    static const uint8_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint64_t days = rtc.seconds / 86400;
    uint32_t rest = uint32_t(rtc.seconds % 86400);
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
    rtc.ram[0] = encode(rtc, rest % 60);
    rtc.ram[2] = encode(rtc, rest / 60 % 60);
    if (rtc.ram[REG_B] & B_24H) {
        rtc.ram[4] = encode(rtc, hour);
    } else {
        // Hours 0 and 12 both show as 12, with bit 7 marking the afternoon: 13 in BCD becomes
        // 0x81.
        uint32_t h12 = hour % 12 ? hour % 12 : 12;
        rtc.ram[4] = uint8_t(encode(rtc, h12) | (hour >= 12 ? 0x80 : 0));
    }
    // Divides afresh because the loops above have reduced `days` to a day within the month.
    rtc.ram[6] = uint8_t((rtc.seconds / 86400 + 6) % 7 + 1);  // 1 = Sunday; 2000-01-01 was a Saturday
    rtc.ram[7] = encode(rtc, uint32_t(days) + 1);
    rtc.ram[8] = encode(rtc, month + 1);
    rtc.ram[9] = encode(rtc, year % 100);
    rtc.ram[0x32] = encode(rtc, year / 100);
}

// The flag latches even when its interrupt is disabled; IRQF then blocks further edges until
// register C is read.
void set_flag(cmos_t& rtc, uint8_t flag, uint8_t enable) {
    rtc.ram[REG_C] |= flag;
    if ((rtc.ram[REG_B] & enable) && !(rtc.ram[REG_C] & C_IRQF)) {
        rtc.ram[REG_C] |= C_IRQF;
        rtc.services->raise_irq(rtc.services->machine, rtc.irq);
    }
}

// The +1 makes the result strictly later than the current tick, which lets the loop in fire end.
uint64_t next_crystal_event(const cmos_t& rtc) {
    uint64_t next_second = (rtc.crystal / CRYSTAL_HZ + 1) * CRYSTAL_HZ;
    uint32_t interval = periodic_interval(rtc);
    if (!interval) return next_second;
    uint64_t next_periodic = (rtc.crystal / interval + 1) * interval;
    return next_periodic < next_second ? next_periodic : next_second;
}

uint64_t next_event(void* ctx) { return crystal_time(next_crystal_event(*static_cast<const cmos_t*>(ctx))); }

void fire(void* ctx, uint64_t now) {
    cmos_t& rtc = *static_cast<cmos_t*>(ctx);
    while (crystal_time(next_crystal_event(rtc)) <= now) {
        rtc.crystal = next_crystal_event(rtc);
        uint32_t interval = periodic_interval(rtc);
        // Intervals are powers of two up to 16384, so a whole second is also a periodic point;
        // both flags then share one edge.
        if (interval && rtc.crystal % interval == 0) set_flag(rtc, C_PF, B_PIE);
        if (rtc.crystal % CRYSTAL_HZ == 0) {
            rtc.seconds++;
            store_time(rtc);
            set_flag(rtc, C_UF, B_UIE);
        }
    }
}

uint32_t port_read(void* ctx, uint16_t port, int) {
    cmos_t& rtc = *static_cast<cmos_t*>(ctx);
    if (!(port & 1)) return 0xFF;  // the index port is write-only
    uint8_t value = rtc.ram[rtc.index];
    if (rtc.index == REG_C) rtc.ram[REG_C] = 0;
    return value;
}

void port_write(void* ctx, uint16_t port, uint32_t value, int) {
    cmos_t& rtc = *static_cast<cmos_t*>(ctx);
    if (!(port & 1)) {
        rtc.index = value & 0x7F;
        rtc.nmi_disabled = value & 0x80;
        return;
    }
    switch (rtc.index) {
    case REG_A: rtc.ram[REG_A] = uint8_t(value & 0x7F); break;  // UIP is read-only
    case REG_B:
        rtc.ram[REG_B] = uint8_t(value);
        // The new mode must be in register B first, since the encoding reads it.
        store_time(rtc);
        break;
    case REG_C:
    case REG_D: break;  // read-only
    default: rtc.ram[rtc.index] = uint8_t(value); break;
    }
}

}  // namespace

void cmos_reset(cmos_t* rtc, const device_services_t* services, int irq) {
    *rtc = cmos_t{};
    rtc->services = services;
    rtc->irq = irq;
    rtc->ram[REG_A] = 0x26;  // 32768 Hz time base, periodic rate 1024 Hz (off until PIE)
    rtc->ram[REG_B] = B_24H;
    rtc->ram[REG_D] = 0x80;  // valid RAM and time
    rtc->index = REG_D;
    rtc->seconds = services->time_of_day(services->machine);
    store_time(*rtc);
}

port_handler_t cmos_ports(cmos_t* rtc) { return {rtc, port_read, port_write}; }

event_source_t cmos_source(cmos_t* rtc) { return {rtc, next_event, fire}; }

// Code 6 gives 32768 >> 5 = 1024 Hz.
uint32_t cmos_periodic_rate(uint8_t rate_code) {
    rate_code &= 15;
    return rate_code ? 32768u >> (rate_code - 1) : 0;
}
