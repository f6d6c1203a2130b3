// Pages added to existing files: at the end, before page N, in place of page
// N; files that cannot take a page are left as they are.
#include <gtest/gtest.h>

#include <cstdio>

#include "placement_model.h"
#include "support/save_host.h"
#include "kernel/testing.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"

namespace zxtest {
namespace {

// Saves newPage(), whose pixels are pattern 0, onto the file at path and hands back the save's
// result unjudged, so callers can expect success, zero or an error code. The release count is
// checked here for all of them: it must be exactly one even when the file is refused or cannot be
// opened.
int32_t addPage(const std::string& path, uint32_t gifFlags, int32_t pageNumber,
                uint32_t saveFlags = 0)
{
    SaveHost h(newPage());
    h.params.GifFlags = gifFlags;
    h.params.PageNumber = pageNumber;
    h.params.SaveFlags = saveFlags;
    const int32_t result = h.saveTo(path);
    EXPECT_EQ(h.releaseCalls, 1);
    return result;
}

// Turns a page order into the pixel data pagesSeen returns. Number 0 is the page addPage saves,
// and 1 upwards are the pages multiPageFile wrote, so {1, 2, 0} means two old pages followed by
// the new one.
std::vector<Bytes> patterns(std::initializer_list<int> ks)
{
    std::vector<Bytes> out;
    for (int k : ks)
        out.push_back(patternOf(k));
    return out;
}

TEST(Add, AtTheEndOverTheTrailerKeepingTheHead)
{
    Accounting accounting;
    const std::string path = multiPageFile(3, false, "87a");
    const Bytes before = readFile(path);
    EXPECT_EQ(addPage(path, 0, 0, FLT_SAVE_APPEND_ONLY), FLT_OK);
    const Bytes after = readFile(path);
    // The last byte is left out of the comparison because it is the trailer, which the new page
    // overwrites.
    EXPECT_TRUE(std::equal(before.begin(), before.end() - 1, after.begin())) << "former bytes kept";
    // The version stays 87a although the added page brings a graphic control extension, a block
    // that GIF89a introduced.
    EXPECT_EQ(std::string(after.begin(), after.begin() + 6), "GIF87a");
    EXPECT_EQ(after[before.size() - 1], 0x21) << "the page begins on the former trailer";
    EXPECT_EQ(pagesSeen(path), patterns({1, 2, 3, 0}));
    const GiflibFile f = giflibRead(path);
    EXPECT_EQ(f.images[3].delayCs, 7) << "the added page has its graphic control extension";
    EXPECT_EQ(f.images[3].localColors, 0) << "same colours as the global table";
    accounting.expectBalanced();
}

// A page added to a file takes the global colour table when its colours
// are the table's: the palette's reserved bytes do not count, a different
// colour in any entry, the first or the last, does.
TEST(Add, OnlyTheColoursDecideWhetherThePageNeedsALocalTable)
{
    struct Case {
        const char* name;
        void (*change)(PaletteEntry* palette);
        // Entries expected in the added page's own table: 0 when it relies on the global one, 256
        // when it has to carry a full table.
        int localColors;
    };
    // The colour changes use XOR with a non-zero mask, so the entry differs from the global table
    // whatever value the gradient gave it. Likewise k | 1 is never zero: entry 0 gets 1 and entry
    // 4 gets 5.
    const Case cases[] = {
        {"the same palette", [](PaletteEntry*) {}, 0},
        {"other reserved bytes",
         [](PaletteEntry* e) {
             for (int k = 0; k < 256; ++k)
                 e[k].Reserved = uint8_t(k | 1);
         },
         0},
        {"another red in the first entry", [](PaletteEntry* e) { e[0].Red ^= 1; }, 256},
        {"another green in the last entry", [](PaletteEntry* e) { e[255].Green ^= 0x80; }, 256},
        {"another blue in the middle", [](PaletteEntry* e) { e[77].Blue ^= 4; }, 256},
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("colours.gif");
        // All cases share one file name, so the previous case's two pages must go before the first
        // save, which has to create the file and its global table.
        std::remove(path.c_str());
        SaveHost first(gradientPage(9, 4, 256, 8));
        ASSERT_EQ(first.saveTo(path), FLT_OK) << c.name;
        SaveHost added(gradientPage(9, 4, 256, 8));
        // Only the second page's palette is altered; the global table was already written from the
        // unchanged one.
        c.change(added.palette.Palette);
        added.params.SaveFlags = FLT_SAVE_APPEND_ONLY;
        ASSERT_EQ(added.saveTo(path), FLT_OK) << c.name;
        const GiflibFile f = giflibRead(path);
        ASSERT_EQ(f.images.size(), 2u) << c.name;
        EXPECT_EQ(f.images[1].localColors, c.localColors) << c.name;
    }
}

TEST(Add, PageNumberAboveOneAloneAppends)
{
    const std::string path = multiPageFile(2);
    // Page 2 exists here, yet without an insert or replace flag the number does not choose a
    // position: the new page ends up third.
    EXPECT_EQ(addPage(path, 0, 2), FLT_OK);
    EXPECT_EQ(pagesSeen(path), patterns({1, 2, 0}));
}

TEST(Add, ToAMissingFileMakesANewOne)
{
    const std::string path = tempPath("missing.gif");
    EXPECT_EQ(addPage(path, 0, 2), FLT_OK);
    EXPECT_EQ(pagesSeen(path), patterns({0}));
}

TEST(Add, ToAnEmptyFileMakesANewOne)
{
    const std::string path = tempPath("empty.gif");
    writeFile(path, {});
    // In an empty file the new page becomes page 1 itself, so inserting before page 1 finds its
    // target and succeeds.
    EXPECT_EQ(addPage(path, FLT_GIF_INSERT, 1), FLT_OK);
    EXPECT_EQ(pagesSeen(path), patterns({0}));
}

TEST(Add, FromAZeroByteStandingForTheTrailer)
{
    Bytes b = readFile(multiPageFile(2));
    b.back() = 0x00;
    const std::string path = tempPath("zero-end.gif");
    writeFile(path, b);
    EXPECT_EQ(addPage(path, 0, 0, FLT_SAVE_APPEND_ONLY), FLT_OK);
    const Bytes after = readFile(path);
    // The new page starts on the zero byte itself, as it would on a real trailer, so no stray zero
    // remains between the pages.
    EXPECT_EQ(after[b.size() - 1], 0x21);
    EXPECT_EQ(pagesSeen(path), patterns({1, 2, 0}));
}

// Files that cannot take the page stay byte for byte as they were.
struct RefusedCase {
    const char* name;
    Bytes bytes;
    int32_t result;
};

Bytes twoPageBytes() { return readFile(multiPageFile(2)); }

std::vector<RefusedCase> refusedCases()
{
    const Bytes good = twoPageBytes();
    Bytes notGif = good;
    notGif[0] = 'J';
    // Five bytes off the end take the trailer and the last four bytes of the data before it.
    const Bytes truncated(good.begin(), good.end() - 5);
    Bytes badLabel = good;
    badLabel.back() = 0x99;
    // Flags 0x00 declare no global colour table for the new page's depth to be matched against.
    const Bytes noGlobal =
        GifBuilder().header(4, 3, 0x00).image(0, 0, 4, 3, patternOf(1), 2).trailer().bytes;
    // In 0x92 the top bit announces a global table and the low three bits hold 2, giving 2^(2+1) =
    // 8 entries, or 3 bits per pixel, which is not the new page's depth.
    const Bytes deeper = GifBuilder()
                             .header(4, 3, 0x92)
                             .colorTable(8)
                             .image(0, 0, 4, 3, patternOf(1), 3)
                             .trailer()
                             .bytes;
    // The ten bytes of "head only" cover the signature, width and height, and end just before the
    // flags byte.
    return {{"not a GIF", notGif, FLT_BAD_FORMAT},
            {"cut short", truncated, FLT_BAD_FORMAT},
            {"unknown block", badLabel, FLT_BAD_FORMAT},
            {"head only", Bytes(good.begin(), good.begin() + 10), FLT_BAD_FORMAT},
            {"no global table", noGlobal, FLT_BAD_BITS_PER_PIXEL},
            {"other depth", deeper, FLT_BAD_BITS_PER_PIXEL}};
}

TEST(Add, FileThatCannotTakeThePageIsLeftAlone)
{
    for (const RefusedCase& c : refusedCases()) {
        // Appending, inserting and replacing must all refuse alike. The file is written afresh
        // each round, so damage done by one mode cannot show up in the next.
        for (uint32_t flags : {0u, uint32_t(FLT_GIF_INSERT), uint32_t(FLT_GIF_REPLACE)}) {
            Accounting accounting;
            const std::string path = tempPath("refused.gif");
            writeFile(path, c.bytes);
            EXPECT_EQ(addPage(path, flags, 2), c.result) << c.name;
            EXPECT_EQ(readFile(path), c.bytes) << c.name;
            accounting.expectBalanced();
        }
    }
}

TEST(Add, FileThatCannotBeOpenedForWritingIsLeftAlone)
{
    const std::string path = multiPageFile(2);
    const Bytes before = readFile(path);
    krnTestFailOpen(1);
    EXPECT_EQ(addPage(path, FLT_GIF_INSERT, 1), FLT_FILE_OPEN_FAILED);
    // The expectation above does not abort the test, so this reset is reached even when it fails
    // and the forced open failure cannot spill into later tests.
    krnTestReset();
    EXPECT_EQ(readFile(path), before);
}

TEST(Add, RowCallbackFailurePutsTheFileBack)
{
    Accounting accounting;
    const std::string path = multiPageFile(3);
    const Bytes before = readFile(path);
    // Built by hand instead of through addPage, because failRow has to be set before the save. The
    // callback's own failure code must come back unchanged.
    SaveHost h(newPage());
    h.params.GifFlags = FLT_GIF_INSERT;
    h.params.PageNumber = 2;
    h.failRow = 1;
    EXPECT_EQ(h.saveTo(path), h.rowFailure);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(h.releaseCalls, 1);
    accounting.expectBalanced();
}

// Placement: the pages giflib sees, and the very bytes of the plain order.
struct PlaceCase {
    uint32_t flags;
    int32_t page;
    // Expected pages by pattern number, 0 being the new page.
    std::vector<int> order;
};

class Placing : public testing::TestWithParam<PlaceCase> {};

// The reference is the same file with the page simply appended, which plainOrderPlacement then
// rearranges in memory. For page 2 the appended order 1, 2, 3, 0 becomes 1, 0, 2, 3 on insert and
// 1, 0, 3 on replace. Comparing bytes also catches misplaced blocks that the page order alone
// would not show, such as the trailing comment.
TEST_P(Placing, GivesThePageOrderAndTheBytesOfThePlainOrder)
{
    const PlaceCase c = GetParam();
    for (bool trailingComment : {false, true}) {
        Accounting accounting;
        const std::string appendedPath = multiPageFile(3, trailingComment);
        ASSERT_EQ(addPage(appendedPath, 0, 0, FLT_SAVE_APPEND_ONLY), FLT_OK);
        // This has to be a different file from appendedPath, which is read again after the save
        // below.
        const std::string path = multiPageFile(3, trailingComment);
        EXPECT_EQ(addPage(path, c.flags, c.page), FLT_OK);

        std::vector<Bytes> expected;
        for (int k : c.order)
            expected.push_back(patternOf(k));
        EXPECT_EQ(pagesSeen(path), expected) << "page " << c.page;
        // Replace decides when both flags are set, as the combined case expects.
        const bool replace = (c.flags & FLT_GIF_REPLACE) != 0;
        EXPECT_EQ(readFile(path), plainOrderPlacement(readFile(appendedPath), c.page, replace))
            << "page " << c.page << (trailingComment ? " with a trailing comment" : "");
        accounting.expectBalanced();
    }
}

// Page numbers count the new page too: in a three-page file both 4 and -1 name the new page, so
// nothing moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placing,
    testing::Values(PlaceCase{FLT_GIF_INSERT, 1, {0, 1, 2, 3}},
                    PlaceCase{FLT_GIF_INSERT, 2, {1, 0, 2, 3}},
                    PlaceCase{FLT_GIF_INSERT, 3, {1, 2, 0, 3}},
                    PlaceCase{FLT_GIF_INSERT, 4, {1, 2, 3, 0}},
                    PlaceCase{FLT_GIF_INSERT, -1, {1, 2, 3, 0}},
                    PlaceCase{FLT_GIF_REPLACE, 1, {0, 2, 3}},
                    PlaceCase{FLT_GIF_REPLACE, 2, {1, 0, 3}},
                    PlaceCase{FLT_GIF_REPLACE, 3, {1, 2, 0}},
                    PlaceCase{FLT_GIF_REPLACE | FLT_GIF_INSERT, 2, {1, 0, 3}},
                    // Replace naming the new page itself keeps it.
                    PlaceCase{FLT_GIF_REPLACE, 4, {1, 2, 3, 0}},
                    PlaceCase{FLT_GIF_REPLACE, -1, {1, 2, 3, 0}}));

TEST(Add, AppendOnlyWinsOverPlacement)
{
    const std::string path = multiPageFile(3);
    EXPECT_EQ(addPage(path, FLT_GIF_INSERT | FLT_GIF_REPLACE, 1, FLT_SAVE_APPEND_ONLY), FLT_OK);
    EXPECT_EQ(pagesSeen(path), patterns({1, 2, 3, 0}));
}

TEST(Add, MissingPageAnswersZeroWithThePageAppended)
{
    // With the new page counted the file has four pages, so 5 is past the end and 0 names none. Of
    // the negative numbers -1 is accepted, but -2 does not count back from the end.
    for (int32_t page : {5, 0, -2}) {
        const std::string path = multiPageFile(3);
        EXPECT_EQ(addPage(path, FLT_GIF_INSERT, page), 0) << page;
        EXPECT_EQ(pagesSeen(path), patterns({1, 2, 3, 0})) << page;
    }
    const std::string fresh = tempPath("fresh.gif");
    // The only page is the new one, so there is no page 2 to replace; the page is still written.
    EXPECT_EQ(addPage(fresh, FLT_GIF_REPLACE, 2), 0);
    EXPECT_EQ(pagesSeen(fresh), patterns({0}));
}

TEST(Add, InsertBeforeTheFirstPageOfANewFileKeepsIt)
{
    const std::string path = tempPath("fresh.gif");
    EXPECT_EQ(addPage(path, FLT_GIF_INSERT, 1), FLT_OK);
    EXPECT_EQ(pagesSeen(path), patterns({0}));
}

} // namespace
} // namespace zxtest
