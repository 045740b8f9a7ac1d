// The IRQ0 music timer: the PIT is reprogrammed to the module's rate and the callback runs
// on a private stack, never re-entered; the previous handler (the BIOS clock) keeps being
// called at 18.2 Hz through a PIT-clock accumulator.
#pragma once

#include <cstdint>

#include "platform/platform.h"

typedef void (*irq0_proc_t)(void* parm);

extern irq0_proc_t irq0_timerProc;
extern void* irq0_timerProcParm;
extern isr_t irq0_oldhandler;
extern uint8_t* irq0_stackbuf;
extern void* irq0_stacktop;
extern volatile uint8_t irq0_stackused;
extern volatile uint32_t irq0_tick;
extern volatile uint32_t irq0_delta_acc;
extern volatile uint32_t irq0_delta;

// Start-up, foreground: installs the handler at the BIOS rate with no callback. When the
// stack cannot be allocated nothing is installed, and set/free then do nothing.
void irq0_initTimer();
// Foreground (and the player's callback at a song change): the callback and its rate,
// OPMPLAY_PIT_HZ / divisor calls per second.
void irq0_setTimer(irq0_proc_t proc, uint32_t divisor, void* parm);
// Teardown: the BIOS vector and rate back, the stack released. Harmless when repeated.
void irq0_freeTimer();
uint32_t irq0_getTick();
void irq0_setTick(uint32_t value);
// The interrupt 0x08 handler.
void irq0_handler();
