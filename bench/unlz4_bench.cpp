// Unpacking speed of unlz4_decompress against liblz4's own frame decoder (LZ4F_decompress)
// on the same frames in the same run, from the size of the playlist's modules (32 KB of
// content, 4-17 KB packed) to 2 MB. Our side reads the frame through a stdio stream and
// allocates its output, as the player does; liblz4 gets the frame in memory and a ready
// output buffer. The table at the end gives our time / liblz4's time (goal: at most 1.3),
// from the medians when the run has repetitions (--benchmark_repetitions=9 steadies it on
// a busy machine).
#include <benchmark/benchmark.h>
#include <lz4frame.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_times.h"
#include "music/unlz4.h"

namespace {

typedef std::vector<uint8_t> bytes;

// Byte code with the look of an OPM module: phrases of register writes, delays and key
// events, repeated through the song with small changes, as channel streams are.
bytes module_like(size_t size) {
    uint32_t x = 12345;
    auto rnd = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    std::vector<bytes> phrases(48);
    for (bytes& p : phrases) {
        const size_t len = 16 + rnd() % 160;
        while (p.size() < len) {
            const uint32_t kind = rnd() % 8;
            if (kind < 5) {
                p.push_back(uint8_t(rnd() % 32));
                p.push_back(uint8_t(rnd()));
            } else if (kind == 5) {
                p.push_back(uint8_t(0xC0 + rnd() % 16));
            } else if (kind == 6) {
                p.push_back(uint8_t(0xF0 + rnd() % 4));
            } else {
                p.push_back(0xFF);
            }
        }
    }
    bytes d;
    d.reserve(size + 256);
    while (d.size() < size) {
        bytes p = phrases[rnd() % phrases.size()];
        for (int i = 0; i < 2; i++) p[rnd() % p.size()] = uint8_t(rnd());
        d.insert(d.end(), p.begin(), p.end());
    }
    d.resize(size);
    return d;
}

struct frame_t {
    bytes content;
    bytes frame;
};

const frame_t& frame_of(size_t size) {
    static std::map<size_t, frame_t> frames;
    frame_t& f = frames[size];
    if (f.frame.empty()) {
        f.content = module_like(size);
        LZ4F_preferences_t prefs;
        memset(&prefs, 0, sizeof prefs);
        prefs.frameInfo.contentSize = size;
        f.frame.resize(LZ4F_compressFrameBound(size, &prefs));
        f.frame.resize(LZ4F_compressFrame(f.frame.data(), f.frame.size(), f.content.data(), size, &prefs));
    }
    return f;
}

void BM_unlz4(benchmark::State& state) {
    const frame_t& f = frame_of(size_t(state.range(0)));
    static unlz4_context_t ctx;
    for (auto _ : state) {
        FILE* in = fmemopen(const_cast<uint8_t*>(f.frame.data()), f.frame.size(), "rb");
        ctx.file = in;
        if (unlz4_decompress(&ctx) != 0 || ctx.out_size != f.content.size()) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(ctx.out);
        free(ctx.out);
        fclose(in);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.content.size()));
}

void BM_liblz4(benchmark::State& state) {
    const frame_t& f = frame_of(size_t(state.range(0)));
    bytes out(f.content.size());
    LZ4F_dctx* dctx;
    LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION);
    for (auto _ : state) {
        size_t out_size = out.size(), in_size = f.frame.size();
        LZ4F_resetDecompressionContext(dctx);
        const size_t r = LZ4F_decompress(dctx, out.data(), &out_size, f.frame.data(), &in_size, nullptr);
        if (r != 0 || out_size != f.content.size()) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    LZ4F_freeDecompressionContext(dctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.content.size()));
}

const size_t SIZES[] = {32 << 10, 100 << 10, 500 << 10, 2 << 20};
BENCHMARK(BM_unlz4)->Arg(SIZES[0])->Arg(SIZES[1])->Arg(SIZES[2])->Arg(SIZES[3]);
BENCHMARK(BM_liblz4)->Arg(SIZES[0])->Arg(SIZES[1])->Arg(SIZES[2])->Arg(SIZES[3]);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    times_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nunlz4 time / liblz4 time (goal <= 1.3), frame ratio:\n");
    for (size_t size : SIZES) {
        const std::string arg = "/" + std::to_string(size);
        const auto ours = reporter.seconds.find("BM_unlz4" + arg), theirs = reporter.seconds.find("BM_liblz4" + arg);
        if (ours == reporter.seconds.end() || theirs == reporter.seconds.end()) continue;
        const frame_t& f = frame_of(size);
        printf("  %8zu bytes: %.2f   (packed %.1f%%)\n", size, ours->second / theirs->second,
               100.0 * double(f.frame.size()) / double(size));
    }
    benchmark::Shutdown();
    return 0;
}
