// What the two timer interrupts (irq0, pixmora's rtctimer) share: their private stacks
// (the callback may reset the chip and load a song, so it never runs on the interrupted
// program's stack, which may be DOS's), the call of the callback on it, and keeping IRQ8
// open.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t IRQ_STACK_SIZE = 65536;

// Allocates one stack; null when memory is short. Replaceable so the failure path can be
// exercised.
extern void* (*irq_stack_alloc)(size_t size);

// An init function's stack: allocated, *top at its end, *running cleared. False, with
// nothing set, when memory is short.
bool irq_stack_open(uint8_t** stack, void** top, volatile uint8_t* running);
// A free function's release: both pointers back to null.
void irq_stack_close(uint8_t** stack, void** top);

// The callback step of both timer handlers: runs proc on the private stack with interrupts
// enabled, unless the previous call is still running (then this tick is dropped, not
// deferred). The running flag is set and cleared with interrupts disabled.
void irq_run_callback(volatile uint8_t* running, void* stack_top, void (*proc)(void*), void* parm);

// Unmasks IRQ8 at the slave controller (read port 0xA1, clear bit 0, write it back).
void irq_unmask_irq8();
