#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// The console report, keeping the real time per iteration of each benchmark
// (in its own time unit) for a closing ratio between two of them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.iterations > 0) {
                perIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    // The time per iteration of `name` ("BM_Name/real_time"); 0 when it did not run.
    double timeOf(const std::string& name) const
    {
        auto found = perIteration.find(name);
        return found == perIteration.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> perIteration;
};
