#include "support/ratio_reporter.h"

namespace zxbench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        Mean& m = times_[run.benchmark_name()];
        m.sum += run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                 benchmark::GetTimeUnitMultiplier(run.time_unit);
        m.count += 1;
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::milliseconds(const std::string& name) const
{
    auto found = times_.find(name + "/real_time");
    return found == times_.end() ? 0 : found->second.sum / found->second.count;
}

} // namespace zxbench
