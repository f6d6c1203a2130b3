// The position after a page that a load keeps in the cursor, where the next
// information call resumes: a load that met a failing or short read must
// never keep one inside the page's data.
#include <gtest/gtest.h>

#include "kernel/testing.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/gif_builder.h"
#include "support/page_loader.h"

using namespace zxtest;

namespace {

// An image page whose end code comes before its data's terminator, and a
// text page: after either the load skips what is left, then page 2 follows.
std::string imageThenImage()
{
    GifBuilder gif;
    gif.header(8, 4, 0x81).colorTable(4).image(0, 0, 8, 4, gradientIndices(8, 4, 4), 2);
    return gif.image(2, 1, 3, 2, Bytes(6, 1), 2).trailer().write("two-images");
}

std::string textThenImage()
{
    GifBuilder gif;
    gif.header(16, 8, 0x81).colorTable(4).plainText(0, 0, 16, 8, 8, 8, 1, 0, std::string(300, 'x'));
    return gif.image(2, 1, 3, 2, Bytes(6, 1), 2).trailer().write("text-and-image");
}

// Loads page 1 through host's cursor with the nth read short or failing (n
// 0: none), counting the load's reads into loadReads; returns the result of
// the information call for page 2 that follows, with its facts in info.
int32_t pageAfterAFaultyLoad(const std::string& path, int64_t n, int32_t fail, FileInfo& info,
                             int64_t* loadReads = nullptr)
{
    InfoHost host(path);
    FileInfo first{};
    EXPECT_EQ(host.info(1, first), FLT_OK);
    BitmapDescriptor bitmap{};
    bitmap.Width = first.Width;
    bitmap.Height = first.Height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = first.Width;
    std::vector<DeliveredRow> rows;
    krnTestReset();
    krnTestShortRead(n, fail);
    loadInto(path, 1, bitmap, &host.state, first, LoadOptions{}, rows);
    KrnTestCounters counts{};
    krnTestCounters(&counts);
    if (loadReads)
        *loadReads = counts.reads;
    krnTestReset();
    krnFreePaletteHandle(bitmap.Palette);
    return host.info(2, info);
}

TEST(LoadResume, AFailedReadInALoadNeverHidesTheNextPage)
{
    for (const std::string& path : {imageThenImage(), textThenImage()}) {
        SCOPED_TRACE(path);
        FileInfo clean{};
        int64_t reads = 0;
        ASSERT_EQ(pageAfterAFaultyLoad(path, 0, 0, clean, &reads), FLT_OK);
        ASSERT_EQ(clean.PageNumber, 2);
        for (int32_t fail : {0, 1})
            for (int64_t n = 1; n <= reads; ++n) {
                SCOPED_TRACE(testing::Message() << (fail ? "failed" : "short") << " read " << n);
                Accounting accounting;
                FileInfo info{};
                EXPECT_EQ(pageAfterAFaultyLoad(path, n, fail, info), FLT_OK);
                EXPECT_EQ(info.PageNumber, 2);
                EXPECT_EQ(std::vector<int32_t>({info.Width, info.Height}), std::vector<int32_t>({3, 2}));
                accounting.expectBalanced();
            }
    }
}

} // namespace
