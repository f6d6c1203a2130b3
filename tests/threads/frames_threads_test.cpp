// The frames library keeps no global state: many threads, each with a
// decoder of its own on the same files (from the file itself or from a copy
// in memory), step through every frame and load pages at the same time,
// and every thread must see exactly what a single thread sees. Run under
// ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "zxgif/frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every frame, and every page's indices, of one decoder; failures as codes.
std::vector<Bytes> everything(ZxgifDecoder* decoder, int32_t opened)
{
    std::vector<Bytes> seen{Bytes{uint8_t(-opened)}};
    ZxgifFrame frame{};
    int32_t result = ZXGIF_OK;
    while (decoder && (result = zxgifNextFrame(decoder, nullptr, 0, &frame)) == ZXGIF_OK) {
        seen.emplace_back(frame.Pixels, frame.Pixels + size_t(frame.Width) * size_t(frame.Height) * 4);
        ZxgifPage page{};
        if (zxgifLoadPage(decoder, frame.Page, nullptr, 0, &page) == ZXGIF_OK)
            seen.emplace_back(page.Indices, page.Indices + size_t(page.Width) * size_t(page.Height));
    }
    seen.push_back(Bytes{uint8_t(-result)});
    zxgifClose(decoder);
    return seen;
}

std::vector<Bytes> fromFile(const std::string& path)
{
    ZxgifDecoder* decoder = nullptr;
    int32_t opened = zxgifOpenFile(path.c_str(), ZXGIF_RGBA, &decoder);
    return everything(decoder, opened);
}

std::vector<Bytes> fromMemory(const Bytes& bytes)
{
    ZxgifDecoder* decoder = nullptr;
    int32_t opened = zxgifOpenMemory(bytes.data(), bytes.size(), ZXGIF_RGBA, &decoder);
    return everything(decoder, opened);
}

TEST(Threads, FramesDecodersOnEveryThreadSeeWhatOneThreadSees)
{
    const std::vector<std::string> sources = {zxtest::corpusPath("muybridge.gif"),
                                              std::string(ZXGIF_SOURCE_DIR) + "/samples/sample.gif",
                                              zxtest::corpusPath("hippopotamus.interlaced.gif")};
    std::vector<std::vector<Bytes>> expected;
    std::vector<Bytes> contents;
    for (const std::string& path : sources) {
        expected.push_back(fromFile(path));
        contents.push_back(zxtest::readFile(path));
        ASSERT_GT(expected.back().size(), 2u) << path;
    }
    const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
    std::vector<std::vector<Bytes>> seen(threads);
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                size_t source = t % sources.size();
                seen[t] = (t / sources.size()) % 2 ? fromMemory(contents[source]) : fromFile(sources[source]);
            });
    }
    for (unsigned t = 0; t < threads; ++t)
        EXPECT_TRUE(seen[t] == expected[t % sources.size()]) << "thread " << t;
}

} // namespace
