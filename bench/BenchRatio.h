#pragma once
// Runs the registered Google Benchmark cases and then prints the figures that matter as ratios
// against a reference measured in the same run, so that a faster or busier machine leaves them be.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Seconds per iteration of each case, by its name, besides the usual console table.
class TRecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0)
                Seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
};

struct TRatio {
    std::string Figure, Reference; // names of cases as the table shows them
};

// Returns 1 when a case named in a ratio did not run (a filter left it out, or it failed).
inline int RunAndPrintRatios(int argc, char **argv, const std::vector<TRatio> &ratios)
{
    benchmark::Initialize(&argc, argv);
    TRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int status = 0;
    for (const TRatio &r : ratios) {
        const auto figure = reporter.Seconds.find(r.Figure), reference = reporter.Seconds.find(r.Reference);
        if (figure == reporter.Seconds.end() || reference == reporter.Seconds.end() || reference->second <= 0) {
            std::printf("%s / %s: not measured\n", r.Figure.c_str(), r.Reference.c_str());
            status = 1;
            continue;
        }
        std::printf("%s / %s: %.3f\n", r.Figure.c_str(), r.Reference.c_str(), figure->second / reference->second);
    }
    return status;
}

} // namespace bench
