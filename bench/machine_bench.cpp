// The deterministic machine's speed: virtual seconds of IRQ0 at 60 Hz (empty callback,
// BIOS clock chained) delivered per host second, reported as the counter "x_realtime". The
// machine has no sound card here, so the figure is the clock, the timers and the
// interrupt delivery alone; the chip's cost is measured by bench_esfm.
#include <benchmark/benchmark.h>

#include "app/mainprops.h"
#include "machine/machine.h"
#include "music/irq0.h"

static void empty_callback(void*) {}

static void boot() {
    machine_options_t o;
    o.card_base = 0;
    machine_init(o);
}

static void BM_Irq0At60Hz(benchmark::State& state) {
    boot();
    mainprops_reset();
    irq0_initTimer();
    irq0_setTimer(empty_callback, 19886, nullptr);
    const uint64_t virtual_seconds = 60;
    for (auto _ : state) {
        // A foreground that waits in polls of the usual step, as the program's loops do.
        uint64_t end = machine_now() + virtual_seconds * MACHINE_HZ;
        while (machine_now() < end) machine_poll();
    }
    irq0_freeTimer();
    state.counters["x_realtime"] = benchmark::Counter(double(virtual_seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["ticks"] = double(irq0_getTick());
}
BENCHMARK(BM_Irq0At60Hz)->Unit(benchmark::kMillisecond);

static void BM_Irq0At60HzLongWaits(benchmark::State& state) {
    boot();
    mainprops_reset();
    irq0_initTimer();
    irq0_setTimer(empty_callback, 19886, nullptr);
    const uint64_t virtual_seconds = 600;
    for (auto _ : state) machine_advance_to(machine_now() + virtual_seconds * MACHINE_HZ);
    irq0_freeTimer();
    state.counters["x_realtime"] = benchmark::Counter(double(virtual_seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Irq0At60HzLongWaits)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
