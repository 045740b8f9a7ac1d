#include "pixmora/timer.h"

#include <cstring>

#include "pixmora/cpuid.h"
#include "pixmora/pixmora.h"
#include "pixmora/rtctimer.h"
#include "platform/platform.h"

volatile uint64_t tsc_rate = 0;
volatile uint64_t tsc_start = 0;

namespace {

constexpr uint32_t BIOS_TICK_COUNT = 0x46C;  // dword, advanced about 18.2 times a second
constexpr uint64_t MS_PER_BIOS_TICK = 55;
constexpr uint32_t RTC_RATE_1024HZ = 6;

bool has_tsc() { return cpuid.features_edx & CPUID_EDX_TSC; }

// The RTC runs for the clock without a TSC, and for the caller's callback on request.
bool rtc_wanted() { return !has_tsc() || (pxm_flags & PXM_FLAG_RTCTIMER); }

uint32_t bios_ticks() {
    uint32_t ticks = 0;
    if (const void* p = mem_linear(BIOS_TICK_COUNT, 4)) std::memcpy(&ticks, p, 4);
    return ticks;
}

void wait_bios_tick_change() {
    const uint32_t before = bios_ticks();
    while (bios_ticks() == before) cpu_pause();
}

// The RTC tick count, read as a poll: the interrupt that advances it needs the machine.
uint32_t rtc_ticks() {
    cpu_pause();
    return rtc_getTick();
}

}  // namespace

uint32_t pxm_inittimer() {
    _cpuidget();
    if (has_tsc()) {
        wait_bios_tick_change();
        tsc_start = cpu_rdtsc();
        wait_bios_tick_change();
        tsc_rate = (cpu_rdtsc() - tsc_start) * 1000 / MS_PER_BIOS_TICK;
        cpuid.tsc_hz = tsc_rate;
        tsc_start = cpu_rdtsc();
    }
    if (rtc_wanted()) rtc_initTimer(RTC_RATE_1024HZ);
    return 0;
}

uint32_t pxm_freetimer() {
    if (rtc_wanted()) rtc_freeTimer();
    return 0;
}

uint32_t pxm_resettimer() {
    if (has_tsc())
        tsc_start = cpu_rdtsc();
    else
        rtc_setTick(0);
    return 0;
}

uint32_t pxm_settimer(void (*proc)(void*), uint32_t rate, void* parm) {
    if (!(pxm_flags & PXM_FLAG_RTCTIMER)) return 1;
    rtc_setTimer(proc, rate, parm);
    return 0;
}

// A clock that was never started (PXM_FLAG_NOTIMER, or no RTC stack) reads 0 rather
// than dividing by a zero rate.

uint64_t pxm_getms() {
    if (has_tsc()) {
        const uint64_t rate = tsc_rate;
        return rate ? (cpu_rdtsc() - tsc_start) * 1000 / rate : 0;
    }
    const uint64_t t = rtc_ticks(), r = rtc_getTimerRate();
    return r ? t * 1000 / r : 0;
}

uint64_t pxm_get16() {
    if (has_tsc()) {
        const uint64_t rate = tsc_rate;
        return rate ? ((cpu_rdtsc() - tsc_start) << 16) / rate : 0;
    }
    const uint64_t t = rtc_ticks(), r = rtc_getTimerRate();
    return r ? (t << 16) / r : 0;
}

double pxm_getfloat() {
    if (has_tsc()) {
        const uint64_t rate = tsc_rate;
        return rate ? double(cpu_rdtsc() - tsc_start) / double(rate) : 0.0;
    }
    const uint64_t t = rtc_ticks(), r = rtc_getTimerRate();
    return r ? double(t) / double(r) : 0.0;
}
