// The two music timers on the virtual PC: rates, dropped ticks, chaining to the BIOS
// clock, RTC mode, the exact port sequences, and the failure path of the stack allocation.
#include "../machine/machine_fixture.h"
#include "machine/bios.h"
#include "music/irq0.h"
#include "music/irqstack.h"
#include "pixmora/rtctimer.h"

namespace {

// Global because the callbacks are plain function pointers without captures; SetUp() clears it for
// each test.
int calls;
void count_call(void*) { calls++; }

// Fixture for both timers. Its teardown frees them whether or not the test installed them, which
// relies on the free functions doing nothing when there is nothing to release.
class TimerTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        calls = 0;
    }
    // The timers go first, while the machine whose ports and vectors they restore still exists.
    // The allocator is put back for the tests after the one that replaces it.
    void TearDown() override {
        irq0_freeTimer();
        rtc_freeTimer();
        irq_stack_alloc = std::malloc;
        MachineTest::TearDown();
    }
};

// Returns just the port accesses made by the action: the first take throws away anything recorded
// earlier. The action is a plain function pointer, so lambdas passed in cannot capture.
std::vector<bus_access_t> record_of(void (*action)()) {
    bus_take_record(machine_bus());
    bus_record(machine_bus(), true);
    action();
    bus_record(machine_bus(), false);
    return bus_take_record(machine_bus());
}

}  // namespace

TEST_F(TimerTest, SixtyHertzCallbackAndBiosClockAt18Point2) {
    irq0_initTimer();
    // The timer interrupts more often than the BIOS clock expects, so the handler passes on about
    // one interrupt in 65536 / 19886 = 3.3.
    irq0_setTimer(count_call, 19886, nullptr);
    uint32_t bios0 = bios_ticks();
    run_seconds(10);
    // 1193181.67 / 19886 = 60.001 per second; the BIOS clock keeps 18.2065 per second.
    EXPECT_NEAR(calls, 600, 1);
    EXPECT_NEAR(double(bios_ticks() - bios0), 182.06, 1.5);
    EXPECT_EQ(irq0_getTick(), uint32_t(calls));
}

TEST_F(TimerTest, DivisorOfAQuarterPassesEveryFourthInterruptOn) {
    irq0_initTimer();
    // 65536 / 16384 = 4 exactly. Two seconds bring about 146 interrupts and so about 36 BIOS
    // ticks.
    irq0_setTimer(count_call, 16384, nullptr);
    uint32_t bios0 = bios_ticks();
    run_seconds(2);
    uint32_t interrupts = irq0_getTick();
    EXPECT_NEAR(double(interrupts), 2 * 1193181.67 / 16384, 1);
    EXPECT_NEAR(double(bios_ticks() - bios0), interrupts / 4.0, 1);
}

TEST_F(TimerTest, LongCallbackLosesTicksButTheyAreCounted) {
    static int entered;
    entered = 0;
    irq0_initTimer();
    irq0_setTimer(
        [](void*) {
            // Only the first call is slow. It starts at period 1 and lasts until 4.5, so the
            // callback runs again at 5 and 6, three entries in all against six counted ticks.
            if (entered++ == 0) machine_spend(uint64_t(3.5 * 19886 * PIT_CLOCK_TICKS));  // 3.5 periods
        },
        19886, nullptr);
    machine_advance_to(machine_now() + uint64_t(6.5 * 19886 * PIT_CLOCK_TICKS));
    // Interrupts at periods 1..6: the first callback spans 2, 3 and 4, which are dropped.
    EXPECT_EQ(irq0_getTick(), 6u);
    EXPECT_EQ(entered, 3);
    EXPECT_EQ(irq0_stackused, 0);
}

TEST_F(TimerTest, RtcModeIrq0HandlerReopensIrq8) {
    _mainprops.use_irq0 = false;
    irq0_initTimer();
    // Bit 0 of the second interrupt controller's mask is IRQ8, the RTC's line. While it is set no
    // RTC interrupt arrives, so IRQ0 has to clear it.
    outp(0xA1, inp(0xA1) | 1);  // a program in the shell masks IRQ8
    run_seconds(0.06);          // one BIOS tick
    EXPECT_EQ(inp(0xA1) & 1, 0);
    outp(0xA1, inp(0xA1) | 1);
    // Switched without a new init: the handler must look at the setting when the interrupt comes.
    _mainprops.use_irq0 = true;
    run_seconds(0.06);
    EXPECT_EQ(inp(0xA1) & 1, 1);  // in IRQ0 mode it is left alone
}

