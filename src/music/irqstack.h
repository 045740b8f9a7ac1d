// The private stacks of the timer interrupts: the callback may reset the chip and load a
// song, so it never runs on the interrupted program's stack (which may be DOS's).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t IRQ_STACK_SIZE = 65536;

// Allocates one stack; null when memory is short. Replaceable so the failure path can be
// exercised.
extern void* (*irq_stack_alloc)(size_t size);
void irq_stack_free(void* stack);

// The callback step of both timer handlers: runs proc on the private stack with interrupts
// enabled, unless the previous call is still running (then this tick is dropped, not
// deferred). The running flag is set and cleared with interrupts disabled.
void irq_run_callback(volatile uint8_t* running, void* stack_top, void (*proc)(void*), void* parm);
