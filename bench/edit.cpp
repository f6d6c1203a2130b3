// Editing a page of a 50 MB animation: in place with the filter against
// rewriting the whole file with giflib (DGifSlurp, the image list edited,
// EGifSpew), in the same run.
//
// Each edit of the animation has its two benchmarks registered from the
// table, and the ratio of their times is printed after the run. Then k
// pages spread over the animation are deleted in one pass of the tool's
// editor and by k calls of fltDeletePage, the last page first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/delete_pages.h"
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

// The k pages deleted: spread evenly from page 2 to near the end, so that
// the bytes after each move.
std::vector<int32_t> spreadPages(int k)
{
    std::vector<int32_t> pages;
    for (int i = 0; i < k; ++i)
        pages.push_back(2 + i * (zxbench::kFrames - 2) / k);
    return pages;
}

int32_t deleteInOnePass(const std::string& path, const std::vector<int32_t>& pages)
{
    return gifDeletePages(path.c_str(), pages.data(), uint32_t(pages.size()));
}

int32_t deletePageByPage(const std::string& path, const std::vector<int32_t>& pages)
{
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        DeletePageParams params{path.c_str(), *page};
        if (int32_t result = fltDeletePage(&params); result != FLT_OK)
            return result;
    }
    return FLT_OK;
}

void deletePages(benchmark::State& state, int k, int32_t (*way)(const std::string&, const std::vector<int32_t>&))
{
    const std::vector<int32_t> pages = spreadPages(k);
    std::string work = zxbench::benchPath("delete-pages.gif");
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(zxbench::animation(), work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (way(work, pages) != FLT_OK)
            state.SkipWithError("the deletion failed");
    }
    setFileCounters(state);
    fs::remove(work);
}

constexpr int kPagesDeleted[] = {2, 8, 32};

std::string deletePagesName(int k, const char* way)
{
    return "DeletePages/" + std::to_string(k) + "/" + way;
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
    for (int k : kPagesDeleted) {
        benchmark::RegisterBenchmark(deletePagesName(k, "one_pass").c_str(),
                                     [k](benchmark::State& s) { deletePages(s, k, deleteInOnePass); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(deletePagesName(k, "page_by_page").c_str(),
                                     [k](benchmark::State& s) { deletePages(s, k, deletePageByPage); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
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
    for (int k : kPagesDeleted) {
        double own = reporter.milliseconds(deletePagesName(k, "one_pass"));
        double single = reporter.milliseconds(deletePagesName(k, "page_by_page"));
        if (own > 0 && single > 0)
            std::printf("delete %d pages: one pass %.1f ms, %d single deletes %.1f ms, %.1fx\n", k, own, k,
                        single, single / own);
    }
    benchmark::Shutdown();
    zxbench::removeAnimation();
    return 0;
}
