// What the undo journal costs: each edit of the middle page of a 50 MB
// animation made in place with journals on and off (krnFileJournal), syncs
// to disk made as a host makes them, against giflib rewriting the whole file
// and syncing it, the least that makes a rewrite survive a power loss.
//
// The copy each edit works on is synced before its timing starts, so that
// the edit's own syncs wait only for what the edit wrote. The kernel's
// accounting gives the bytes the journal kept and the syncs of each edit.
//
// MoveTail/N/kept and MoveTail/N/copies move the last 26 MB of a file N KiB
// down through the kernel, in the filter's 64 KiB pieces, as a deletion of
// N KiB does: the journal keeps the moved bytes, or points at their copies
// and syncs the file once for each distance the move has gone, whatever the
// kernel's own choice (krnTestCopyDistance). The distance at which the two
// cost the same is the kernel's shortest distance for copy records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

constexpr int64_t kTailBytes = 26 << 20;
constexpr uint32_t kPiece = 64 * 1024;

bool writeAt(int32_t h, int64_t at, const uint8_t* bytes, uint32_t count)
{
    return krnFileSeek(h, int32_t(at), KRN_SEEK_SET) == uint32_t(at) && krnFileWrite(h, bytes, count) == int32_t(count);
}

// The tail from distance on moved down to 0 and the file cut after it.
bool moveTail(const std::string& path, int64_t distance)
{
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    std::vector<uint8_t> piece(kPiece);
    bool ok = h >= 0;
    for (int64_t at = distance; ok && at < distance + kTailBytes; at += kPiece)
        ok = krnFileSeek(h, int32_t(at), KRN_SEEK_SET) == uint32_t(at) &&
             krnFileRead(h, piece.data(), kPiece) == int32_t(kPiece) && writeAt(h, at - distance, piece.data(), kPiece);
    ok = ok && writeAt(h, kTailBytes, nullptr, 0);
    return krnFileClose(h) == 0 && ok;
}

void moveTailDown(benchmark::State& state, int kibibytes, bool copies)
{
    const int64_t distance = int64_t(kibibytes) * 1024;
    const int64_t distanceBefore = krnTestCopyDistance(copies ? 1 : INT64_MAX);
    std::string work = zxbench::benchPath("tail.bin");
    std::vector<uint8_t> bytes(size_t(distance + kTailBytes));
    uint32_t seed = 2463534242u;
    for (uint8_t& byte : bytes) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        byte = uint8_t(seed);
    }
    int64_t journalBytes = 0;
    int64_t syncs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FILE* out = std::fopen(work.c_str(), "wb");
        bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out)
            std::fclose(out);
        syncFile(work);
        krnTestReset();
        state.ResumeTiming();
        if (!written || !moveTail(work, distance))
            state.SkipWithError("the move failed");
        KrnTestCounters counts{};
        krnTestCounters(&counts);
        journalBytes += counts.journalBytes;
        syncs += counts.syncs;
    }
    state.counters["journal_MB"] = benchmark::Counter(double(journalBytes) / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["syncs"] = benchmark::Counter(double(syncs), benchmark::Counter::kAvgIterations);
    krnTestCopyDistance(distanceBefore);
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
    for (int kibibytes : {256, 512, 1024, 2048, 4096, 8192, 16384}) {
        for (bool copies : {false, true}) {
            std::string name = "MoveTail/" + std::to_string(kibibytes) + (copies ? "/copies" : "/kept");
            benchmark::RegisterBenchmark(name.c_str(), moveTailDown, kibibytes, copies)
                ->MinTime(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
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
    for (int kibibytes : {256, 512, 1024, 2048, 4096, 8192, 16384}) {
        std::string name = "MoveTail/" + std::to_string(kibibytes);
        double kept = reporter.milliseconds(name + "/kept");
        double copies = reporter.milliseconds(name + "/copies");
        if (kept > 0 && copies > 0)
            std::printf("moving 26 MB %d KiB down: kept %.1f ms, copies %.1f ms, copies / kept %.2fx\n", kibibytes,
                        kept, copies, copies / kept);
    }
    benchmark::Shutdown();
    zxbench::removeAnimation();
    return 0;
}
