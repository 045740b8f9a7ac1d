/*
 * Counts timer interrupts, passes some on to the previous handler and offers each one to the
 * callback. irq0_initTimer must come first: its stack buffer doubles as the installed flag that
 * irq0_setTimer and irq0_freeTimer test. Those functions change the vector, rate and callback with
 * interrupts off, so no tick sees a half-made change.
 */
#include "music/irq0.h"

#include "app/mainprops.h"
#include "music/irqstack.h"

irq0_proc_t irq0_timerProc = nullptr;
void* irq0_timerProcParm = nullptr;
isr_t irq0_oldhandler = nullptr;
uint8_t* irq0_stackbuf = nullptr;
void* irq0_stacktop = nullptr;
volatile uint8_t irq0_stackused = 0;
volatile uint32_t irq0_tick = 0;
volatile uint32_t irq0_delta_acc = 0;
volatile uint32_t irq0_delta = 0;

static constexpr uint8_t PIT_MODE2_LOHI = 0x34;  // channel 0, LSB then MSB, rate generator
static constexpr uint8_t PIT_MODE3_LOHI = 0x36;  // channel 0, LSB then MSB, square wave (BIOS)

static void pit_program(uint8_t mode, uint32_t divisor) {
    outp(0x43, mode);
    outp(0x40, uint8_t(divisor));
    outp(0x40, uint8_t(divisor >> 8));
}

void irq0_initTimer() {
    if (irq0_stackbuf) return;  // already installed
    if (!irq_stack_open(&irq0_stackbuf, &irq0_stacktop, &irq0_stackused)) return;
    cpu_cli();
    irq0_oldhandler = int_get_vector(0x08);
    pit_program(PIT_MODE2_LOHI, 0);
    irq0_timerProc = nullptr;
    // The PIT takes the divisor 0 written above as 65536.
    irq0_delta = 0x10000;
    irq0_delta_acc = 0;
    int_set_vector(0x08, irq0_handler);
    irq0_tick = 0;
    cpu_sti();
}

void irq0_setTimer(irq0_proc_t proc, uint32_t divisor, void* parm) {
    if (!irq0_stackbuf) return;  // not installed: the BIOS keeps its rate
    cpu_cli();
    irq0_timerProc = proc;
    irq0_delta = divisor;
    irq0_timerProcParm = parm;
    pit_program(PIT_MODE2_LOHI, divisor);
    cpu_sti();
}

void irq0_freeTimer() {
    if (!irq0_stackbuf) return;
    cpu_cli();
    int_set_vector(0x08, irq0_oldhandler);
    pit_program(PIT_MODE3_LOHI, 0);
    cpu_sti();
    irq_stack_close(&irq0_stackbuf, &irq0_stacktop);
}

uint32_t irq0_getTick() { return irq0_tick; }

void irq0_setTick(uint32_t value) { irq0_tick = value; }

void irq0_handler() {
    cpu_cli();
    irq0_tick = irq0_tick + 1;
    if (!_mainprops.use_irq0) irq_unmask_irq8();  // keep IRQ8 open in RTC mode
    // With divisor 0x4000, four ticks bring the sum to 0x10000 and the fifth calls the old
    // handler. Subtracting, not clearing, keeps the remainder, so the average rate holds.
    if (irq0_delta_acc >= 0x10000) {
        irq0_delta_acc = irq0_delta_acc - 0x10000;
        int_call(irq0_oldhandler);  // the BIOS clock acknowledges the controller itself
    } else {
        // Acknowledged before the callback, which runs with interrupts on, so a long callback does
        // not hold up later ticks.
        outp(0x20, 0x20);
    }
    irq_run_callback(&irq0_stackused, irq0_stacktop, irq0_timerProc, irq0_timerProcParm);
    irq0_delta_acc = irq0_delta_acc + irq0_delta;
    cpu_sti();
}
