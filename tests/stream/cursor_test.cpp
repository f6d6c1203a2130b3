// The page cursor: where each information call starts reading, what it
// costs, and the counting pass.
#include <gtest/gtest.h>

#include "stream/fixtures.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"

namespace zxtest {
namespace {

struct CursorTest : testing::Test {
    BuiltFile f = mixedFile();
    std::string path = f.gif.write("cursor");
    KernelControls controls;
    Accounting accounting;
    std::unique_ptr<InfoHost> host = std::make_unique<InfoHost>(path);

    // One information call with the kernel's call counts from zero.
    KrnTestCounters counted(int32_t page, FileInfo& info, int32_t expected = FLT_OK)
    {
        krnTestReset();
        EXPECT_EQ(host->info(page, info), expected);
        return controls.counters();
    }
    void TearDown() override
    {
        host.reset();
        accounting.expectBalanced();
    }
};

TEST_F(CursorTest, FreshStartReadsFromTheTop)
{
    FileInfo info{};
    KrnTestCounters c = counted(1, info);
    EXPECT_EQ(info.PageNumber, 1);
    ASSERT_NE(host->cursor(), nullptr);
    // Everything up to page 1's descriptor but the comment's 5 bytes and
    // the control block's 4, which are seeked over.
    EXPECT_EQ(c.bytesRead, int64_t(f.pages[0].dataOffset) - 9);
}

TEST_F(CursorTest, SamePageMakesNoFileAccess)
{
    FileInfo first{};
    ASSERT_EQ(host->info(3, first), FLT_OK);
    host->cursor()->NextOffset = f.pages[2].nextOffset; // as a load leaves it
    FileInfo again{};
    KrnTestCounters c = counted(3, again);
    EXPECT_EQ(c.reads + c.seeks + c.systemReads + c.systemSeeks, 0);
    EXPECT_EQ(again.PageNumber, 3);
    EXPECT_EQ(again.Width, first.Width);
    EXPECT_STREQ(again.Compression, "None");
    EXPECT_EQ(host->cursor()->NextOffset, 0u) << "cleared also when nothing is read";
}

TEST_F(CursorTest, NextPageAfterALoadReadsOnlyTheBlocksBetween)
{
    FileInfo info{};
    ASSERT_EQ(host->info(3, info), FLT_OK);
    host->cursor()->NextOffset = f.pages[2].nextOffset;
    KrnTestCounters c = counted(4, info);
    EXPECT_EQ(info.PageNumber, 4);
    EXPECT_EQ(host->cursor()->ControlOffset, f.pages[3].controlOffset);
    // The graphic control extension (introducer, label, block size,
    // terminator) and page 4's separator and descriptor.
    EXPECT_EQ(c.bytesRead, 4 + 10);
    EXPECT_EQ(c.bytesRead, int64_t(f.pages[3].dataOffset - f.pages[2].nextOffset) - 4);
}

// NextOffset is trusted: pointed at the trailer, the walk for page 4 ends
// there and reports the cursor's page.
TEST_F(CursorTest, NextOffsetIsWhereTheWalkBegins)
{
    FileInfo info{};
    ASSERT_EQ(host->info(3, info), FLT_OK);
    host->cursor()->NextOffset = uint32_t(f.gif.bytes.size() - 1);
    ASSERT_EQ(host->info(4, info), FLT_OK);
    EXPECT_EQ(info.PageNumber, 3);
    EXPECT_EQ(host->state.PageCount, 3);
}

TEST_F(CursorTest, EarlierPageRewindsToTheFirstPage)
{
    FileInfo info{};
    ASSERT_EQ(host->info(3, info), FLT_OK);
    KrnTestCounters c = counted(1, info);
    EXPECT_EQ(info.PageNumber, 1);
    EXPECT_EQ(c.bytesRead, 10) << "page 1's separator and descriptor, no header";
    const GifScanCursor& cur = *host->cursor();
    EXPECT_EQ(cur.PageOffset, f.pages[0].pageOffset);
    EXPECT_EQ(cur.ControlOffset, f.pages[0].controlOffset);
    EXPECT_NE(cur.ControlOffset, 0u);
    EXPECT_EQ(info.LoopCount, 7u) << "the looping extension before page 1 stays known";
    EXPECT_EQ(info.Flags & FLT_INFO_GLOBAL_PALETTE, FLT_INFO_GLOBAL_PALETTE);
}

TEST_F(CursorTest, LaterPageResumesAtTheCursorsPage)
{
    FileInfo info{};
    ASSERT_EQ(host->info(1, info), FLT_OK);
    ASSERT_EQ(host->info(1, info), FLT_OK);
    KrnTestCounters c = counted(2, info);
    EXPECT_EQ(info.PageNumber, 2);
    EXPECT_TRUE(info.Flags & FLT_INFO_INTERLACED);
    EXPECT_EQ(host->cursor()->ControlOffset, 0u);
    // Page 1 again, the comment, page 2: nothing before page 1 is read.
    EXPECT_LT(c.bytesRead, int64_t(f.pages[1].dataOffset - f.pages[0].pageOffset));
    c = counted(4, info);
    EXPECT_EQ(info.PageNumber, 4);
    EXPECT_EQ(host->cursor()->ControlOffset, f.pages[3].controlOffset);
    EXPECT_EQ(host->cursor()->FirstPageOffset, f.pages[0].pageOffset);
}

// Asked past the end, the walk resumes at the last page and reaches the
// trailer: that page keeps its own graphic control extension.
TEST_F(CursorTest, ResumedLastPageKeepsItsControlExtension)
{
    FileInfo info{};
    ASSERT_EQ(host->info(4, info), FLT_OK);
    ASSERT_EQ(host->info(5, info), FLT_OK);
    EXPECT_EQ(info.PageNumber, 4);
    EXPECT_EQ(host->cursor()->ControlOffset, f.pages[3].controlOffset);
    EXPECT_EQ(host->state.PageCount, 4);
}

// Resumed at page 1 past the end of a one-page file: page 1 is also the
// first page and keeps its extension for a later rewind.
TEST(Cursor, ResumedFirstPageKeepsFirstControlOffset)
{
    BuiltFile f;
    f.gif.header(4, 4, 0);
    f.control().image(0, 0, 2, 2);
    f.gif.trailer();
    std::string path = f.gif.write("one");
    Accounting accounting;
    {
        InfoHost host(path);
        FileInfo info{};
        ASSERT_EQ(host.info(1, info), FLT_OK);
        ASSERT_EQ(host.info(2, info), FLT_OK);
        EXPECT_EQ(info.PageNumber, 1);
        EXPECT_EQ(host.cursor()->ControlOffset, f.pages[0].controlOffset);
        EXPECT_EQ(host.cursor()->FirstControlOffset, f.pages[0].controlOffset);
    }
    accounting.expectBalanced();
}

// A graphic control extension with no page after it only waits: the last
// page keeps its own.
TEST(Cursor, ControlExtensionBeforeTheTrailer)
{
    BuiltFile f;
    f.gif.header(4, 4, 0);
    f.image(0, 0, 1, 1).control().image(0, 0, 1, 1);
    f.control();
    f.gif.trailer();
    std::string path = f.gif.write("gce-trailer");
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise);
        InfoHost host(path);
        FileInfo info{};
        if (stepwise) {
            ASSERT_EQ(host.info(2, info), FLT_OK);
        }
        ASSERT_EQ(host.info(9, info), FLT_OK);
        EXPECT_EQ(info.PageNumber, 2);
        EXPECT_EQ(host.cursor()->ControlOffset, f.pages[1].controlOffset);
    }
}

