/*
 * Sums each benchmark's real time as runs are reported, then passes them on to the console.
 */
#include "support/ratio_reporter.h"

#include <unistd.h>

namespace zxbench {

// Colours only for a terminal, so that a saved run reads as plain text.
RatioReporter::RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Aggregate rows such as the median would distort the mean.
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        Mean& m = times_[run.run_name.function_name];
        // Converts from the run's own unit: 2500 microseconds become 2500 * 1000 / 1000000 = 2.5.
        m.sum += run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                 benchmark::GetTimeUnitMultiplier(run.time_unit);
        m.count += 1;
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::milliseconds(const std::string& name) const
{
    auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second.sum / found->second.count;
}

} // namespace zxbench
