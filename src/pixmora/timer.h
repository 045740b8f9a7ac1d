// The library's clock: elapsed time since its start or last reset, from the processor's
// time-stamp counter calibrated against the BIOS tick, or from the RTC periodic interrupt
// when there is no TSC (or the NOTSC option masks it). Also hands a periodic callback to
// the RTC interrupt when the caller asked for RTC timing (PXM_FLAG_RTCTIMER at pxm_init).
#pragma once

#include <cstdint>

// TSC ticks per second (also in cpuid.tsc_hz) and the TSC value of elapsed time zero.
// Written by the foreground only.
extern volatile uint64_t tsc_rate;
extern volatile uint64_t tsc_start;

// Called by pxm_init unless PXM_FLAG_NOTIMER: describes the CPU again, calibrates the TSC
// over one BIOS tick, starts the clock, and starts the RTC interrupt at 1024 Hz when there
// is no TSC or PXM_FLAG_RTCTIMER is set. Always 0.
uint32_t pxm_inittimer();
// Called by pxm_done: stops the RTC interrupt if pxm_inittimer started it. Always 0.
uint32_t pxm_freetimer();
// Elapsed time becomes zero (the program calls it once before the intro). Always 0.
uint32_t pxm_resettimer();
// Installs proc(parm) as the RTC interrupt's periodic callback with the 16.16 step
// `rate` per interrupt (see rtc_setTimer): 0 when accepted, 1 (nothing installed) unless
// PXM_FLAG_RTCTIMER was given to pxm_init. Foreground.
uint32_t pxm_settimer(void (*proc)(void*), uint32_t rate, void* parm);

// Elapsed time: milliseconds, 16.16 seconds, seconds. Foreground, every frame.
uint64_t pxm_getms();
uint64_t pxm_get16();
double pxm_getfloat();
