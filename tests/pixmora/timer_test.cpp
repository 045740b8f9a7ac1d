// The library's clock on the virtual PC: from the calibrated time-stamp counter and from
// the RTC interrupt (NOTSC, or a CPU without one), its three readings, reset, the RTC
// callback hand-over, and both time modes of the machine.
#include <chrono>
#include <cmath>
#include <thread>

#include "pixmora/timer.h"
#include "pixmora_fixture.h"
#include "platform/platform.h"

namespace {

int calls;
void count_call(void*) { calls++; }

// Seconds of virtual time the clock shows per second: the counter runs at 7 master ticks
// and is calibrated as if a BIOS tick (65536 PIT clocks) lasted 55 ms.
double tsc_seconds_per_second() {
    const double tick_seconds = 65536.0 * PIT_CLOCK_TICKS / MACHINE_HZ;
    return 0.055 / tick_seconds;
}

class ClockTest : public PixmoraTest {
protected:
    void SetUp() override {
        PixmoraTest::SetUp();
        calls = 0;
        rtc_timerProc = nullptr;
    }
};

}  // namespace

TEST_F(ClockTest, TscClockStartsAtZeroAndCountsSeconds) {
    init(PXM_FLAG_NOVBE);
    ASSERT_NE(tsc_rate, 0u);
    EXPECT_EQ(cpuid.tsc_hz, tsc_rate);
    // A little under the counter's real rate: one BIOS tick is 54.9 ms, not 55.
    EXPECT_LT(tsc_rate, uint64_t(7 * MACHINE_HZ));
    EXPECT_GT(tsc_rate, uint64_t(0.998 * 7 * MACHINE_HZ));
    EXPECT_LT(pxm_getfloat(), 0.001);

    run_seconds(2);
    const double k = tsc_seconds_per_second();
    const double t = pxm_getfloat();
    EXPECT_NEAR(t, 2 * k, 0.001);
    EXPECT_NEAR(double(pxm_getms()), 2000 * k, 2);
    EXPECT_NEAR(double(pxm_get16()), 2 * 65536 * k, 70);
    EXPECT_GE(pxm_getfloat(), t);  // each reading is a poll: time moves on

    pxm_resettimer();
    EXPECT_LT(pxm_getfloat(), 0.001);
    EXPECT_LT(pxm_getms(), 1u);
    run_seconds(0.5);
    EXPECT_NEAR(pxm_getfloat(), 0.5 * k, 0.001);
}

// On the RTC the clock advances in steps of 1/1024 s, as the interrupt counts.
TEST_F(ClockTest, RtcClockStepsInOne1024thOfASecond) {
    for (const char* host : {"", "cpu=486"}) {
        SCOPED_TRACE(host);
        boot_with(host);
        set_pixmora(*host ? "novbe" : "novbe notsc");
        init(0);
        EXPECT_EQ(int_get_vector(0x70), rtc_handler);
        EXPECT_EQ(rtc_getTimerRate(), 1024u);
        double last = pxm_getfloat();
        int steps = 0;
        for (int i = 0; i < 4000; ++i) {
            const double t = pxm_getfloat();
            EXPECT_EQ(t * 1024, std::floor(t * 1024));
            if (t != last) {
                EXPECT_DOUBLE_EQ(t - last, 1.0 / 1024);
                steps++;
            }
            last = t;
        }
        EXPECT_GT(steps, 10);
        run_seconds(1);
        const double t = pxm_getfloat();
        EXPECT_NEAR(t, last + 1.0, 2.0 / 1024);
        EXPECT_NEAR(double(pxm_getms()), t * 1000, 2);
        pxm_resettimer();
        EXPECT_LT(pxm_getfloat(), 2.0 / 1024);
        done();
    }
}

// Past 65536 ticks (64 s) the 16.16 reading, and past 4294968 ticks (70 minutes) the
// milliseconds, would wrap in 32 bits.
TEST_F(ClockTest, RtcReadingsDoNotWrap) {
    set_pixmora("novbe notsc");
    init(0);
    struct {
        uint32_t ticks;
    } cases[] = {{70000}, {4294968}, {4000000000u}};
    for (auto c : cases) {
        cpu_cli();  // no interrupt moves the count while it is read
        rtc_setTick(c.ticks);
        const uint64_t expected_ms = uint64_t(c.ticks) * 1000 / 1024;
        const uint64_t expected_16 = uint64_t(c.ticks) * 64;
        EXPECT_EQ(pxm_getms(), expected_ms) << c.ticks;
        EXPECT_EQ(pxm_get16(), expected_16) << c.ticks;
        EXPECT_DOUBLE_EQ(pxm_getfloat(), c.ticks / 1024.0) << c.ticks;
        cpu_sti();
    }
}

TEST_F(ClockTest, SettimerOnlyWithTheRtcFlag) {
    struct {
        const char* pixmora;
        uint32_t flags;
        uint32_t result;
        bool rtc_runs;
    } cases[] = {
        {"novbe", 0, 1, false},
        {"novbe notsc", 0, 1, true},  // the RTC runs as the clock but takes no callback
        {"novbe", PXM_FLAG_RTCTIMER, 0, true},
        {"novbe notsc", PXM_FLAG_RTCTIMER, 0, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.pixmora) + (c.flags ? " +rtc" : ""));
        boot(machine_options_t{});
        calls = 0;
        rtc_timerProc = nullptr;
        set_pixmora(c.pixmora);
        init(c.flags);
        EXPECT_EQ(int_get_vector(0x70) == rtc_handler, c.rtc_runs);
        EXPECT_EQ(pxm_settimer(count_call, 0x10000, &calls), c.result);
        EXPECT_EQ(rtc_timerProc == count_call, c.result == 0);
        run_seconds(1);
        // One call per interrupt at a step of 1.0.
        if (c.result == 0)
            EXPECT_NEAR(calls, 1024, 2);
        else
            EXPECT_EQ(calls, 0);
        done();
        EXPECT_NE(int_get_vector(0x70), rtc_handler);
    }
}

TEST_F(ClockTest, NotimerLeavesTheClockAlone) {
    for (const char* pixmora : {"novbe", "novbe notsc"}) {
        boot(machine_options_t{});
        set_pixmora(pixmora);
        tsc_rate = 0;
        init(PXM_FLAG_NOTIMER);
        EXPECT_NE(int_get_vector(0x70), rtc_handler);
        EXPECT_EQ(cpuid.tsc_hz, 0u);
        run_seconds(0.1);
        EXPECT_EQ(pxm_getms(), 0u) << pixmora;
        EXPECT_EQ(pxm_getfloat(), 0.0) << pixmora;
        done();
    }
}

// Real time: the clock follows the host clock. Bounds are loose: on a busy host the
// calibration sees the BIOS tick change late by a scheduler's delay.
TEST_F(ClockTest, RealTimeClockFollowsTheHost) {
    for (const char* pixmora : {"novbe", "novbe notsc"}) {
        SCOPED_TRACE(pixmora);
        boot_with("mode=realtime,card=0");
        machine_realtime_start();
        set_pixmora(pixmora);
        init(0);
        const double t0 = pxm_getfloat();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double t1 = pxm_getfloat();
        EXPECT_GT(t1 - t0, 0.15);
        EXPECT_LT(t1 - t0, 3.0);
        done();
        machine_shutdown();
    }
}
