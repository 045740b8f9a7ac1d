// ESFM core speed: stereo samples per second (and as a multiple of the chip's own
// 49716 per second, "x_realtime"), for a silent chip and for a chip with all
// 18 channels keyed, four audible operators each, vibrato and tremolo on (with and
// without op 0 feedback). Instructions per sample come from callgrind, counting only
// inside esfm_chip_generate; the program prints the frames it generated in total:
//
//   valgrind --tool=callgrind --toggle-collect='esfm_chip_generate*'
//       --callgrind-out-file=/tmp/esfm.cg build/bin/bench_esfm
//       --benchmark_filter=BM_EsfmKeyed --benchmark_min_time=0.05
//   callgrind_annotate /tmp/esfm.cg | head -20     # total Ir / "frames generated"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "devices/esfm/synth.h"

namespace {

constexpr size_t FRAMES = 4096;
uint64_t frames_generated = 0;

void generate(esfm_chip_t* chip, std::vector<int16_t>* out, size_t frames) {
    out->resize(2 * frames);
    esfm_chip_generate(chip, out->data(), frames);
    frames_generated += frames;
}

// All 72 ops sounding: sustained sines (EGT, AR 15), each op its own pitch, ops 1-3
// modulated by the op before, OUT 4 on both sides, vibrato and tremolo at full depth.
void setup_keyed(esfm_chip_t* chip, bool feedback) {
    esfm_chip_reset(chip);
    esfm_chip_write_compat(chip, 0x105, 0x80);
    for (int c = 0; c < ESFM_CHANNELS; c++) {
        for (int o = 0; o < ESFM_OPS; o++) {
            const unsigned fnum = 0x158 + 23 * c + 7 * o;
            const unsigned mod = o == 0 ? (feedback ? 6 : 0) : 4;
            const uint8_t regs[8] = {0xE1, 0x04, 0xF0, 0x05, uint8_t(fnum & 0xFF), uint8_t(0x10 | (fnum >> 8)),
                                     uint8_t(0xF0 | (mod << 1)), uint8_t(0x80 | (o & 1 ? 2 : 0))};
            for (int r = 0; r < 8; r++) esfm_chip_write(chip, uint16_t(32 * c + 8 * o + r), regs[r]);
        }
        if (c < 16) {
            esfm_chip_write(chip, uint16_t(0x240 + c), 1);
        } else {
            esfm_chip_write(chip, uint16_t(0x250 + 2 * (c - 16)), 1);
            esfm_chip_write(chip, uint16_t(0x251 + 2 * (c - 16)), 1);
        }
    }
}

void run(benchmark::State& state, esfm_chip_t* chip) {
    std::vector<int16_t> out;
    generate(chip, &out, 2000);  // past the attack
    for (auto _ : state) {
        generate(chip, &out, FRAMES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * FRAMES));
    // How many times faster than the chip plays: the real-time audio path needs > 1.
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations() * FRAMES) / ESFM_RATE,
                                                      benchmark::Counter::kIsRate);
}

void BM_EsfmSilent(benchmark::State& state) {
    static esfm_chip_t chip;
    esfm_chip_reset(&chip);
    esfm_chip_write_compat(&chip, 0x105, 0x80);
    run(state, &chip);
}
BENCHMARK(BM_EsfmSilent);

void BM_EsfmKeyed(benchmark::State& state) {
    static esfm_chip_t chip;
    setup_keyed(&chip, false);
    run(state, &chip);
}
BENCHMARK(BM_EsfmKeyed);

void BM_EsfmKeyedFeedback(benchmark::State& state) {
    static esfm_chip_t chip;
    setup_keyed(&chip, true);
    run(state, &chip);
}
BENCHMARK(BM_EsfmKeyedFeedback);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "frames generated: %llu\n", (unsigned long long)frames_generated);
    return 0;
}
