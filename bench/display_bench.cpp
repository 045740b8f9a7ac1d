// The display card's costs: the library's planar copy of a 320x200 8-bit frame into
// unchained VGA memory through the card (800 direct plane selects, the kernel storing into
// each plane's memory, then the filing of the window), and the scan-out of that frame to
// 32-bit pixels, each set against a memcpy of the same bytes in the same run (goals: the
// copy within 4x of its memcpy, the scan-out under 0.2 ms); the copy's port path alone, a
// direct select against a mutex's lock and unlock. Then, in real time, the share of one core
// a program that only waits for the retrace takes (goal: under 2 %).
//
// Instructions: valgrind --tool=callgrind build/bin/bench_display --benchmark_filter=planar
// The real-time part alone: build/bin/bench_display --benchmark_filter=retrace
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench_times.h"
#include "board/board.h"
#include "machine/machine.h"
#include "pixmora/convert.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t W = 320, H = 200, PITCH = 384;
std::vector<uint8_t> surface(PITCH * H);
vga_frame_t frame;

void int10(uint32_t ax) {
    _dpmi_rmregs r{};
    r.eax = ax;
    dpmi_regs_t d{};
    d.eax = 0x0300;
    d.ebx = 0x10;
    d.es_edi = &r;
    dpmi_int31(&d);
}

// Mode 13h unchained, as the library's planar modes set it.
void set_unchained() {
    int10(0x0013);
    outpw(0x3C4, 0x0604);
    outpw(0x3D4, 0x0014);
    outpw(0x3D4, 0xE317);
}

void planar_copy(benchmark::State& state) {
    uint8_t* window = static_cast<uint8_t*>(mem_linear(0xA0000, 0x10000));
    vga_t* v = &machine_board()->display.vga;
    for (auto _ : state) {
        _pxm_convert(window, surface.data(), W, H, PITCH - W, 0, pxm_convert_index8_planar);
        vga_window_sync(v);  // the last plane's stores, as the next retrace files them
    }
    state.SetBytesProcessed(int64_t(state.iterations() * W * H));
}

// A line's four direct plane selects without its stores (a frame makes 200 such rounds),
// against an uncontended lock and unlock of a mutex like the card's, which every select
// takes: the port path's share of the copy.
void line_selects(benchmark::State& state) {
    uint8_t* line = static_cast<uint8_t*>(mem_linear(0xA0000, 0x10000)) + 80;
    for (auto _ : state)
        for (unsigned p = 0; p < 4; ++p) benchmark::DoNotOptimize(vga_select_plane(p, line, 80));
}

void mutex_pairs(benchmark::State& state) {
    std::mutex lock;
    for (auto _ : state)
        for (int i = 0; i < 4; ++i) {
            lock.lock();
            lock.unlock();
            benchmark::ClobberMemory();
        }
}

void scanout(benchmark::State& state) {
    display_t* d = &machine_board()->display;
    // As after a frame's copy: the window holds the last plane written.
    _pxm_convert(static_cast<uint8_t*>(mem_linear(0xA0000, 0x10000)), surface.data(), W, H, PITCH - W, 0,
                 pxm_convert_index8_planar);
    for (auto _ : state) {
        vga_scanout(&d->vga, &frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

// A program that only waits for the retrace, for `seconds` of real time: the CPU time the
// process took (the clock's driver thread included) per second.
double retrace_wait_share(double seconds) {
    machine_options_t o;
    o.mode = MACHINE_REALTIME;
    machine_init(o);
    machine_realtime_start();
    int10(0x0013);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        while (inp(0x3DA) & 0x08) {
        }
        while (!(inp(0x3DA) & 0x08)) {
        }
        frames++;
    }
    getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto cpu = [](const rusage& r) {
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    };
    machine_shutdown();
    std::printf("\nretrace waits in real time: %d frames in %.2f s (%.2f Hz), CPU %.2f %% of one core (goal: under 2 %%)\n",
                frames, wall, frames / wall, 100.0 * (cpu(after) - cpu(before)) / wall);
    return (cpu(after) - cpu(before)) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    machine_init(machine_options_t{});
    set_unchained();
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) surface[y * PITCH + x] = uint8_t(x * 3 ^ y);

    benchmark::RegisterBenchmark("planar/320x200", planar_copy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("planar/memcpy64000", [](benchmark::State& s) { copy_baseline(s, W * H); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("planar/line_selects", line_selects);
    benchmark::RegisterBenchmark("planar/mutex_pairs", mutex_pairs);
    benchmark::RegisterBenchmark("scanout/320x400", scanout)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("scanout/memcpy512000", [](benchmark::State& s) { copy_baseline(s, W * 400 * 4); })
        ->Unit(benchmark::kMicrosecond);
    // The real-time part runs unless a filter names other benchmarks; "retrace" runs it alone.
    bool retrace = true, only_retrace = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) {
            only_retrace = std::strcmp(argv[i] + 19, "retrace") == 0;
            retrace = only_retrace;
        }
    if (only_retrace) {
        retrace_wait_share(3.0);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_against_copy(reporter, "planar copy through the card (goal: x_copy 4)", "planar/320x200", "planar/memcpy64000",
                       W * H);
    const auto copy = reporter.seconds.find("planar/320x200"), selects = reporter.seconds.find("planar/line_selects"),
               locks = reporter.seconds.find("planar/mutex_pairs");
    if (copy != reporter.seconds.end() && selects != reporter.seconds.end() && locks != reporter.seconds.end())
        std::printf("a direct plane select: %.1f ns (a mutex lock and unlock: %.1f ns); the copy's 800: %.1f us, "
                    "the rest (the kernel's gather, the filing): %.1f us\n",
                    selects->second / 4 * 1e9, locks->second / 4 * 1e9, selects->second * 200 * 1e6,
                    (copy->second - selects->second * 200) * 1e6);
    print_against_copy(reporter, "scan-out of the unchained frame (goal: 200 us)", "scanout/320x400",
                       "scanout/memcpy512000", W * 400 * 4);
    if (retrace) retrace_wait_share(3.0);
    benchmark::Shutdown();
    return 0;
}
