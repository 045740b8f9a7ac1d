// The menu's mesh frame: a 320-face icosphere (radius 1, scaled by 70, 250 units in front
// of the viewer, tumbling as the menu's sphere does) transformed, projected, shaded with
// both sides queued, depth-sorted, filled translucently and outlined with antialiased
// lines into a 320 x 200 surface of pitch 384. "x_copy" sets the frame's time against
// copying the surface's bytes once (memcpy of 384 x 200) in the same run.
//
// Instructions per frame come from callgrind, counting only inside render3d_frame; the
// program prints the frames it rendered in total:
//
//   valgrind --tool=callgrind --toggle-collect='render3d_frame*'
//       --callgrind-out-file=/tmp/render3d.cg build/bin/bench_render3d
//       --benchmark_filter=BM_MeshFrame --benchmark_min_time=0.05
//   callgrind_annotate /tmp/render3d.cg | head -20     # total Ir / "frames rendered"
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render/3dsort.h"
#include "render/linedraw.h"
#include "render/mesh.h"
#include "render/polydraw.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 200, PITCH = 384;
uint64_t frames_rendered = 0;

struct point_t {
    double x, y, z;
};

point_t unit(point_t p) {
    double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / l, p.y / l, p.z / l};
}

// An icosahedron split twice: 162 vertices, 320 faces wound counter-clockwise from
// outside, as OBJ text for the reader.
std::string icosphere_obj() {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<point_t> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (point_t& p : v) p = unit(p);
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9},
                                         {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (int level = 0; level < 2; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middle.find(key);
            if (it != middle.end()) return it->second;
            v.push_back(unit({(v[a].x + v[b].x) / 2, (v[a].y + v[b].y) / 2, (v[a].z + v[b].z) / 2}));
            return middle[key] = int(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& tri : f) {
            int a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f = next;
    }
    std::string obj;
    char line[96];
    for (const point_t& p : v) {
        std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
        obj += line;
    }
    for (auto tri : f) {
        const point_t &p0 = v[tri[0]], &p1 = v[tri[1]], &p2 = v[tri[2]];
        point_t e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        point_t n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        if (n.x * p0.x + n.y * p0.y + n.z * p0.z < 0) std::swap(tri[1], tri[2]);
        std::snprintf(line, sizeof line, "f %d %d %d\n", tri[0] + 1, tri[1] + 1, tri[2] + 1);
        obj += line;
    }
    return obj;
}

struct scene_t {
    mesh_t mesh;
    std::vector<facelist_t> faces;
    std::vector<zdata_t> keys;
    std::vector<uint8_t> background, surface;
    float r[16], m[16];
    vec4f light;

    scene_t() : background(PITCH * HEIGHT), surface(PITCH * HEIGHT) {
        std::string obj = icosphere_obj();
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
