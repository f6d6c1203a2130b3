// Deleting the middle page of the 50 MB animation in place, with the undo
// journal off and on, against dd moving the same tail within the file,
// without and with fsync, in the same run. An in-place delete has to copy
// every byte after the page, so dd's copy of them is the mark it is held
// to: the journal off against the plain dd, on against the synced one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/animation.h"
#include "support/ratio_reporter.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

namespace fs = std::filesystem;

const zxbench::AnimationEdit& middleDelete()
{
    return zxbench::animationEdits().front();
}

std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dd command that moves the bytes the delete moves, then cuts the file
// where the delete ends it: the page is the bytes from its first
// difference on, as long as the file got shorter.
std::string ddCommand(const std::string& path, bool synced)
{
    std::string probe = zxbench::benchPath("tail-probe.gif");
    fs::copy_file(zxbench::animation(), probe, fs::copy_options::overwrite_existing);
    middleDelete().inPlace(probe);
    std::vector<char> before = bytesOf(zxbench::animation());
    std::vector<char> after = bytesOf(probe);
    fs::remove(probe);
    size_t page = 0;
    while (page < after.size() && before[page] == after[page])
        ++page;
    size_t removed = before.size() - after.size();
    size_t tail = before.size() - page - removed;
    return "dd if=" + path + " of=" + path + " bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes skip=" +
           std::to_string(page + removed) + " seek=" + std::to_string(page) + " count=" + std::to_string(tail) +
           " conv=notrunc" + (synced ? ",fsync" : "") + " status=none && truncate -s " +
           std::to_string(after.size()) + " " + path;
}

// The animation copied to path and on disk before the timing starts, so
// that no edit pays for writing the copy back.
void freshCopy(const std::string& path)
{
    fs::copy_file(zxbench::animation(), path, fs::copy_options::overwrite_existing);
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

void filterDelete(benchmark::State& state, bool journal)
{
    std::string work = zxbench::benchPath(journal ? "journal-on.gif" : "journal-off.gif");
    int32_t before = krnFileJournal(journal ? 1 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy(work);
        state.ResumeTiming();
        if (middleDelete().inPlace(work) != FLT_OK)
            state.SkipWithError("the filter's delete failed");
    }
    krnFileJournal(before);
    fs::remove(work);
}

void ddTail(benchmark::State& state, bool synced)
{
    std::string work = zxbench::benchPath(synced ? "dd-fsync.gif" : "dd.gif");
    std::string command = ddCommand(work, synced);
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy(work);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("dd failed");
    }
    state.SetLabel(command);
    fs::remove(work);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    zxbench::animation(); // made before any timing starts
    const char* names[] = {"delete/journal_off", "dd", "delete/journal_on", "dd_fsync"};
    for (benchmark::internal::Benchmark* b :
         {benchmark::RegisterBenchmark(names[0], filterDelete, false), benchmark::RegisterBenchmark(names[1], ddTail, false),
          benchmark::RegisterBenchmark(names[2], filterDelete, true), benchmark::RegisterBenchmark(names[3], ddTail, true)})
        b->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    zxbench::printAnimation();
    double off = reporter.milliseconds(names[0]), dd = reporter.milliseconds(names[1]);
    double on = reporter.milliseconds(names[2]), ddSynced = reporter.milliseconds(names[3]);
    if (off > 0 && dd > 0)
        std::printf("middle delete, journal off: %.1f ms, dd %.1f ms: %.2fx dd\n", off, dd, off / dd);
    if (on > 0 && ddSynced > 0)
        std::printf("middle delete, journal on: %.1f ms, dd with fsync %.1f ms: %.2fx\n", on, ddSynced, on / ddSynced);
    benchmark::Shutdown();
    zxbench::removeAnimation();
    return 0;
}
