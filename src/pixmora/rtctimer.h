// The RTC music timer: the CMOS clock's periodic interrupt (IRQ8) at a power-of-two rate,
// with a 16.16 accumulator that calls the callback whenever it passes one. Used by the
// library's clock when there is no time-stamp counter, and for music in RTC mode.
#pragma once

#include <cstdint>

#include "platform/platform.h"

typedef void (*rtc_proc_t)(void* parm);

extern rtc_proc_t rtc_timerProc;
extern void* rtc_timerProcParm;
extern isr_t rtc_oldhandler;
extern uint8_t* rtc_stackbuf;
extern void* rtc_stacktop;
extern volatile uint8_t rtc_stackused;
extern volatile uint32_t rtc_tick;
extern volatile uint32_t rtc_delta_acc;
extern volatile uint32_t rtc_delta;
extern uint32_t rtc_timerRate;
extern uint32_t rtc_clockDivisor;

// Foreground: starts the periodic interrupt at 32768 >> (code - 1) Hz. When the stack
// cannot be allocated nothing is installed, and set/free then do nothing.
void rtc_initTimer(uint32_t code);
// Foreground: the callback and its 16.16 step per interrupt; the accumulator restarts.
void rtc_setTimer(rtc_proc_t proc, uint32_t step, void* parm);
// Teardown: the vector back, the clock at 1024 Hz without periodic interrupts. Harmless
// when repeated.
void rtc_freeTimer();
uint32_t rtc_getTick();
void rtc_setTick(uint32_t value);
uint32_t rtc_getTimerRate();
// The interrupt 0x70 handler.
void rtc_handler();
