// Presenting one frame: pxm_update + pxm_flip of a 320x200 8-bit surface on the mode the
// library picks for the program's request on the default virtual PC (the planar copy and
// the page flip through the virtual VGA included, no retrace wait), set against a memcpy
// of 64,000 bytes in the same run. Goal: within 4x of the memcpy.
//
// Instructions: valgrind --tool=callgrind build/bin/bench_present --benchmark_filter=present
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_times.h"
#include "machine/machine.h"
#include "pixmora/framebuf.h"
#include "pixmora/mode.h"
#include "pixmora/pixmora.h"

namespace {

constexpr uint32_t W = 320, H = 200, PITCH = 384;

pxm_surface frame;
std::vector<uint8_t> src_bytes(W * H), dst_bytes(W * H);

void present(benchmark::State& state) {
    for (auto _ : state) {
        pxm_update(&frame, 0);
        pxm_flip(0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * W * H));
}

void memcpy_frame(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(dst_bytes.data(), src_bytes.data(), W * H);
        benchmark::DoNotOptimize(dst_bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * W * H));
}

}  // namespace

int main(int argc, char** argv) {
    machine_init(machine_options_t{});
    pxm_init(0);
    const int32_t mode = pxm_addmode(320, 200, 8, 60, 0x41000400);
    if (mode < 0 || pxm_setmode(mode) != 0) {
        std::fprintf(stderr, "bench_present: the program's mode cannot be set (%d)\n", mode);
        return 1;
    }
    if (pxm_surface_create(&frame, W, H, PITCH, PXM_FORMAT_INDEX8, 1, 0) != 0) return 1;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) frame.data[y * PITCH + x] = uint8_t(x ^ y);
    for (size_t i = 0; i < src_bytes.size(); ++i) src_bytes[i] = uint8_t(i * 131);

    benchmark::RegisterBenchmark("present/update+flip", present)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("memcpy/64000", memcpy_frame)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const pxm_mode* m = pxm_getcurrentmodestruct();
    const auto p = reporter.seconds.find("present/update+flip"), c = reporter.seconds.find("memcpy/64000");
    if (m && p != reporter.seconds.end() && c != reporter.seconds.end())
        std::printf("\nmode 0x%X %ux%u flags 0x%08X: update+flip %.1f us = %.2f x memcpy (goal: within 4x)\n",
                    m->vbenum, m->modeinfo.XResolution, m->modeinfo.YResolution, m->flags, p->second * 1e6,
                    p->second / c->second);
    benchmark::Shutdown();
    pxm_done();
    return 0;
}
