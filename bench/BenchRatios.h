#pragma once

// Runs the registered benchmarks and then prints the ratios asked for, from the same run:
//   RatioMain(argc, argv, {{"BM_A", "BM_B", "A / B"}, ...})
// Each ratio divides the first benchmark's real time per iteration by the second's: the median over the
// repetitions where a benchmark has them, else the mean of its one run.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

struct BenchRatio
{
    std::string numerator;
    std::string denominator;
    std::string label;
};

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                !medians.count(run.benchmark_name()))
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians.insert(run.run_name.str());
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::set<std::string> medians; // the names whose time is a median
};

inline int RatioMain(int argc, char** argv, const std::vector<BenchRatio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (same run):\n");
    for (const BenchRatio& ratio : ratios) {
        const auto a = reporter.times.find(ratio.numerator);
        const auto b = reporter.times.find(ratio.denominator);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) {
            std::printf("  %-48s n/a\n", ratio.label.c_str());
            continue;
        }
        std::printf("  %-48s %.2f\n", ratio.label.c_str(), a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
