// Prints the console output as usual and keeps each benchmark's mean real
// time, so that a benchmark program can print ratios after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zxbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    // Milliseconds (the mean of the repetitions) of the benchmark registered
    // under name, or 0 when it did not run or failed.
    double milliseconds(const std::string& name) const;

private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };
    std::map<std::string, Mean> times_;
};

} // namespace zxbench
