// Keeps every run's time by benchmark name (seconds per iteration), so a program can print
// its ratios against the baseline measured in the same run after the usual table. With
// --benchmark_repetitions the median of the repetitions stands for the name.
#pragma once

#include <benchmark/benchmark.h>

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