TEST_F(TimerTest, RtcRatesAndCallbackStep) {
    rtc_initTimer(6);
    EXPECT_EQ(rtc_getTimerRate(), 1024u);
    // The step is in 65536ths of a tick per interrupt: 1024 * 3840 / 65536 = 60.
    rtc_setTimer(count_call, 3840, nullptr);  // 60 ticks per second at 1024 Hz
    run_seconds(5);
    EXPECT_NEAR(double(rtc_getTick()), 5 * 1024, 2);
    EXPECT_NEAR(calls, 300, 1);
    rtc_freeTimer();
    rtc_initTimer(3);
    EXPECT_EQ(rtc_getTimerRate(), 8192u);
    // Measured as a difference, so the check does not depend on whether a new init clears the
    // count.
    uint32_t before = rtc_getTick();
    run_seconds(0.5);
    EXPECT_NEAR(double(rtc_getTick() - before), 4096, 2);
}

TEST_F(TimerTest, RtcCallbackComesEvery17Or18Interrupts) {
    static std::vector<uint32_t> at;
    at.clear();
    rtc_initTimer(6);
    rtc_setTimer([](void*) { at.push_back(rtc_getTick()); }, 3840, nullptr);
    run_seconds(1);
    ASSERT_GT(at.size(), 10u);
    // 65536 / 3840 is 17.07, so the gap is mostly 17, with an 18 now and then to make up the
    // fraction.
    for (size_t i = 1; i < at.size(); i++) {
        uint32_t gap = at[i] - at[i - 1];
        EXPECT_TRUE(gap == 17 || gap == 18) << gap;
    }
}

TEST_F(TimerTest, Irq0PortSequences) {
    // Command 0x34 sets counter 0 to mode 2, low byte first; a count of 0 stands for 65536, the
    // BIOS rate.
    std::vector<bus_access_t> init = {bus_w8(0x43, 0x34), bus_w8(0x40, 0), bus_w8(0x40, 0)};
    EXPECT_EQ(record_of(irq0_initTimer), init);
    EXPECT_EQ(int_get_vector(0x08), irq0_handler);
    EXPECT_EQ(irq0_delta, 0x10000u);
    // 19886 is 0x4DAE, sent as 0xAE and then 0x4D.
    std::vector<bus_access_t> set = {bus_w8(0x43, 0x34), bus_w8(0x40, 0xAE), bus_w8(0x40, 0x4D)};
    EXPECT_EQ(record_of([] { irq0_setTimer(count_call, 19886, nullptr); }), set);
    isr_t bios = irq0_oldhandler;
    // Freeing goes back to mode 3 with the full count, and the old vector returns.
    std::vector<bus_access_t> done = {bus_w8(0x43, 0x36), bus_w8(0x40, 0), bus_w8(0x40, 0)};
    EXPECT_EQ(record_of(irq0_freeTimer), done);
    EXPECT_EQ(int_get_vector(0x08), bios);
}

TEST_F(TimerTest, Irq0HandlerAcknowledgesOrChains) {
    irq0_initTimer();
    // First interrupt: the accumulator is still 0, so the handler acknowledges itself.
    std::vector<bus_access_t> own = record_of([] { machine_advance_to(machine_now() + 65536ull * PIT_CLOCK_TICKS); });
    EXPECT_EQ(own, (std::vector<bus_access_t>{bus_w8(0x20, 0x20)}));
    // Second: the accumulator reached 0x10000, the BIOS clock runs and acknowledges.
    uint32_t ticks = bios_ticks();
    // The port record looks the same as for the first interrupt, so only the BIOS tick count tells
    // chaining from acknowledging. A handler that did both would write 0x20 twice.
    std::vector<bus_access_t> chained = record_of([] { machine_advance_to(machine_now() + 65536ull * PIT_CLOCK_TICKS); });
    EXPECT_EQ(chained, (std::vector<bus_access_t>{bus_w8(0x20, 0x20)}));
    EXPECT_EQ(bios_ticks(), ticks + 1);
}

