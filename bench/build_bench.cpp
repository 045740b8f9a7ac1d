// The memory opmtool build takes for a song, by its length: a song with vibrato on all 18
// channels (every operator's frequency written on every tick) compiled the way build does
// it, the writes going to the encoder as the song plays, against the baseline of the same
// song compiled into a whole register log first and encoded from that. Each compile runs in
// a child process of its own, whose peak resident memory is the figure (peak_mib); the
// table at the end gives both for each length and their ratio. The streaming figure stays
// flat as the song grows; the baseline grows with it.
//
//   build/bin/bench_build
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "opmpack.h"
#include "song.h"

namespace {

const long kTicks[] = {24 * 1024, 96 * 1024, 384 * 1024};

// 192 ticks a pattern: a note every 64 ticks on every channel, four detuned operators
// under a vibrato whose period does not divide the pattern.
std::string song_of(long ticks) {
    std::string s = "rate 60\nspeed 6\ninstrument v\n  all out=5 ar=15 rr=5\n  op1 detune=7\n  op2 ratio=2.01\n"
                    "  op3 detune=-5\n  vibrato 5.3 0.4 0\n"
                    "track t\n  c4@v .*7 e4 .*7 g4 .*15\npattern p 32\n";
    for (int ch = 0; ch < 18; ch++) s += "  " + std::to_string(ch) + " t\n";
    s += "order loop\n";
    for (long left = ticks / 192; left > 0; left -= 1000) s += "order p*" + std::to_string(std::min(left, 1000L)) + "\n";
    return s;
}

std::map<long, std::string> song_paths;

const std::string& song_file(long ticks) {
    std::string& path = song_paths[ticks];
    if (path.empty()) {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/velmora_bench_build_" + std::to_string(getpid()) + "_" +
               std::to_string(ticks) + ".song";
        std::ofstream(path) << song_of(ticks);
    }
    return path;
}

// The build as opmtool does it: the writes straight into the encoder.
bool build_streaming(const std::string& path) {
    static opmpack_encoder_t encoder;
    static std::string error;
    reglog_sink_t sink{nullptr,
                       [](void*, const reglog_rate_t& rate, int64_t loop, uint32_t end) {
                           return opmpack_begin(&encoder, rate, loop, end, &error);
                       },
                       [](void*, const reglog_write_t& w) { return opmpack_write(&encoder, w, &error); }};
    song_messages_t messages;
    std::vector<uint8_t> module;
    return song_compile_file_to(path, song_options_t(), sink, &messages) &&
           opmpack_finish(&encoder, &module, &error);
}

// The baseline: the whole log in memory, then the encoder over it.
bool build_whole_log(const std::string& path) {
    reglog_t log;
    song_messages_t messages;
    std::vector<uint8_t> module;
    std::string error;
    return song_compile_file(path, song_options_t(), &log, &messages) && opmpack_encode(log, &module, &error);
}

// Peak resident memory of a child that runs `build`, in MiB; negative when it failed.
double peak_mib(bool (*build)(const std::string&), const std::string& path) {
    const pid_t child = fork();
    if (child == 0) _exit(build(path) ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

std::map<long, double> streaming_mib, whole_mib;

void run(benchmark::State& state, bool (*build)(const std::string&), std::map<long, double>* figures) {
    const long ticks = state.range(0);
    double mib = 0;
    for (auto _ : state) mib = peak_mib(build, song_file(ticks));
    if (mib < 0) state.SkipWithError("the build failed");
    (*figures)[ticks] = mib;
    state.counters["peak_mib"] = mib;
}

void BM_BuildStreaming(benchmark::State& state) { run(state, build_streaming, &streaming_mib); }
void BM_BuildWholeLog(benchmark::State& state) { run(state, build_whole_log, &whole_mib); }

}  // namespace

BENCHMARK(BM_BuildStreaming)->Arg(kTicks[0])->Arg(kTicks[1])->Arg(kTicks[2])->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BuildWholeLog)->Arg(kTicks[0])->Arg(kTicks[1])->Arg(kTicks[2])->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%10s %16s %16s %10s\n", "ticks", "streaming MiB", "whole log MiB", "ratio");
    for (long ticks : kTicks) {
        if (!streaming_mib.count(ticks) || !whole_mib.count(ticks)) continue;
        std::printf("%10ld %16.1f %16.1f %10.3f\n", ticks, streaming_mib[ticks], whole_mib[ticks],
                    streaming_mib[ticks] / whole_mib[ticks]);
    }
    for (const auto& p : song_paths) std::remove(p.second.c_str());
    return 0;
}
