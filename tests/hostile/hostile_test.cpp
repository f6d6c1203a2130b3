// Hostile files, each with the exact result every entry point gives it.
// Every case also checks that nothing is left behind in the kernel, and
// runs under the sanitizers in CI: no crash, no access outside a buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostile_cases.h"
#include "hostile_host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "zxgif/kernel.h"

namespace zxtest {
namespace {

// The file is built and written before the accounting starts, so that only the calls made by
// loadOf are measured. A case without indices has just its result checked.
TEST(Hostile, LoadingGivesTheDocumentedResult)
{
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = GifBuilder{c.file()}.write("load");
        Accounting accounting;
        LoadSeen seen = loadOf(path, 1);
        EXPECT_EQ(seen.result, c.result);
        if (!c.indices.empty() && seen.result == FLT_OK) {
            EXPECT_EQ(seen.indices, c.indices);
        }
        accounting.expectBalanced();
    }
}

TEST(Hostile, RowsAfterAnEarlyEndCodeAreNotMadeUp)
{
    // 4 x 2: the end code completes row 0 after one index; row 1 has no
    // data left to come from.
    const std::string path = GifBuilder{onePage(4, 2, 2, packCodes({{4, 3}, {1, 3}, {5, 3}}))}.write("early-end");
    Accounting accounting;
    LoadSeen seen = loadOf(path, 1);
    EXPECT_EQ(seen.indices[0], 1);
    // Index 4 is the first pixel of row 1 in a page 4 wide. The loop runs only if a second row was
    // delivered, so a load that stops after row 0 is accepted as well.
    for (size_t i = 4; i < seen.indices.size() && seen.rowsDelivered > 1; ++i)
        EXPECT_EQ(seen.indices[i], 0) << "pixel " << i << " of a row after the end code";
    accounting.expectBalanced();
}

// Both page sizes follow from the lengths of the decoded strings, so a string one index too long
// or too short would not fit the page.
TEST(Hostile, ChainsAndFrozenTablesDecodeToTheirStrings)
{
    LoadSeen frozen = loadOf(GifBuilder{onePage(3842, 1, 8, frozenTable())}.write("frozen"), 1);
    ASSERT_EQ(frozen.result, FLT_OK);
    // With minimum code size 8 the first free code is 258. The first root code adds no entry and
    // 3838 more fill the table, which gives 3839 zeros. The two last codes then give "0 0" and 9:
    // 3839 + 2 + 1 = 3842, the page width.
    Bytes expected(3839, 0);
    expected.insert(expected.end(), {0, 0, 9});
    EXPECT_EQ(frozen.indices, expected);

    // One literal and then strings of 2 to 4091 indices make 4091 * 4092 / 2 = 4091 * 2046
    // indices, exactly this page. That is about 8.4 million, below the limit of what loadOf keeps,
    // so the count of zeros covers the whole page.
    LoadSeen chains = loadOf(GifBuilder{onePage(4091, 2046, 2, longestChains())}.write("chains"), 1);
    ASSERT_EQ(chains.result, FLT_OK);
    EXPECT_EQ(chains.rowsDelivered, 2046);
    EXPECT_EQ(std::count(chains.indices.begin(), chains.indices.end(), 0), long(chains.indices.size()));
}

// ------------------------------------------------------------ information

TEST(Hostile, InformationGivesTheDocumentedResult)
{
    for (const InfoCase& c : infoCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = GifBuilder{c.file()}.write("info");
        Accounting accounting;
        InfoSeen seen = infoOf(path, c.page);
        EXPECT_EQ(seen.result, c.result);
        // The reported page can differ from the one asked for, so it has its own expected value;
        // after a failure there is no page to compare.
        if (c.result == FLT_OK && seen.result == FLT_OK) {
            EXPECT_EQ(seen.info.PageNumber, c.reportedPage);
        }
        accounting.expectBalanced();
    }
}

TEST(Hostile, HeaderCutAtEveryByte)
{
    const Bytes whole = threePages();
    // The cuts leave 0 to 24 bytes, the empty file included. loadOf returns the failure of its
    // information call, so the load result here is the one that call gives.
    for (size_t cut = 0; cut < 13 + 12; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path = GifBuilder{Bytes(whole.begin(), whole.begin() + long(cut))}.write("cut");
        Accounting accounting;
        EXPECT_EQ(infoOf(path, 1).result, FLT_READ_FAILED);
        EXPECT_EQ(commentLengthOf(path, 1), FLT_READ_FAILED);
        EXPECT_EQ(loadOf(path, 1).result, FLT_READ_FAILED);
        accounting.expectBalanced();
    }
}

TEST(Hostile, ControlBlockSizesOtherThanFourFailTheLoad)
{
    // Four is the only size GIF allows for this block. 3 and 5 are its neighbours, 11 and 12 are
    // the fixed sizes of the application and plain text blocks, and 255 is the largest a size byte
    // can hold.
    for (uint8_t size : {0, 3, 5, 11, 12, 255}) {
        SCOPED_TRACE(int(size));
        Accounting accounting;
        EXPECT_EQ(loadOf(GifBuilder{withBlockSize(0xF9, size)}.write("gce"), 1).result, FLT_BAD_FORMAT);
        accounting.expectBalanced();
    }
}

TEST(Hostile, SeveralControlAndLoopingExtensionsBeforeOnePage)
{
    const std::string path = GifBuilder()
                                 .header(1, 1, 0x80)
                                 .colorTable(2)
                                 .graphicControl(0, 10, 0)
                                 .loop(3)
                                 .graphicControl(0, 20, 0)
                                 .loop(7)
                                 .image(0, 0, 1, 1, {1}, 2)
                                 .trailer()
                                 .write("several");
    InfoSeen info = infoOf(path, 1);
    ASSERT_EQ(info.result, FLT_OK);
    // The later looping extension wins: 7 replaces 3.
    EXPECT_EQ(info.info.LoopCount, 7u);
    LoadSeen load = loadOf(path, 1);
    ASSERT_EQ(load.result, FLT_OK);
    // GIF stores delays in hundredths of a second and the bitmap reports milliseconds: 20 becomes
    // 200, where the first control extension would have given 100.
    EXPECT_EQ(load.bitmap.Delay, 200) << "the last control extension before the page is its own";
}

TEST(Hostile, PlainTextGridsTooLargeOrWithEmptyCells)
{
    // The grid of 65535 x 65535 must be refused with empty cells and with the largest ones alike,
    // so the cell size does not decide the result.
    for (uint8_t cell : {0, 255}) {
        SCOPED_TRACE(int(cell));
        const std::string path =
            GifBuilder().header(10, 10, 0x80).colorTable(2).plainText(0, 0, 65535, 65535, cell, cell, 1, 0, "x").trailer().write("grid");
        Accounting accounting;
        EXPECT_EQ(loadOf(path, 1).result, FLT_BAD_FORMAT);
        accounting.expectBalanced();
    }
    // A small grid with cells 0 wide is still a page: its 4 rows arrive, all in background index
    // 0. The text has foreground index 1, so a single glyph pixel would break the count.
    const std::string empty =
        GifBuilder().header(10, 10, 0x80).colorTable(2).plainText(0, 0, 16, 4, 0, 8, 1, 0, "text").trailer().write("empty-cells");
    LoadSeen seen = loadOf(empty, 1);
    EXPECT_EQ(seen.result, FLT_OK);
    EXPECT_EQ(seen.rowsDelivered, 4);
    EXPECT_EQ(std::count(seen.indices.begin(), seen.indices.end(), 0), long(seen.indices.size()));
}

TEST(Hostile, HundredThousandPagesAndEmptyExtensions)
{
    const std::string many = manyPagesFile(100000, "many-pages");
    {
        Accounting accounting;
        StreamState state{};
        state.Flags = FLT_STATE_COUNT_PAGES;
        int32_t file = krnFileOpen(many.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        FileInfo info{};
        InfoParams params{file, &info, &state, FileOptions{100001}};
        // params holds a pointer to state, so the wanted page can still be set here, as long as it
        // is before the call. It matches the page in the options, one past the last.
        state.WantedPage = 100001;
        EXPECT_EQ(fltInfo(&params), FLT_OK);
        EXPECT_EQ(info.PageNumber, 100000) << "a page past the end reports the last";
        // TotalPages stops at 32767, the largest signed 16-bit value, while PageCount in the state
        // carries the full count.
        EXPECT_EQ(info.TotalPages, 32767);
        EXPECT_EQ(state.PageCount, 100000);
        krnFreeBlock(state.Cursor);
        krnFileClose(file);
        EXPECT_EQ(loadOf(many, 99999).result, FLT_OK);
        accounting.expectBalanced();
    }

    GifBuilder empties;
    empties.header(1, 1, 0x80).colorTable(2);
    // Each is a comment extension whose terminator follows the label at once, so it has no data
    // blocks. The page comes only after 300,000 bytes of them.
    for (int k = 0; k < 100000; ++k)
        empties.raw({0x21, 0xFE, 0x00});
    const std::string extensions = empties.image(0, 0, 1, 1, {1}, 2).trailer().write("empty-extensions");
    Accounting accounting;
    EXPECT_EQ(infoOf(extensions, 1).result, FLT_OK);
    EXPECT_EQ(commentLengthOf(extensions, 1), 0) << "the last comment before the page is empty";
    EXPECT_EQ(loadOf(extensions, 1).result, FLT_OK);
    accounting.expectBalanced();
}

TEST(Hostile, CommentOfSixteenMegabytes)
{
    // A GIF data block holds at most 255 bytes, so these 16,777,216 need at least 65,794 blocks.
    const std::string text(16u << 20, 'c');
    const std::string path = GifBuilder().header(1, 1, 0x80).colorTable(2).comment(text).image(0, 0, 1, 1, {0}, 2).trailer().write("big-comment");
    Accounting accounting;
    EXPECT_EQ(commentLengthOf(path, 1), int32_t(text.size()));
    std::vector<char> small(100);
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, small.data(), uint32_t(small.size()), 1};
    // The result is the length of the whole comment, not the number of bytes copied, so a caller
    // can tell that its buffer was too small. All 100 bytes are filled with text, with no
    // terminating zero.
    EXPECT_EQ(fltComment(&params), int32_t(text.size()));
    EXPECT_EQ(std::string(small.begin(), small.end()), text.substr(0, 100));
    accounting.expectBalanced();
}

// ------------------------------------------------------------ page numbers

TEST(Hostile, PageNumbersOutsideTheFileForEveryEntryPoint)
{
    struct Expect {
        int32_t page;
        int32_t infoPage;     // page information reports
        int32_t commentLength;
        int32_t deleteResult;
    };
    // Information, comments and loads accept every number here: those below 1 report page 1, those
    // past the end page 3. Deletion is stricter and takes only -1.
    const Expect table[] = {
        {0, 1, 3, FLT_PAGE_NOT_FOUND},
        {-1, 1, 3, FLT_OK},
        {-2, 1, 3, FLT_PAGE_NOT_FOUND},
        {32767, 3, 5, FLT_PAGE_NOT_FOUND},
        {2147483647, 3, 5, FLT_PAGE_NOT_FOUND},
    };
    const Bytes file = threePages();
    for (const Expect& e : table) {
        SCOPED_TRACE("page " + std::to_string(e.page));
        // Written afresh for each row, because the deletion with -1 succeeds and changes the file.
        const std::string path = GifBuilder{file}.write("pages");
        Accounting accounting;
        InfoSeen info = infoOf(path, e.page);
        ASSERT_EQ(info.result, FLT_OK);
        EXPECT_EQ(info.info.PageNumber, e.infoPage);
        EXPECT_EQ(loadOf(path, e.page).result, FLT_OK);
        EXPECT_EQ(commentLengthOf(path, e.page), e.commentLength);
        DeletePageParams del{path.c_str(), e.page};
        // Deletion comes last, since the calls above expect all three pages to be there.
        EXPECT_EQ(fltDeletePage(&del), e.deleteResult);
        if (e.deleteResult != FLT_OK) {
            EXPECT_EQ(readFile(path), file) << "a failed deletion changed the file";
        }
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