TEST_F(TimerTest, RtcPortSequences) {
    // Unmasks IRQ8, writes rate 6 into register A and sets the periodic interrupt bit in register
    // B, 0x02 to 0x42. Bit 7 of the index holds off NMI meanwhile; the final select of register D
    // clears it again.
    std::vector<bus_access_t> init = {
        bus_r8(0xA1, 0xFF), bus_w8(0xA1, 0xFE), bus_w8(0x70, 0x8A), bus_r8(0x71, 0x26),
        bus_w8(0x71, 0x26), bus_w8(0x70, 0x8B), bus_r8(0x71, 0x02), bus_w8(0x71, 0x42),
        bus_w8(0x70, 0x0D), bus_r8(0x71, 0x80)};
    EXPECT_EQ(record_of([] { rtc_initTimer(6); }), init);
    EXPECT_EQ(int_get_vector(0x70), rtc_handler);
    // Setting the callback changes only the software step, so no port is touched.
    EXPECT_TRUE(record_of([] { rtc_setTimer(count_call, 3840, nullptr); }).empty());
    std::vector<bus_access_t> done = {bus_w8(0x70, 0x8A), bus_r8(0x71, 0x26), bus_w8(0x71, 0x26),
                                      bus_w8(0x70, 0x8B), bus_r8(0x71, 0x42), bus_w8(0x71, 0x02),
                                      bus_w8(0x70, 0x0D), bus_r8(0x71, 0x80)};
    EXPECT_EQ(record_of(rtc_freeTimer), done);
    EXPECT_EQ(inp(0xA1) & 1, 0);  // IRQ8 stays unmasked
}

TEST_F(TimerTest, RtcHandlerReadsRegisterCUntilClearAndAcknowledgesBoth) {
    rtc_initTimer(6);
    std::vector<bus_access_t> one = record_of([] {
        machine_advance_to(machine_now() + MACHINE_HZ / 1024 + 1);
    });
    // Register C reads 0xC0, interrupt and periodic flags, and reading clears it; left unread, it
    // would hold back further RTC interrupts. IRQ8 comes through the second controller, so both
    // get an end of interrupt, 0xA0 before 0x20.
    std::vector<bus_access_t> expect = {bus_w8(0x70, 0x0C), bus_r8(0x71, 0xC0), bus_w8(0x70, 0x0C),
                                        bus_r8(0x71, 0x00), bus_w8(0xA0, 0x20), bus_w8(0x20, 0x20)};
    EXPECT_EQ(one, expect);
}

TEST_F(TimerTest, NoStackMeansNothingInstalledAndSetFreeAreHarmless) {
    // Makes the stack allocation fail for both timers. The calls that follow must then leave ports
    // and vectors alone, even when free is called twice.
    irq_stack_alloc = [](size_t) -> void* { return nullptr; };
    isr_t bios08 = int_get_vector(0x08), bios70 = int_get_vector(0x70);
    std::vector<bus_access_t> none = record_of([] {
        irq0_initTimer();
        irq0_setTimer(count_call, 19886, nullptr);
        irq0_freeTimer();
        irq0_freeTimer();
        rtc_initTimer(6);
        rtc_setTimer(count_call, 3840, nullptr);
        rtc_freeTimer();
        rtc_freeTimer();
    });
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(int_get_vector(0x08), bios08);
    EXPECT_EQ(int_get_vector(0x70), bios70);
    // Lets time pass to show that the callback was not hooked up by some other route.
    run_seconds(0.5);
    EXPECT_EQ(calls, 0);
}

TEST_F(TimerTest, FreeTwiceRestoresOnceAndReleasesOnce) {
    irq0_initTimer();
    isr_t bios = irq0_oldhandler;
    irq0_freeTimer();
    // An empty record means the second free does not reprogram the timer, which by then belongs to
    // the BIOS again.
    EXPECT_TRUE(record_of(irq0_freeTimer).empty());
    EXPECT_EQ(int_get_vector(0x08), bios);
    EXPECT_EQ(irq0_stackbuf, nullptr);
}
