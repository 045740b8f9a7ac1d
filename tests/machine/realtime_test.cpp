// Real time: a driver thread runs the clock from the host's monotonic clock and delivers
// interrupts on its own thread; the foreground's cli/sti section is atomic against them.
// Bounds are loose: the host may be busy.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/mainprops.h"
#include "machine/machine.h"
#include "music/irq0.h"
#include "platform/platform.h"
#include <gtest/gtest.h>

namespace {

std::atomic<int> calls{0};
std::atomic<bool> inside_section{false};
std::atomic<int> overlaps{0};

void callback(void*) {
    calls++;
    if (inside_section) overlaps++;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(Realtime, DriverThreadDeliversAndCliHoldsItOff) {
    machine_options_t o;
    o.mode = MACHINE_REALTIME;
    o.card_base = 0;
    machine_init(o);
    mainprops_reset();
    machine_realtime_start();
    irq0_initTimer();
    irq0_setTimer(callback, 19886, nullptr);
    for (int i = 0; i < 100 && calls < 10; i++) sleep_ms(20);
    EXPECT_GE(calls.load(), 10);  // about 60 per second

    cpu_cli();
    inside_section = true;
    int before = calls;
    sleep_ms(100);
    int during = calls - before;
    inside_section = false;
    cpu_sti();
    EXPECT_EQ(during, 0);
    EXPECT_EQ(overlaps.load(), 0);
    for (int i = 0; i < 100 && calls == before; i++) sleep_ms(20);
    EXPECT_GT(calls.load(), before);  // delivery goes on after sti

    irq0_freeTimer();
    machine_shutdown();
}
