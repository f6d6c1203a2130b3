// Editing a page of a 50 MB animation: in place with the filter against
// rewriting the whole file with giflib (DGifSlurp, the image list edited,
// EGifSpew), in the same run.
//
// Each edit of the animation has its two benchmarks registered from the
// table, and the ratio of their times is printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/animation.h"
#include "support/ratio_reporter.h"
#include "zxgif/filter.h"

namespace {

namespace fs = std::filesystem;
using zxbench::AnimationEdit;
using zxbench::benchmarkName;

void setFileCounters(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(zxbench::animation())));
}

void inPlace(benchmark::State& state, const AnimationEdit* edit)
{
    std::string work = zxbench::benchPath(std::string(edit->name) + "-in-place.gif");
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(zxbench::animation(), work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (edit->inPlace(work) != FLT_OK)
            state.SkipWithError("the filter's edit failed");
    }
    setFileCounters(state);
    fs::remove(work);
}

void giflibRewrite(benchmark::State& state, const AnimationEdit* edit)
{
    std::string work = zxbench::benchPath(std::string(edit->name) + "-giflib.gif");
    for (auto _ : state)
        if (!edit->rewrite(zxbench::animation(), work))
            state.SkipWithError("giflib's rewrite failed");
    setFileCounters(state);
    fs::remove(work);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    zxbench::animation(); // made before any timing starts
    for (const AnimationEdit& edit : zxbench::animationEdits()) {
        benchmark::RegisterBenchmark(benchmarkName(edit, "in_place").c_str(), inPlace, &edit)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(benchmarkName(edit, "giflib_rewrite").c_str(), giflibRewrite, &edit)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    zxbench::printAnimation();
    for (const AnimationEdit& edit : zxbench::animationEdits()) {
        double own = reporter.milliseconds(benchmarkName(edit, "in_place"));
        double peer = reporter.milliseconds(benchmarkName(edit, "giflib_rewrite"));
        if (own > 0 && peer > 0)
            std::printf("%s: in place %.1f ms, giflib rewrite %.1f ms, giflib / in place %.1fx\n", edit.name,
                        own, peer, peer / own);
    }
    benchmark::Shutdown();
    zxbench::removeAnimation();
    return 0;
}
