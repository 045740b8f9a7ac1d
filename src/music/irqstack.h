// The private stacks of the timer interrupts: the callback may reset the chip and load a
// song, so it never runs on the interrupted program's stack (which may be DOS's).
#pragma once

#include <cstddef>

constexpr size_t IRQ_STACK_SIZE = 65536;

// Allocates one stack; null when memory is short. Replaceable so the failure path can be
// exercised.
extern void* (*irq_stack_alloc)(size_t size);
void irq_stack_free(void* stack);
