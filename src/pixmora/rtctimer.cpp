/*
 * Calls a callback at a chosen fraction of the CMOS clock's periodic interrupt rate. rtc_initTimer
 * claims a stack, vector 0x70 and the chip; rtc_setTimer supplies callback and step; rtc_handler
 * counts and dispatches; rtc_freeTimer restores the vector. A non-null rtc_stackbuf marks the
 * timer as installed.
 */
#include "pixmora/rtctimer.h"

#include "music/irqstack.h"

rtc_proc_t rtc_timerProc = nullptr;
void* rtc_timerProcParm = nullptr;
isr_t rtc_oldhandler = nullptr;
uint8_t* rtc_stackbuf = nullptr;
void* rtc_stacktop = nullptr;
volatile uint8_t rtc_stackused = 0;
volatile uint32_t rtc_tick = 0;
volatile uint32_t rtc_delta_acc = 0;
volatile uint32_t rtc_delta = 0;
uint32_t rtc_timerRate = 0;
uint32_t rtc_clockDivisor = 0;

static constexpr uint8_t CMOS_INDEX = 0x70, CMOS_DATA = 0x71;
static constexpr uint8_t NMI_OFF = 0x80;
static constexpr uint8_t REG_A = 0x0A, REG_B = 0x0B, REG_C = 0x0C, REG_D = 0x0D;
static constexpr uint8_t PERIODIC_ENABLE = 0x40;

static uint8_t cmos_read(uint8_t index) {
    outp(CMOS_INDEX, index);
    return inp(CMOS_DATA);
}

// Reading register D with NMI enabled again ends the access sequence.
static void cmos_release() {
    outp(CMOS_INDEX, REG_D);
    inp(CMOS_DATA);
}

void rtc_initTimer(uint32_t code) {
    if (rtc_stackbuf) return;  // already installed
    rtc_clockDivisor = code & 15;
    // Code 6 gives 32768 >> 5 = 1024 Hz; code 0 selects no rate.
    rtc_timerRate = rtc_clockDivisor ? 32768u >> (rtc_clockDivisor - 1) : 0;
    if (!irq_stack_open(&rtc_stackbuf, &rtc_stacktop, &rtc_stackused)) return;
    cpu_cli();
    rtc_oldhandler = int_get_vector(0x70);
    int_set_vector(0x70, rtc_handler);
    irq_unmask_irq8();
    uint8_t a = cmos_read(NMI_OFF | REG_A);
    outp(CMOS_DATA, uint8_t((a & 0xF0) | (code & 15)));
    uint8_t b = cmos_read(NMI_OFF | REG_B);
    outp(CMOS_DATA, uint8_t(b | PERIODIC_ENABLE));
    cmos_release();
    rtc_tick = 0;
    cpu_sti();
}

void rtc_setTimer(rtc_proc_t proc, uint32_t step, void* parm) {
    if (!rtc_stackbuf) return;
    cpu_cli();
    rtc_timerProc = proc;
    rtc_delta = step;
    rtc_timerProcParm = parm;
    rtc_delta_acc = 0;
    cpu_sti();
}

void rtc_freeTimer() {
    if (!rtc_stackbuf) return;
    cpu_cli();
    int_set_vector(0x70, rtc_oldhandler);
    uint8_t a = cmos_read(NMI_OFF | REG_A);
    outp(CMOS_DATA, uint8_t((a & 0xF0) | 6));
    uint8_t b = cmos_read(NMI_OFF | REG_B);
    outp(CMOS_DATA, uint8_t(b & ~PERIODIC_ENABLE));
    cmos_release();
    cpu_sti();
    irq_stack_close(&rtc_stackbuf, &rtc_stacktop);
}

uint32_t rtc_getTick() { return rtc_tick; }

void rtc_setTick(uint32_t value) { rtc_tick = value; }

uint32_t rtc_getTimerRate() { return rtc_timerRate; }

void rtc_handler() {
    cpu_cli();
    rtc_tick = rtc_tick + 1;
    // Reading register C acknowledges the interrupt; until that is done the chip raises no further
    // one.
    while (cmos_read(REG_C) & 0x80) {
    }
    // IRQ8 comes through the second controller, so both need an end of interrupt, second one
    // first.
    outp(0xA0, 0x20);
    outp(0x20, 0x20);
    // Tested before the step is added: with step 0x8000 the callback runs on interrupts 3, 5, 7
    // and so on, every second one.
    if (rtc_delta_acc >= 0x10000) {
        rtc_delta_acc = rtc_delta_acc - 0x10000;
        irq_run_callback(&rtc_stackused, rtc_stacktop, rtc_timerProc, rtc_timerProcParm);
    }
    rtc_delta_acc = rtc_delta_acc + rtc_delta;
}
