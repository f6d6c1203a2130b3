// A host walking a file page after page with the information call and the
// page cursor, against giflib's record reader on the same files. The time
// per page should stay flat from 100 to 10,000 pages, and the kernel's
// system-level reads for a whole walk should be about the file's size
// divided by its read buffer, not one per block.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/testing.h"
#include "support/animation.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

constexpr int kPageSide = 24;
constexpr double kKernelBuffer = 64 * 1024;

// An animation of `pages` pages written by giflib: a graphic control
// extension and a 24 × 24 image with real LZW data on each.
std::string writeAnimation(int pages)
{
    std::string path = zxbench::benchPath("walk-" + std::to_string(pages) + ".gif");
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        throw std::runtime_error("giflib cannot create " + path);
    GifColorType colors[16];
    for (int i = 0; i < 16; ++i)
        colors[i] = GifColorType{GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i * 5)};
    ColorMapObject* map = GifMakeMapObject(16, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kPageSide, kPageSide, 4, 0, map);
    std::vector<GifPixelType> row(kPageSide);
    for (int p = 0; p < pages; ++p) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 5, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, kPageSide, kPageSide, false, nullptr);
        for (int y = 0; y < kPageSide; ++y) {
            for (int x = 0; x < kPageSide; ++x)
                row[size_t(x)] = GifPixelType((x * 7 + y * 3 + p * 5 + (x * y) % 11) & 15);
            EGifPutLine(gif, row.data(), kPageSide);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return path;
}

std::map<int, std::string>& animations()
{
    static std::map<int, std::string> files;
    return files;
}

const std::string& animation(int pages)
{
    auto it = animations().find(pages);
    if (it == animations().end())
        it = animations().emplace(pages, writeAnimation(pages)).first;
    return it->second;
}

// Pages 1 to n, as a host drives the cursor: WantedPage before each call,
// CursorPage after it. Returns the pages reported.
int walkWithCursor(int32_t file, bool keepCursor, uint32_t stateFlags = 0)
{
    StreamState state{};
    state.Flags = stateFlags;
    FileInfo info{};
    int reported = 0;
    for (int32_t page = 1;; ++page) {
        state.WantedPage = page;
        InfoParams params{file, &info, keepCursor ? &state : nullptr, FileOptions{page}};
        if (fltInfo(&params) != FLT_OK || info.PageNumber != page)
            break;
        state.CursorPage = info.PageNumber;
        ++reported;
    }
    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    return reported;
}

void reportPerPage(benchmark::State& state, int pages, const std::string& path)
{
    state.counters["pages"] = pages;
    state.counters["per_page"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_KiB"] = double(std::filesystem::file_size(path)) / 1024;
}

// System-level reads of one walk on a handle of its own.
double systemReadsOfOneWalk(const std::string& path)
{
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    krnTestReset();
    walkWithCursor(file, true);
    KrnTestCounters c{};
    krnTestCounters(&c);
    krnFileClose(file);
    return double(c.systemReads);
}

void BM_CursorWalk(benchmark::State& state)
{
    int pages = int(state.range(0));
    const std::string& path = animation(pages);
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    for (auto _ : state)
        if (walkWithCursor(file, true) != pages)
            state.SkipWithError("wrong page count");
    krnFileClose(file);
    reportPerPage(state, pages, path);
    state.counters["sys_reads_per_walk"] = systemReadsOfOneWalk(path);
    state.counters["size_over_buffer"] = double(std::filesystem::file_size(path)) / kKernelBuffer;
}
BENCHMARK(BM_CursorWalk)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same walk with no StreamState: every call starts from the header, so
// the time per page grows with the page count.
void BM_WalkWithoutCursor(benchmark::State& state)
{
    int pages = int(state.range(0));
    const std::string& path = animation(pages);
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    for (auto _ : state)
        if (walkWithCursor(file, false) != pages)
            state.SkipWithError("wrong page count");
    krnFileClose(file);
    reportPerPage(state, pages, path);
}
BENCHMARK(BM_WalkWithoutCursor)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The walk with the counting pass on: every call counts all pages again, so
// a whole walk costs pages × file size.
void BM_CountingWalk(benchmark::State& state)
{
    int pages = int(state.range(0));
    const std::string& path = animation(pages);
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    for (auto _ : state)
        if (walkWithCursor(file, true, FLT_STATE_COUNT_PAGES) != pages)
            state.SkipWithError("wrong page count");
    krnFileClose(file);
    reportPerPage(state, pages, path);
}
BENCHMARK(BM_CountingWalk)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// giflib's record reader over the same file, reading each image's
// descriptor and passing over its data: its page walk.
int giflibWalk(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return -1;
    int images = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
            break;
        GifByteType* block = nullptr;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            int codeSize = 0;
            if (DGifGetImageDesc(gif) != GIF_OK || DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                break;
            while (block && DGifGetCodeNext(gif, &block) == GIF_OK) {
            }
            ++images;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                break;
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
            }
        }
    }
    DGifCloseFile(gif, &error);
    return images;
}

void BM_GiflibWalk(benchmark::State& state)
{
    int pages = int(state.range(0));
    const std::string& path = animation(pages);
    for (auto _ : state)
        if (giflibWalk(path) != pages)
            state.SkipWithError("wrong page count");
    reportPerPage(state, pages, path);
}
BENCHMARK(BM_GiflibWalk)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
