#include "music/irqstack.h"

#include <cstdlib>

void* (*irq_stack_alloc)(size_t size) = std::malloc;

void irq_stack_free(void* stack) { std::free(stack); }
