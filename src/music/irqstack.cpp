#include "music/irqstack.h"

#include <cstdlib>

#include "platform/platform.h"

void* (*irq_stack_alloc)(size_t size) = std::malloc;

void irq_stack_free(void* stack) { std::free(stack); }

void irq_run_callback(volatile uint8_t* running, void* stack_top, void (*proc)(void*), void* parm) {
    if (!proc || *running) return;
    *running = 1;
    cpu_sti();
    cpu_call_on_stack(stack_top, proc, parm);
    cpu_cli();
    *running = 0;
}
