// ESFM core speed: stereo samples per second, and as a multiple of the chip's own 49716
// per second ("x_realtime", the baseline), for a silent chip, for a chip with all 18
// channels keyed, four audible operators each, vibrato and tremolo on (with and without
// op 0 feedback), for the first minute of the heaviest song of the playlist, first
// light, its register writes played on a chip of their own, and for the card's line-out
// stage alone.
//
// Instructions per sample come from callgrind, counting only inside esfm_chip_generate
// (anchor the filter: BM_EsfmKeyed alone would match BM_EsfmKeyedFeedback too); the
// program prints the frames it generated in total, to divide the total Ir by:
//
//   valgrind --tool=callgrind --toggle-collect='esfm_chip_generate*'
//       --callgrind-out-file=/tmp/esfm.cg build/bin/bench_esfm
//       --benchmark_filter='^BM_EsfmKeyed$' --benchmark_min_time=0.05
//   callgrind_annotate /tmp/esfm.cg | head -20     # total Ir / "frames generated"
//
// The song's instructions (register writes included) are counted inside
// esfm_bench_song_minute, one call per rendered minute (about four minutes under callgrind):
//
//   valgrind --tool=callgrind --toggle-collect='esfm_bench_song_minute*'
//       --callgrind-out-file=/tmp/song.cg build/bin/bench_esfm
//       --benchmark_filter='^BM_SongFirstLight$' --benchmark_min_time=0.05
//   callgrind_annotate /tmp/song.cg | head -20     # total Ir / "song minutes rendered"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mainprops.h"
#include "devices/esfm/lineout.h"
#include "devices/esfm/ports.h"
#include "devices/esfm/synth.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "music/esfmout.h"
#include "music/opmplay.h"
#include "music/unlz4.h"
#include "opmpack.h"
#include "reglog.h"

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

// The card's line-out stage on the keyed chip's output, in the same units: how much of a
// sample's time it adds to the chip's (compare x_realtime with BM_EsfmKeyed's).
void BM_LineOut(benchmark::State& state) {
    static esfm_chip_t chip;
    setup_keyed(&chip, false);
    std::vector<int16_t> chip_out, out;
    generate(&chip, &chip_out, FRAMES);
    esfm_lineout_t stage;
    esfm_lineout_init(&stage, ESFM_LINEOUT_GAIN_DB, ESFM_SAMPLE_HZ);
    for (auto _ : state) {
        out = chip_out;
        esfm_lineout_apply(&stage, out.data(), FRAMES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * FRAMES));
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations() * FRAMES) / ESFM_RATE,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineOut);

constexpr uint16_t CARD_BASE = 0x220;

// The song's register writes as the program sends them: the module unpacked and decoded
// tick by tick on the virtual PC, every write that reaches the chip logged with its tick.
struct song_capture_t {
    reglog_t log;
    uint32_t tick = 0;
    esfm_write_watch_t watch{CARD_BASE, 0};
};

void capture_write(void* ctx, const bus_access_t& a) {
    song_capture_t& c = *static_cast<song_capture_t*>(ctx);
    uint16_t reg;
    if (a.dir == BUS_WRITE && a.width == 8 && esfm_watch_write(&c.watch, a.port, uint8_t(a.value), &reg))
        c.log.writes.push_back(reglog_write_t{c.tick, reg, uint8_t(a.value)});
}

// The first `seconds` of a module file's register writes; false when it cannot be read.
bool song_log(const char* path, uint64_t seconds, reglog_t* out) {
    unlz4_context_t* lz = new unlz4_context_t;
    lz->file = std::fopen(path, "rb");
    const bool unpacked = lz->file && unlz4_decompress(lz) == 0;
    if (lz->file) std::fclose(lz->file);
    if (!unpacked) {
        delete lz;
        return false;
    }
    static opmplay_context_t ctx;
    opmplay_io_t io{OPMPLAY_IO_MEMORY_INPLACE, lz->out, lz->out_size, 0, nullptr, nullptr};
    opmplay_init(&ctx);
    bool ok = opmplay_load_header(&ctx, &io) == 0 && opmplay_load_module(&ctx, &io) == 0;
    if (ok) {
        const uint64_t divisor = ctx.header.timer_divisor;
        song_capture_t c;
        c.log.rate = opmpack_rate(uint16_t(divisor));
        c.log.end = uint32_t(seconds * MACHINE_HZ / PIT_CLOCK_TICKS / divisor);
        machine_init(machine_options_t{});
        mainprops_reset();
        esfm_set_baseport(CARD_BASE);
        bus_set_observer(machine_bus(), capture_write, &c);
        for (; c.tick < c.log.end; c.tick++)
            if (opmplay_tick(&ctx) == -1) ok = false;
        bus_set_observer(machine_bus(), nullptr, nullptr);
        machine_shutdown();
        *out = c.log;
    }
    opmplay_free(&ctx);
    std::free(lz->out);
    delete lz;
    return ok;
}

uint64_t song_frames = 0;
uint64_t song_minutes = 0;

void count_song_frames(void*, const int16_t* stereo, size_t frames) {
    benchmark::DoNotOptimize(stereo);
    song_frames += frames;
}

}  // namespace

// One minute of the song, writes and samples (not in a namespace, so that callgrind's
// toggle finds it by this name).
__attribute__((noinline)) void esfm_bench_song_minute(const reglog_t& log) {
    reglog_play(log, count_song_frames, nullptr);
    song_minutes++;
}

namespace {

void BM_SongFirstLight(benchmark::State& state) {
    static reglog_t log;
    if (log.writes.empty() && !song_log(VELMORA_DATA_DIR "/tunes/firstlit.lz4", 60, &log)) {
        state.SkipWithError("cannot read " VELMORA_DATA_DIR "/tunes/firstlit.lz4");
        return;
    }
    const uint64_t frames = reglog_sample_of(log, log.end);
    for (auto _ : state) esfm_bench_song_minute(log);
    state.SetItemsProcessed(int64_t(state.iterations() * frames));
    state.counters["writes"] = double(log.writes.size());
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations() * frames) / ESFM_RATE,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SongFirstLight)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stderr, "frames generated: %llu\n", (unsigned long long)(frames_generated + song_frames));
    std::fprintf(stderr, "song minutes rendered: %llu\n", (unsigned long long)song_minutes);
    return 0;
}
