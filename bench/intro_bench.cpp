// One intro frame as the frame loop draws it, presentation aside: tracks read, picture
// cleared, palette faded, overlay pattern, kaleidoscope grid, cell filler, post-effects
// with the glitch at full strength and every tile drawn, the credits fully typed. The
// pictures and tracks are made here (tests/support/introdata) for a frame busier than any
// of the shipped intro's. "x_copy" sets the frame's time against one memcpy of the
// picture's 102,400 bytes measured in the same run; the goal is under 1.5 M instructions.
//
// Instructions per frame come from callgrind, counting only inside intro_frame; the
// program prints the frames it drew in total:
//
//   valgrind --tool=callgrind --toggle-collect='intro_frame*'
//       --callgrind-out-file=/tmp/intro.cg build/bin/bench_intro
//       --benchmark_filter=BM_IntroFrame --benchmark_min_time=0.05
//   callgrind_annotate /tmp/intro.cg | head -30     # total Ir / "frames drawn"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "bench_times.h"
#include "intro/atmta.h"
#include "intro/introrc.h"
#include "machine/machine.h"
#include "music/player.h"
#include "support/introdata.h"

uint64_t frames_drawn = 0;

// Outside any namespace, so that callgrind's --toggle-collect='intro_frame*' finds it.
__attribute__((noinline)) static void intro_frame(uint32_t ticks) {
    player_ctx.opm.frame = ticks;
    atmta::draw_frame(ticks);
    ++frames_drawn;
}

namespace {

constexpr size_t PICTURE_BYTES = 512 * 200;

struct constant_t {
    const char* name;
    float value;
};

// Every effect on: a turning, swinging, drifting six-sector kaleidoscope, a fade, many
// overlay tiles, the widest glitch and the last credits line typed out.
const constant_t BUSY_TRACKS[] = {
    {"kaleido#rotConstVel", 0.3f}, {"kaleido#rotSinSwing", 0.8f}, {"kaleido#rotSinVel", 1.1f},
    {"kaleido#angle", 0.2f},       {"kaleido#pow", 1.4f},         {"kaleido#scale", 1.6f},
    {"kaleido#subdiv", 6.0f},      {"kaleido#dispSpeedX", 0.4f},  {"kaleido#dispSwingX", 40.0f},
    {"kaleido#dispSpeedY", 0.3f},  {"kaleido#dispSwingY", 25.0f}, {"kaleido#dispConstX", 3.0f},
    {"text#startline", 0.0f},      {"text#line", 5.0f},           {"text#char", 60.0f},
    {"kaleido#fadeout", 2.0f},     {"kaleido#fadeout_step", 0.7f}, {"overlay#max", 3.0f},
    {"overlay#freq", 12.0f},       {"overlay#count", 30.0f},      {"glitch#dist", 80.0f},
    {"glitch#seg", 6.0f},
};

struct intro_t {
    temp_folder_t folder{"intro_bench"};
    intro_t() {
        if (folder.path().empty() || !intro_data::put_common(folder) || !intro_data::put_intro(folder) ||
            !intro_data::put_texture(folder))
            std::abort();
        for (const constant_t& c : BUSY_TRACKS)
            if (!intro_data::put_track(folder, c.name, {{0, c.value, 0}})) std::abort();
        machine_options_t o;
        o.data_dir = folder.path();
        machine_init(o);
        mainprops_reset();
        if (common_resources::init() || intro_resources::init() || atmta::init()) std::abort();
    }
    ~intro_t() {
        atmta::done();
        intro_resources::done();
        machine_shutdown();
    }
};

void BM_SurfaceCopy(benchmark::State& state) { copy_baseline(state, PICTURE_BYTES); }
BENCHMARK(BM_SurfaceCopy)->Unit(benchmark::kMicrosecond);

void BM_IntroFrame(benchmark::State& state) {
    intro_t intro;
    rt_srand(1);
    uint32_t ticks = 0;
    for (auto _ : state) {
        intro_frame(ticks);
        ticks = (ticks + 1) % atmta::END_TICK;
        benchmark::DoNotOptimize(atmta::back0->data);
    }
}
BENCHMARK(BM_IntroFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_against_copy(reporter, "intro frame", "BM_IntroFrame", "BM_SurfaceCopy", PICTURE_BYTES);
    benchmark::Shutdown();
    std::printf("frames drawn: %llu\n", static_cast<unsigned long long>(frames_drawn));
    return 0;
}
