// Keeps every run's time by benchmark name (seconds per iteration), so a program can print
// its ratios against the baseline measured in the same run after the usual table. With
// --benchmark_repetitions the median of the repetitions stands for the name.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

class times_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = r.run_name.str();
            if (median || !medians.count(name))
                seconds[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (median) medians.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The scene benchmarks' baseline: one memcpy of a frame's `bytes` per iteration.
inline void copy_baseline(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// "label: T us, x_copy R (one memcpy of N bytes: C us)" when both benchmarks ran.
inline void print_against_copy(const times_reporter& reporter, const char* label, const char* frame_name,
                               const char* copy_name, size_t bytes) {
    const auto frame = reporter.seconds.find(frame_name);
    const auto copy = reporter.seconds.find(copy_name);
    if (frame == reporter.seconds.end() || copy == reporter.seconds.end()) return;
    std::printf("\n%s: %.1f us, x_copy %.1f (one memcpy of %zu bytes: %.2f us)\n", label, frame->second * 1e6,
                frame->second / copy->second, bytes, copy->second * 1e6);
}
