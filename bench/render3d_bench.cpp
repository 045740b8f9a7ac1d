// The menu's mesh frame: a 320-face icosphere (radius 1, scaled by 70, 250 units in front
// of the viewer, tumbling as the menu's sphere does) transformed, projected, shaded with
// both sides queued, depth-sorted, filled translucently and outlined with antialiased
// lines into a 320 x 200 surface of pitch 384. "x_copy" sets the frame's time against
// copying the surface's bytes once (memcpy of 384 x 200) in the same run.
//
// Instructions per frame come from callgrind, counting only inside render3d_frame; the
// program prints the frames it rendered in total:
//
//   valgrind --tool=callgrind --toggle-collect='*::render3d_frame*'
//       --callgrind-out-file=/tmp/render3d.cg build/bin/bench_render3d
//       --benchmark_filter='^BM_MeshFrame$' --benchmark_min_time=0.05
//   callgrind_annotate /tmp/render3d.cg | head -20     # total Ir / "frames rendered"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/3dsort.h"
#include "render/linedraw.h"
#include "render/mesh.h"
#include "render/polydraw.h"
#include "meshgen.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 200, PITCH = 384;
uint64_t frames_rendered = 0;


struct scene_t {
    mesh_t mesh;
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;
    std::vector<uint8_t> background, surface;
    float r[16], m[16];
    vec4f light;

    scene_t() : background(PITCH * HEIGHT), surface(PITCH * HEIGHT) {
        std::string obj = icosphere_obj(2);
        if (mesh_parse_obj(mesh, obj.data(), obj.size(), "icosphere", nullptr) != 0) std::abort();
        mesh.flags = 0x03030000;
        mesh_calc_nomals(mesh);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < PITCH; ++x) background[y * PITCH + x] = uint8_t((x ^ y) & 31);
        faces.reserve(16);
        keys.reserve(16);
        light = vec4f{-145.0f, -5.0f, -250.0f, 0.0f};
        normalize(light);
    }

    // The menu's rotation at time t and its model matrix (scale 70, centre 145, 5, 250).
    void place(double t) {
        const double X = 0.9 * t, Y = 0.95 * t, Z = 0.3 * t;
        const double cX = std::cos(X), sX = std::sin(X), cY = std::cos(Y), sY = std::sin(Y),
                     cZ = std::cos(Z), sZ = std::sin(Z);
        const double rows[9] = {cY * cZ, -cY * sZ, -sY,
                                cX * sZ - sX * sY * cZ, cX * cZ + sX * sY * sZ, -sX * cY,
                                sX * sZ + cX * sY * cZ, sX * cZ - cX * sY * sZ, cX * cY};
        for (int i = 0; i < 16; ++i) r[i] = m[i] = 0.0f;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                r[4 * row + col] = float(rows[3 * row + col]);
                m[4 * row + col] = 70.0f * r[4 * row + col];
            }
        r[15] = m[15] = 1.0f;
        m[3] = 145.0f, m[7] = 5.0f, m[11] = 250.0f;
    }
};

// Everything the menu does with its mesh in one frame, from empty lists to drawn edges.
__attribute__((noinline)) void render3d_frame(scene_t& s) {
    s.faces.clear();
    s.keys.clear();
    mesh_transform(s.mesh, s.m);
    mesh_project(s.mesh, 120.0f, WIDTH, HEIGHT);
    mesh_draw(s.faces, s.keys, s.mesh, s.r, 0, 120, s.light, 3.0f);
    tmap_init(s.surface.data(), WIDTH, HEIGHT, PITCH);
    linedraw_calc_pitch_table(PITCH);
    linedraw_calc_aa_table(24, 0);
    zsort_draw(s.faces, zsort(s.faces, s.keys), s.surface.data(), PITCH, 15, LINEDRAW_MODE_AA_ADD_CAP);
    ++frames_rendered;
}

// Seconds per copy of the surface's bytes, the baseline of x_copy.
double copy_seconds(scene_t& s) {
    const int copies = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i) {
        std::memcpy(s.surface.data(), s.background.data(), s.surface.size());
        benchmark::DoNotOptimize(s.surface.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / copies;
}

void BM_MeshFrame(benchmark::State& state) {
    scene_t s;
    const double baseline = copy_seconds(s);
    int frame = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(s.surface.data(), s.background.data(), s.surface.size());
        s.place(frame++ / 60.0);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        render3d_frame(s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(s.surface.data());
    }
    state.counters["faces"] = double(s.faces.size());
    state.counters["x_copy"] = seconds / double(state.iterations()) / baseline;
}
BENCHMARK(BM_MeshFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("frames rendered: %llu\n", static_cast<unsigned long long>(frames_rendered));
    return 0;
}
