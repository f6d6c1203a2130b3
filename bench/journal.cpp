// What the undo journal costs: each edit of the middle page of a 50 MB
// animation made in place with journals on and off (krnFileJournal), syncs
// to disk made as a host makes them, against giflib rewriting the whole file
// and syncing it, the least that makes a rewrite survive a power loss.
//
// The copy each edit works on is synced before its timing starts, so that
// the edit's own syncs wait only for what the edit wrote. The kernel's
// accounting gives the bytes the journal kept and the syncs of each edit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel/testing.h"
#include "support/animation.h"
#include "support/ratio_reporter.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

namespace fs = std::filesystem;
using zxbench::AnimationEdit;
using zxbench::benchmarkName;

bool syncFile(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY);
    bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    if (descriptor >= 0)
        close(descriptor);
    return synced;
}

void copyAndSync(const std::string& target)
{
    fs::copy_file(zxbench::animation(), target, fs::copy_options::overwrite_existing);
    syncFile(target);
}

void inPlace(benchmark::State& state, const AnimationEdit* edit, bool journal)
{
    std::string work = zxbench::benchPath(std::string(edit->name) + "-journal.gif");
    int32_t before = krnFileJournal(journal ? 1 : 0);
    int64_t journalBytes = 0;
    int64_t syncs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copyAndSync(work);
        krnTestReset();
        state.ResumeTiming();
        if (edit->inPlace(work) != FLT_OK)
            state.SkipWithError("the filter's edit failed");
        KrnTestCounters counts{};
        krnTestCounters(&counts);
        journalBytes += counts.journalBytes;
        syncs += counts.syncs;
    }
    krnFileJournal(before);
    state.counters["journal_MB"] = benchmark::Counter(double(journalBytes) / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["syncs"] = benchmark::Counter(double(syncs), benchmark::Counter::kAvgIterations);
    fs::remove(work);
}

void giflibSyncedRewrite(benchmark::State& state, const AnimationEdit* edit)
{
    std::string work = zxbench::benchPath(std::string(edit->name) + "-giflib.gif");
    for (auto _ : state)
        if (!edit->rewrite(zxbench::animation(), work) || !syncFile(work))
            state.SkipWithError("giflib's rewrite failed");
    fs::remove(work);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    zxbench::animation(); // made before any timing starts
    for (const AnimationEdit& edit : zxbench::animationEdits()) {
        benchmark::RegisterBenchmark(benchmarkName(edit, "journal_on").c_str(), inPlace, &edit, true)
            ->MinTime(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(benchmarkName(edit, "journal_off").c_str(), inPlace, &edit, false)
            ->MinTime(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(benchmarkName(edit, "giflib_synced_rewrite").c_str(), giflibSyncedRewrite, &edit)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    zxbench::printAnimation();
    for (const AnimationEdit& edit : zxbench::animationEdits()) {
        double on = reporter.milliseconds(benchmarkName(edit, "journal_on"));
        double off = reporter.milliseconds(benchmarkName(edit, "journal_off"));
        double peer = reporter.milliseconds(benchmarkName(edit, "giflib_synced_rewrite"));
        if (on > 0 && off > 0)
            std::printf("%s: journal on %.1f ms, off %.1f ms, on / off %.2fx", edit.name, on, off, on / off);
        if (on > 0 && peer > 0)
            std::printf(", giflib synced rewrite %.1f ms, giflib / journal on %.1fx", peer, peer / on);
        std::printf("\n");
    }
    benchmark::Shutdown();
    zxbench::removeAnimation();
    return 0;
}
