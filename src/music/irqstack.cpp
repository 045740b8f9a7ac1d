/*
 * Allocates and frees a handler's private stack and runs its callback there, with a running flag
 * keeping a nested tick off a stack in use.
 */
#include "music/irqstack.h"

#include <cstdlib>

#include "platform/platform.h"

void* (*irq_stack_alloc)(size_t size) = std::malloc;

bool irq_stack_open(uint8_t** stack, void** top, volatile uint8_t* running) {
    uint8_t* buf = static_cast<uint8_t*>(irq_stack_alloc(IRQ_STACK_SIZE));
    if (!buf) return false;
    *stack = buf;
    *top = buf + IRQ_STACK_SIZE;
    *running = 0;
    return true;
}

void irq_stack_close(uint8_t** stack, void** top) {
    std::free(*stack);
    *stack = nullptr;
    *top = nullptr;
}

void irq_run_callback(volatile uint8_t* running, void* stack_top, void (*proc)(void*), void* parm) {
    if (!proc || *running) return;
    *running = 1;
    // Later ticks can interrupt the callback from here, so the flag is already set.
    cpu_sti();
    cpu_call_on_stack(stack_top, proc, parm);
    cpu_cli();
    *running = 0;
}

void irq_unmask_irq8() { outp(0xA1, inp(0xA1) & ~1); }
