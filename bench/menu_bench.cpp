// One menu frame as the frame loop draws it, presentation aside: the player's view and the
// level values, the palette with its fades, the tunnel, the widgets, the sphere, the song
// list, the logo and the scroller, with every level at its loudest so the bars and the
// ring are as long as they get. The pictures and the sphere are made here
// (tests/support/menudata). "x_copy" sets the frame's time against one memcpy of the
// surface's 76,800 bytes measured in the same run; the goal is under 1.5 M instructions
// a frame, and less in potato mode.
//
// Instructions per frame come from callgrind, counting only inside menu_frame (normal) or
// menu_frame_potato; the program prints the frames it drew of each:
//
//   valgrind --tool=callgrind --toggle-collect='menu_frame(*'
//       --callgrind-out-file=/tmp/menu.cg build/bin/bench_menu
//       --benchmark_filter=BM_MenuFrame$ --benchmark_min_time=0.05
//   callgrind_annotate --inclusive=yes /tmp/menu.cg | head -40
//
// Total Ir / "frames drawn" is the frame; each part's share is its inclusive Ir against
// that total: menu::draw_movetab (tunnel and spot), menu::{anon}::draw_widgets (bars,
// brackets, icons, ring, progress and time), menu::place_sphere and
// menu::{anon}::shade_sphere and menu::{anon}::draw_sphere (transform and projection,
// shading, sort, fill and edges), menu::draw_module_selector, menu::draw_logo,
// menu::draw_scroller, menu::{anon}::prepare_palette, menu::update_vu_bars and
// player_update_view. For potato mode use --toggle-collect='menu_frame_potato*' and
// --benchmark_filter=BM_MenuFramePotato.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/mainprops.h"
#include "app/rtlib.h"
#include "bench_times.h"
#include "intro/introrc.h"
#include "machine/machine.h"
#include "menu/menu.h"
#include "menu/menu_local.h"
#include "music/esfmout.h"
#include "music/player.h"
#include "support/menudata.h"

uint64_t frames_drawn = 0, potato_frames_drawn = 0;
static menu::run_state_t run_state;

// Outside any namespace, so that callgrind's --toggle-collect finds them.
__attribute__((noinline)) static void menu_frame(double t) {
    menu::draw_frame(&run_state, t);
    ++frames_drawn;
}

__attribute__((noinline)) static void menu_frame_potato(double t) {
    menu::draw_frame(&run_state, t);
    ++potato_frames_drawn;
}

namespace {

constexpr size_t SURFACE_BYTES = menu::SURFACE_PITCH * menu::SURFACE_HEIGHT;
constexpr double FRAME = 1.0 / 60;

// The loudest the meters get: every operator at full level and a key just struck on every
// channel, which the player's view keeps at 16 while the bars' decay is held off.
void loud_player() {
    for (int ch = 0; ch < 18; ++ch) {
        for (int op = 0; op < 4; ++op) player_ctx.op_level[ch][op] = 63 - (ch + op) % 5;
        player_ctx.bar[ch] = player_bar_t{16, 0, 0};
    }
    player_ctx.current = 3;
    player_ctx.selected = 5;
    player_ctx.play_mode = 1;
    player_ctx.opm.header.timer_divisor = 19886;
    player_ctx.length = 12000;
    player_ctx.opm.frame = 4500;
}

struct menu_scene_t {
    temp_folder_t folder{"menu_bench"};
    menu_scene_t() {
        if (folder.path().empty() || !menu_data::put_menu(folder)) std::abort();
        machine_options_t o;
        o.data_dir = folder.path();
        machine_init(o);
        mainprops_reset();
        _mainprops.frame_time = float(FRAME);
        esfm_set_baseport(0x220);
        std::memset(static_cast<void*>(&player_ctx), 0, sizeof player_ctx);
        player_ctx.module_count = PLAYER_MODULES;
        if (common_resources::init() || menu::init()) std::abort();
        menu::run_setup(&run_state, 0.0);
        loud_player();
        rt_srand(1);
    }
    ~menu_scene_t() {
        esfm_set_baseport(0);
        machine_shutdown();
    }
};

void BM_SurfaceCopy(benchmark::State& state) { copy_baseline(state, SURFACE_BYTES); }
BENCHMARK(BM_SurfaceCopy)->Unit(benchmark::kMicrosecond);

// Frames from 2 s on: past the fade-in, so the palette step is the steady one.
template <bool potato>
void menu_frames(benchmark::State& state) {
    menu_scene_t scene;
    _mainprops.potato = potato;
    double t = 2.0;
    for (auto _ : state) {
        if (potato)
            menu_frame_potato(t);
        else
            menu_frame(t);
        t += FRAME;
        benchmark::DoNotOptimize(menu::surf.data);
    }
}

void BM_MenuFrame(benchmark::State& state) { menu_frames<false>(state); }
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_MenuFramePotato(benchmark::State& state) { menu_frames<true>(state); }
BENCHMARK(BM_MenuFramePotato)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_against_copy(reporter, "menu frame", "BM_MenuFrame", "BM_SurfaceCopy", SURFACE_BYTES);
    print_against_copy(reporter, "menu frame, potato", "BM_MenuFramePotato", "BM_SurfaceCopy", SURFACE_BYTES);
    benchmark::Shutdown();
    std::printf("frames drawn: %llu, potato frames drawn: %llu\n", static_cast<unsigned long long>(frames_drawn),
                static_cast<unsigned long long>(potato_frames_drawn));
    return 0;
}