// A comment between a graphic control extension and its image does not
// part them.
TEST(Cursor, ControlExtensionAcrossAComment)
{
    BuiltFile f;
    f.gif.header(4, 4, 0);
    f.control();
    f.gif.comment("between");
    f.image(0, 0, 1, 1);
    f.gif.trailer();
    InfoHost host(f.gif.write("gce-comment"));
    ASSERT_EQ(host.info(1), FLT_OK);
    EXPECT_EQ(host.cursor()->ControlOffset, f.pages[0].controlOffset);
}

// Walking page after page as a host does reads the file once, forwards.
TEST(Cursor, WalkReadsEachBlockOnce)
{
    GifBuilder g = manyPages(50);
    std::string path = g.write("walk50");
    KernelControls controls;
    InfoHost host(path);
    WalkSeen seen = walkPages(host);
    ASSERT_EQ(seen.pages.size(), 50u);
    KrnTestCounters c = controls.counters();
    // Each page is passed twice (reached, then resumed at), its data never
    // read: a few dozen bytes a page.
    EXPECT_LT(c.bytesRead, 50 * 40);
    EXPECT_EQ(c.systemReads, 1) << "one buffer fill holds the whole file";
}

struct CountingCase {
    int pages;
    int32_t total;
};

class CountingPass : public testing::TestWithParam<CountingCase> {};

// With bit 0 of the state's flags every call counts the pages, up to 32767;
// without it TotalPages is never written.
TEST_P(CountingPass, TotalOnEveryCall)
{
    CountingCase cc = GetParam();
    std::string path = manyPages(cc.pages).write("count");
    Accounting accounting;
    {
        InfoHost counting(path, FLT_STATE_COUNT_PAGES);
        InfoHost plain(path);
        for (int32_t page : {1, 3, 2, 2, cc.pages}) {
            SCOPED_TRACE(page);
            FileInfo info{};
            info.TotalPages = -1;
            ASSERT_EQ(counting.info(page, info), FLT_OK);
            EXPECT_EQ(info.TotalPages, cc.total);
            EXPECT_EQ(info.PageNumber, std::min(page, cc.pages));
            FileInfo other{};
            other.TotalPages = -1;
            ASSERT_EQ(plain.info(page, other), FLT_OK);
            EXPECT_EQ(other.TotalPages, -1);
        }
    }
    accounting.expectBalanced(); // the counting pass keeps no cursor of its own
}

