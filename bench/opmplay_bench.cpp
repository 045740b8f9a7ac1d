// Decoder speed: ticks per second of opmplay_tick on a large module (18 busy channels,
// half their frames back-references), writing through the real esfm_out to the virtual
// PC's card. The baseline in the same run is the chip output alone: as many esfm_out
// calls as the module makes per tick on average. The table at the end gives the decoder's
// share of a tick's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_times.h"
#include "app/mainprops.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "music/opmplay.h"
#include "support/opmimage.h"

namespace {

typedef std::vector<uint8_t> bytes;

constexpr int BLOCKS = 1200;  // per channel: 16 frames each, so 19200 ticks
constexpr int FRAMES_PER_BLOCK = 16;

// Channel streams of blocks: eight written frames (register writes, sometimes a key
// event), then eight one-frame back-references to them in another order.
bytes channel_stream(uint32_t seed) {
    uint32_t x = seed;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    bytes s = {0xC0};
    for (int b = 0; b < BLOCKS; b++) {
        size_t starts[8];
        for (size_t& start : starts) {
            start = s.size();
            const int writes = 2 + int(rnd() % 5);
            for (int w = 0; w < writes; w++) {
                s.push_back(uint8_t(rnd() % 32));
                s.push_back(uint8_t(rnd()));
            }
            s.push_back(rnd() % 4 == 0 ? uint8_t(0xF2 | (rnd() & 1)) : uint8_t(0xFF));
        }
        for (int r = 0; r < 8; r++) {
            const size_t distance = s.size() - starts[rnd() % 8];
            s.push_back(uint8_t(0xE0 | distance >> 8));
            s.push_back(uint8_t(distance));
            s.push_back(1);
        }
    }
    s.push_back(0xFE);
    return s;
}

bytes large_module() {
    opm_module_t m;
    m.divisor = 0x4DAE;
    m.stream[0].assign(BLOCKS * FRAMES_PER_BLOCK, 0xFF);
    m.stream[0].push_back(0xFE);
    for (int k = 1; k < 19; k++) m.stream[k] = channel_stream(uint32_t(k) * 7919u);
    return m.image();
}

bytes module_image;
opmplay_context_t ctx;
opmplay_io_t io;
double writes_per_tick = 0;

uint64_t write_count = 0;
void count_writes(void*, const bus_access_t& a) {
    if (a.dir == BUS_WRITE && a.port == 0x221) write_count++;
}

void load_module() {
    io = opmplay_io_t{OPMPLAY_IO_MEMORY_INPLACE, module_image.data(), uint32_t(module_image.size()), 0, nullptr, nullptr};
    opmplay_init(&ctx);
    if (opmplay_load_header(&ctx, &io) != 0 || opmplay_load_module(&ctx, &io) != 0) {
        fprintf(stderr, "benchmark module does not load\n");
        exit(1);
    }
}

void setup() {
    machine_init(machine_options_t{});
    mainprops_reset();
    esfm_set_baseport(0x220);
    module_image = large_module();
    load_module();
    // One pass through the module to count its writes.
    _mainprops.fast = true;
    bus_set_observer(machine_bus(), count_writes, nullptr);
    int ticks = 0;
    while (opmplay_tick(&ctx) == 0) ticks++;
    bus_set_observer(machine_bus(), nullptr, nullptr);
    writes_per_tick = double(write_count) / ticks;
    load_module();
}

void BM_tick(benchmark::State& state) {
    _mainprops.fast = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(opmplay_tick(&ctx));
    state.counters["ticks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The chip output of an average tick without the decoder.
void BM_output_only(benchmark::State& state) {
    _mainprops.fast = state.range(0) != 0;
    const int per_tick = int(writes_per_tick + 0.5);
    uint16_t reg = 0;
    for (auto _ : state) {
        for (int i = 0; i < per_tick; i++) esfm_out(uint16_t(reg++ & 0x23F), uint8_t(i));
    }
    state.counters["ticks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_tick)->ArgName("fast")->Arg(1)->Arg(0);
BENCHMARK(BM_output_only)->ArgName("fast")->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setup();
    printf("module: %zu bytes, %.1f register writes per tick\n", module_image.size(), writes_per_tick);
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\ntick time / output-only time (the rest is the decoder's):\n");
    for (const char* arg : {"fast:1", "fast:0"}) {
        const auto t = reporter.seconds.find(std::string("BM_tick/") + arg);
        const auto o = reporter.seconds.find(std::string("BM_output_only/") + arg);
        if (t != reporter.seconds.end() && o != reporter.seconds.end())
            printf("  %s: %.2f  (%.0f ticks/s)\n", arg, t->second / o->second, 1.0 / t->second);
    }
    machine_shutdown();
    benchmark::Shutdown();
    return 0;
}
