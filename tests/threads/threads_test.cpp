// The filter keeps no global state: many threads, each with its own
// StreamState and its own copy of a file, walk, load, read comments, add a
// page and delete one at the same time, and every thread must see exactly
// what a single thread sees. Run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/page_loader.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Page {
    int32_t width = 0, height = 0;
    Bytes pixels; // one byte a pixel, top row first
    PaletteInfo palette{};
};

// Everything one run of the work sees; two runs must compare equal.
struct Outcome {
    std::vector<int32_t> results;
    std::vector<Bytes> pages;
    std::vector<int32_t> commentLengths;
    Bytes finalFile;
    bool operator==(const Outcome&) const = default;
};

int32_t loadPage(const std::string& path, int32_t number, StreamState& state, Page& page)
{
    FileInfo info{};
    int32_t result = zxtest::pageInfo(path, number, &state, info);
    if (result != FLT_OK || info.PageNumber != number)
        return result == FLT_OK ? 0 : result;

    BitmapDescriptor bitmap = zxtest::pageBitmap(info, 8);
    bitmap.BytesPerLine = info.Width;
    page.width = info.Width;
    page.height = info.Height;
    page.pixels.assign(size_t(info.Width) * size_t(info.Height), 0);
    const zxtest::RowHandler storeRow = [&](const zxtest::RowCall& r) {
        std::memcpy(page.pixels.data() + size_t(r.number) * size_t(r.bitmap->Width), r.row,
                    size_t(r.bitmap->Width));
        return FLT_OK;
    };
    result = zxtest::loadRows(path, number, bitmap, &state, info, false, storeRow);
    const std::vector<PaletteEntry> entries = zxtest::takePalette(bitmap);
    std::copy(entries.begin(), entries.end(), page.palette.Palette);
    page.palette.ColorsUsed = int32_t(entries.size());
    return result;
}

// The save callbacks of a host whose bitmap already is the page at 8 bits.
struct SaveHost {
    const Page* page;
    BitmapDescriptor save{};
};

int32_t prepare(BitmapDescriptor* host, BitmapDescriptor** save, int32_t, uint32_t*, int32_t,
                int32_t, uintptr_t data1, uintptr_t, PaletteInfo** palette)
{
    SaveHost& h = *reinterpret_cast<SaveHost*>(data1);
    h.save = *host;
    *save = &h.save;
    *palette = const_cast<PaletteInfo*>(&h.page->palette);
    return FLT_OK;
}

int32_t release(BitmapDescriptor*, BitmapDescriptor**, uint32_t*, uintptr_t*, PaletteInfo**)
{
    return FLT_OK;
}

int32_t putRow(BitmapDescriptor*, BitmapDescriptor* save, uint8_t* row, int32_t rowIndex, int32_t,
               uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    const Page& page = *reinterpret_cast<SaveHost*>(data1)->page;
    std::memcpy(row, page.pixels.data() + size_t(rowIndex) * size_t(save->Width),
                size_t(save->Width));
    return FLT_OK;
}

int32_t appendPage(const std::string& path, const Page& page)
{
    BitmapDescriptor bitmap{};
    bitmap.Width = page.width;
    bitmap.Height = page.height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = page.width;
    SaveHost host{&page};
    CommentRecord comment{6, "thread"};
    SaveParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &bitmap;
    params.BitsPerPixel = 8;
    params.SaveFlags = FLT_SAVE_APPEND_ONLY;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&host);
    params.PrepareCallback = prepare;
    params.ReleaseCallback = release;
    params.RowCallback = putRow;
    params.Comment = &comment;
    return fltSave(&params);
}

int32_t commentLength(const std::string& path, int32_t page)
{
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, nullptr, 0, page};
    return fltComment(&params);
}

// Walks, loads and comments every page of a copy of the file, adds its
// first page again at the end, deletes page 2, and loads everything again.
Outcome work(const std::string& source, const std::string& copy)
{
    zxtest::writeFile(copy, zxtest::readFile(source));
    Outcome out;
    for (int round = 0; round < 2; ++round) {
        StreamState state{};
        for (int32_t number = 1;; ++number) {
            Page page;
            int32_t result = loadPage(copy, number, state, page);
            out.results.push_back(result);
            if (result != FLT_OK)
                break;
            out.pages.push_back(page.pixels);
            out.commentLengths.push_back(commentLength(copy, number));
            if (round == 0 && number == 1)
                out.results.push_back(appendPage(copy, page));
        }
        krnFreeBlock(state.Cursor);
        if (round == 0) {
            DeletePageParams del{copy.c_str(), 2};
            out.results.push_back(fltDeletePage(&del));
        }
    }
    out.finalFile = zxtest::readFile(copy);
    return out;
}

TEST(Threads, EveryThreadSeesWhatOneThreadSees)
{
    const std::vector<std::string> sources = {zxtest::corpusPath("muybridge.gif"),
                                              zxtest::corpusPath("animated-red-blue.gif"),
                                              zxtest::corpusPath("hippopotamus.interlaced.gif")};
    std::vector<Outcome> expected;
    for (const std::string& source : sources)
        expected.push_back(work(source, zxtest::tempPath("alone.gif")));
    for (const Outcome& e : expected)
        ASSERT_GT(e.pages.size(), 1u) << "the work must load pages to prove anything";

    const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
    std::vector<Outcome> seen(threads);
    std::vector<std::string> copies;
    for (unsigned t = 0; t < threads; ++t)
        copies.push_back(zxtest::tempPath("thread-" + std::to_string(t) + ".gif"));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] { seen[t] = work(sources[t % sources.size()], copies[t]); });
    }
    for (unsigned t = 0; t < threads; ++t)
        EXPECT_TRUE(seen[t] == expected[t % sources.size()]) << "thread " << t;
}

} // namespace