INSTANTIATE_TEST_SUITE_P(Files, CountingPass,
                         testing::Values(CountingCase{5, 5}, CountingCase{40000, 32767}));

// The counting pass fills only a scratch record: an interlaced last page
// leaves no interlace bit on page 1.
TEST(Cursor, CountingPassLeavesTheCallersRecordAlone)
{
    BuiltFile f;
    f.gif.header(4, 4, 0);
    f.image(0, 0, 1, 1).image(0, 0, 2, 2, 0x40);
    f.gif.trailer();
    InfoHost host(f.gif.write("count-interlace"), FLT_STATE_COUNT_PAGES);
    FileInfo info{};
    ASSERT_EQ(host.info(1, info), FLT_OK);
    EXPECT_EQ(info.TotalPages, 2);
    EXPECT_EQ(info.Flags & FLT_INFO_INTERLACED, 0u);
    EXPECT_EQ(info.Width, 1);
}

// A failing counting pass is no error: the call goes on without a total.
TEST(Cursor, FailedCountingPassIsNotAnError)
{
    GifBuilder g = manyPages(3);
    g.bytes.pop_back(); // no trailer: counting past the last page fails
    InfoHost host(g.write("count-cut"), FLT_STATE_COUNT_PAGES);
    FileInfo info{};
    info.TotalPages = -1;
    ASSERT_EQ(host.info(2, info), FLT_OK);
    EXPECT_EQ(info.PageNumber, 2);
    EXPECT_EQ(info.TotalPages, -1);
}


// The walk that stream/README.md shows in hex.
TEST(Cursor, ReadmeWalk)
{
    KernelControls controls;
    InfoHost host(corpusPath("artificial-gif/background-color.gif"));
    FileInfo info{};
    ASSERT_EQ(host.info(1, info), FLT_OK);
    const GifScanCursor& c = *host.cursor();
    EXPECT_EQ(c.PageOffset, 0x34u);
    EXPECT_EQ(c.FirstPageOffset, 0x34u);
    EXPECT_EQ(c.DataOffset, 0x3Eu);
    EXPECT_EQ(c.ControlOffset, 0x2Eu);
    EXPECT_EQ(c.FirstControlOffset, 0x2Eu);
    EXPECT_EQ(info.BitsPerPixel, 2);
    EXPECT_EQ(info.BackgroundColor, 0x01000003u);
    EXPECT_EQ(info.Flags, uint32_t(FLT_INFO_GLOBAL_PALETTE | FLT_INFO_LOOPING));
    EXPECT_EQ(info.LoopCount, 1u);
    EXPECT_EQ(c.LoopBlockId, 1);

    host.cursor()->NextOffset = 0x43;
    krnTestReset();
    ASSERT_EQ(host.info(2, info), FLT_OK);
    EXPECT_EQ(controls.counters().bytesRead, 14);
    EXPECT_EQ(c.PageOffset, 0x4Bu);
    EXPECT_EQ(c.DataOffset, 0x55u);
    EXPECT_EQ(c.ControlOffset, 0x45u);
    EXPECT_EQ(c.ImageLeft, 2);
    ASSERT_EQ(host.info(3, info), FLT_OK);
    EXPECT_EQ(host.state.PageCount, 2);
    EXPECT_EQ(readComment(corpusPath("artificial-gif/background-color.gif"), 1, nullptr, 0), 0);
}


// Every call that reads starts with an absolute seek: where the host left
// its handle does not matter. The counting pass gives the host's page
// selection back as it was.
TEST(Cursor, HandlePositionAndOptionsAreTheHosts)
{
    BuiltFile f = mixedFile();
    std::string path = f.gif.write("position");
    InfoHost host(path, FLT_STATE_COUNT_PAGES);
    const int32_t order[] = {1, 2, 2, 4, 3, 1, 4, 5, 2};
    uint32_t junk = 0;
    for (int32_t page : order) {
        SCOPED_TRACE(page);
        junk = (junk * 37 + 11) % uint32_t(f.gif.bytes.size() + 20);
        krnFileSeek(host.file, int32_t(junk), KRN_SEEK_SET);
        FileInfo info{};
        host.state.WantedPage = page;
        InfoParams params{host.file, &info, &host.state, FileOptions{page}};
        ASSERT_EQ(fltInfo(&params), FLT_OK);
        EXPECT_EQ(params.Options.PageNumber, page);
        host.state.CursorPage = info.PageNumber;
        int32_t expected = std::min(page, 4);
        EXPECT_EQ(info.PageNumber, expected);
        EXPECT_EQ(host.cursor()->PageOffset, f.pages[size_t(expected - 1)].pageOffset);
        EXPECT_EQ(host.cursor()->ControlOffset, f.pages[size_t(expected - 1)].controlOffset);
        EXPECT_EQ(info.TotalPages, 4);
    }
}

} // namespace
} // namespace zxtest
