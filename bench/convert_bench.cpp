// Throughput of every conversion kernel over a whole frame, through the line drivers the
// update calls use: a 320x200 source converted once (_pxm_convert), and the same source
// doubled into 640x400 (_pxm_convert_2x, with the pixel-doubling kernels). Each figure is
// set against memcpy of the same destination bytes in the same run, called as the kernels
// are: once per line. The table printed at the end gives the microseconds per frame and
// kernel speed / memcpy speed (1.0 = as fast as memcpy; the plain copies' goal is 0.9),
// from the medians when the run has repetitions (--benchmark_repetitions=5).
//
// Instructions per frame come from callgrind, one kernel a run, counting inside the line
// drivers (anchor the filter: frame320/memcpy alone also matches frame320/memcpy_16bpp);
// the program prints the frames it converted:
//
//   valgrind --tool=callgrind --toggle-collect='_pxm_convert*'
//       --callgrind-out-file=/tmp/convert.cg build/bin/bench_convert
//       --benchmark_filter='^frame320/memcpy$' --benchmark_min_time=0.01
//   callgrind_annotate /tmp/convert.cg | head -20     # total Ir / "frames converted"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_times.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "pixmora/convert.h"

namespace {

constexpr uint32_t W = 320, H = 200;

struct bench_kernel {
    const char* name;
    pxm_converter_t kernel;
    uint32_t sbytes;     // source bytes per pixel
    uint32_t dbytes;     // destination bytes per pixel (planar: per plane line pixel / 4)
    uint32_t scale;      // 2 for the pixel-doubling kernels
    bool count_bytes;    // count is in bytes, not pixels
    uint32_t planar_lines;  // planar kernels: display lines per source line (1, 2 or 3); 0 = linear
    bool table;
};

const bench_kernel KERNELS[] = {
    {"memcpy", pxm_memcpy, 1, 1, 1, true, 0, false},
    {"fpu_memcpy", pxm_fpu_memcpy, 1, 1, 1, true, 0, false},
    {"mmx_memcpy", pxm_mmx_memcpy, 1, 1, 1, true, 0, false},
    {"memcpy_16bpp", pxm_memcpy_16bpp, 2, 2, 1, false, 0, false},
    {"fpu_memcpy_16bpp", pxm_fpu_memcpy_16bpp, 2, 2, 1, false, 0, false},
    {"mmx_memcpy_16bpp", pxm_mmx_memcpy_16bpp, 2, 2, 1, false, 0, false},
    {"memcpy_32bpp", pxm_memcpy_32bpp, 4, 4, 1, false, 0, false},
    {"fpu_memcpy_32bpp", pxm_fpu_memcpy_32bpp, 4, 4, 1, false, 0, false},
    {"mmx_memcpy_32bpp", pxm_mmx_memcpy_32bpp, 4, 4, 1, false, 0, false},
    {"memcpy_2x", pxm_memcpy_2x, 4, 4, 2, true, 0, false},
    {"mmx_memcpy_2x", pxm_mmx_memcpy_2x, 4, 4, 2, true, 0, false},
    {"memcpy_32bpp_2x", pxm_memcpy_32bpp_2x, 4, 4, 2, false, 0, false},
    {"mmx_memcpy_32bpp_2x", pxm_mmx_memcpy_32bpp_2x, 4, 4, 2, false, 0, false},
    {"convert_16bpp_2x", pxm_convert_16bpp_2x, 2, 2, 2, false, 0, false},
    {"convert_index8_2x", pxm_convert_index8_2x, 1, 1, 2, false, 0, false},
    {"argb8888_abgr8888", pxm_convert_argb8888_abgr8888, 4, 4, 1, false, 0, false},
    {"argb8888_abgr8888_2x", pxm_convert_argb8888_abgr8888_2x, 4, 4, 2, false, 0, false},
    {"argb8888_rgb888", pxm_convert_argb8888_rgb888, 4, 3, 1, false, 0, false},
    {"argb8888_rgb888_2x", pxm_convert_argb8888_rgb888_2x, 4, 3, 2, false, 0, false},
    {"argb8888_rgb555", pxm_convert_argb8888_rgb555, 4, 2, 1, false, 0, false},
    {"argb8888_rgb555_2x", pxm_convert_argb8888_rgb555_2x, 4, 2, 2, false, 0, false},
    {"argb8888_rgb565", pxm_convert_argb8888_rgb565, 4, 2, 1, false, 0, false},
    {"argb8888_rgb565_2x", pxm_convert_argb8888_rgb565_2x, 4, 2, 2, false, 0, false},
    {"argb8888_rgb555_mmx", pxm_convert_argb8888_rgb555_mmx, 4, 2, 1, false, 0, false},
    {"argb8888_rgb555_mmx_2x", pxm_convert_argb8888_rgb555_mmx_2x, 4, 2, 2, false, 0, false},
    {"argb8888_rgb565_mmx", pxm_convert_argb8888_rgb565_mmx, 4, 2, 1, false, 0, false},
    {"argb8888_rgb565_mmx_2x", pxm_convert_argb8888_rgb565_mmx_2x, 4, 2, 2, false, 0, false},
    {"argb8888_rgb555d_mmx", pxm_convert_argb8888_rgb555d_mmx, 4, 2, 1, false, 0, false},
    {"argb8888_rgb555d_mmx_2x", pxm_convert_argb8888_rgb555d_mmx_2x, 4, 2, 2, false, 0, false},
    {"argb8888_rgb565d_mmx", pxm_convert_argb8888_rgb565d_mmx, 4, 2, 1, false, 0, false},
    {"argb8888_rgb565d_mmx_2x", pxm_convert_argb8888_rgb565d_mmx_2x, 4, 2, 2, false, 0, false},
    {"argb8888_gray8", pxm_convert_argb8888_gray8, 4, 1, 1, false, 0, false},
    {"argb8888_gray8_2x", pxm_convert_argb8888_gray8_2x, 4, 1, 2, false, 0, false},
    {"argb8888_gray8_mmx", pxm_convert_argb8888_gray8_mmx, 4, 1, 1, false, 0, false},
    {"argb8888_gray8_planar", pxm_convert_argb8888_gray8_planar, 4, 1, 1, false, 1, false},
    {"argb8888_gray8_mmx_planar", pxm_convert_argb8888_gray8_mmx_planar, 4, 1, 1, false, 1, false},
    {"argb8888_fake12_planar", pxm_convert_argb8888_fake12_planar, 4, 1, 1, false, 2, false},
    {"argb8888_fake18_planar", pxm_convert_argb8888_fake18_planar, 4, 1, 1, false, 3, false},
    {"index8_planar", pxm_convert_index8_planar, 1, 1, 1, false, 1, false},
    {"16bpp_index8_xlat", pxm_convert_16bpp_index8_xlat, 2, 1, 1, false, 0, true},
    {"16bpp_index8_xlat_2x", pxm_convert_16bpp_index8_xlat_2x, 2, 1, 2, false, 0, true},
    {"rgb565_argb1555", pxm_convert_rgb565_argb1555, 2, 2, 1, false, 0, false},
    {"rgb565_argb1555_2x", pxm_convert_rgb565_argb1555_2x, 2, 2, 2, false, 0, false},
    {"argb1555_rgb565", pxm_convert_argb1555_rgb565, 2, 2, 1, false, 0, false},
    {"argb1555_rgb565_2x", pxm_convert_argb1555_rgb565_2x, 2, 2, 2, false, 0, false},
};

// Large enough for the biggest destination frame, so the memcpy baselines read as many
// bytes as they write.
std::vector<uint8_t> src_frame(640 * 400 * 4);
std::vector<uint8_t> dst_frame(640 * 400 * 4);
std::vector<uint8_t> table(65536);

// Destination bytes of one source line.
uint32_t line_bytes(const bench_kernel& k) {
    if (k.planar_lines) return W / 4 * k.planar_lines;
    return W * k.scale * k.dbytes;
}

uint64_t frames_converted = 0;

void run_frame(benchmark::State& state, const bench_kernel* k, bool doubled) {
    const uint32_t count = k->count_bytes ? W * k->sbytes : W;
    const uint8_t* t = k->table ? table.data() : nullptr;
    for (auto _ : state) {
        if (doubled)
            _pxm_convert_8to32_2x(dst_frame.data(), src_frame.data(), t, count, H, 0, 0, k->kernel);
        else if (k->table)
            _pxm_convert_8to32(dst_frame.data(), src_frame.data(), t, count, H, 0, 0, k->kernel);
        else
            _pxm_convert(dst_frame.data(), src_frame.data(), count, H, 0, 0, k->kernel);
        benchmark::DoNotOptimize(dst_frame.data());
        benchmark::ClobberMemory();
    }
    frames_converted += state.iterations();
    const uint64_t bytes = uint64_t(line_bytes(*k)) * H * (doubled ? 2 : 1);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["frame_bytes"] = double(bytes);
}

// The baseline: memcpy of a frame's destination bytes, one call per line of range(0) bytes.
void run_memcpy(benchmark::State& state) {
    const size_t line = size_t(state.range(0)), lines = size_t(state.range(1));
    for (auto _ : state) {
        uint8_t* d = dst_frame.data();
        const uint8_t* src = src_frame.data();
        for (size_t y = 0; y < lines; ++y, d += line, src += line) std::memcpy(d, src, line);
        benchmark::DoNotOptimize(dst_frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * line * lines));
}

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < src_frame.size(); ++i) src_frame[i] = uint8_t(i * 131 + (i >> 9));
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i ^ (i >> 8));
    bus_reset(machine_bus());  // plane selects go to an empty bus: the port cost without a device model

    // Benchmark name and its baseline's line bytes and lines.
    typedef std::pair<uint64_t, uint64_t> lines_t;
    std::vector<std::pair<std::string, lines_t>> rows;
    std::map<lines_t, std::string> baselines;
    for (const bench_kernel& k : KERNELS) {
        const lines_t frame{line_bytes(k), H};
        std::string name = std::string("frame320/") + k.name;
        benchmark::RegisterBenchmark(name.c_str(), run_frame, &k, false)->Unit(benchmark::kMicrosecond);
        rows.push_back({name, frame});
        baselines[frame];
        // Planar modes are never doubled (their update refuses it).
        if (!k.planar_lines) {
            const lines_t doubled{frame.first, 2 * H};
            name = std::string("doubled640/") + k.name;
            benchmark::RegisterBenchmark(name.c_str(), run_frame, &k, true)->Unit(benchmark::kMicrosecond);
            rows.push_back({name, doubled});
            baselines[doubled];
        }
    }
    for (auto& b : baselines) {
        b.second = "memcpy_lines/" + std::to_string(b.first.first) + "/" + std::to_string(b.first.second);
        benchmark::RegisterBenchmark("memcpy_lines", run_memcpy)
            ->Args({int64_t(b.first.first), int64_t(b.first.second)})
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-40s %12s %10s %10s\n", "kernel (destination bytes)", "bytes", "us/frame", "x memcpy");
    for (const auto& row : rows) {
        const auto k = reporter.seconds.find(row.first);
        const auto m = reporter.seconds.find(baselines[row.second]);
        if (k == reporter.seconds.end() || m == reporter.seconds.end()) continue;
        std::printf("%-40s %12llu %10.1f %10.2f\n", row.first.c_str(),
                    (unsigned long long)(row.second.first * row.second.second),
                    k->second * 1e6, m->second / k->second);
    }
    benchmark::Shutdown();
    std::fprintf(stderr, "frames converted: %llu\n", (unsigned long long)frames_converted);
    return 0;
}
