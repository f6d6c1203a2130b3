// Hostile files, each with the exact result every entry point gives it.
// Every case also checks that nothing is left behind in the kernel, and
// runs under the sanitizers in CI: no crash, no access outside a buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostile_host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "zxgif/kernel.h"

namespace zxtest {
namespace {

// A file with one page of the given data after a two-entry global table.
Bytes onePage(uint16_t width, uint16_t height, int minCodeSize, const Bytes& codeBytes,
              int chunk = 255)
{
    return GifBuilder()
        .header(width, height, 0x80)
        .colorTable(2)
        .imageDescriptor(0, 0, width, height, 0)
        .raw({uint8_t(minCodeSize)})
        .subBlocks(codeBytes, chunk)
        .trailer()
        .bytes;
}

Bytes threePages()
{
    const Bytes px = gradientIndices(4, 2, 4);
    return GifBuilder()
        .header(4, 2, 0x81)
        .colorTable(4)
        .comment("one")
        .image(0, 0, 4, 2, px, 2)
        .comment("two")
        .image(0, 0, 4, 2, px, 2)
        .image(0, 0, 4, 2, px, 2)
        .comment("after")
        .trailer()
        .bytes;
}

// ---------------------------------------------------------------- loading

struct LoadCase {
    std::string name;
    std::function<Bytes()> file;
    int32_t result;
    Bytes indices; // checked when not empty and the result is 1
};

// A table of 4096 - 258 entries each "0 0", filled by root codes, then two
// 12-bit codes read from the frozen table without a clear code.
Bytes frozenTable()
{
    CodeStream s(8);
    s.clear().code(0);
    while (s.nextCode < 4096)
        s.code(0);
    return s.code(4000).code(9).end().packed();
}

// Every code the one its own step defines: strings of 2, 3, ... indices,
// the longest 4091 long.
Bytes longestChains()
{
    CodeStream s(2);
    s.clear().code(0);
    for (int c = 6; c < 4096; ++c)
        s.code(c);
    return s.end().packed();
}

std::vector<LoadCase> loadCases()
{
    std::vector<LoadCase> cases = {
        {"min code size 0", [] { return onePage(2, 1, 0, packCodes({{1, 1}, {0, 1}, {0, 1}, {2, 2}})); }, FLT_OK, {0, 0}},
        {"min code size 1", [] { return onePage(2, 1, 1, packCodes({{2, 2}, {1, 2}, {0, 2}, {3, 3}})); }, FLT_OK, {1, 0}},
        {"first code above the roots is the literal", [] { return onePage(1, 1, 2, packCodes({{7, 3}, {5, 3}})); }, FLT_OK, {7}},
        {"code equal to nextCode after a clear", [] { return onePage(3, 1, 2, packCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})); }, FLT_OK, {1, 1, 1}},
        {"code above nextCode after a clear", [] { return onePage(3, 1, 2, packCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})); }, FLT_OK, {1, 1, 1}},
        {"prefix chain that loops", [] { return onePage(10, 1, 2, packCodes({{4, 3}, {6, 3}, {6, 3}, {6, 3}})); }, FLT_LZW_OVERFLOW, {}},
        // Each clear code where the literal is due resets again; the data
        // end where the literal after the last one is due.
        {"only clear codes", [] { return onePage(4, 1, 2, packCodes(std::vector<std::pair<int, int>>(8, {4, 3}))); }, FLT_BAD_FORMAT, {}},
        {"clear codes in a row, then a literal", [] { return onePage(3, 1, 2, packCodes({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {6, 3}, {5, 3}})); }, FLT_OK, {2, 2, 2}},
        {"clear codes in a row, then the end code", [] { return onePage(4, 1, 2, packCodes({{4, 3}, {1, 3}, {4, 3}, {4, 3}, {5, 3}})); }, FLT_OK, {1, 0, 0, 0}},
        {"clear codes that run out", [] { return onePage(4, 1, 2, packCodes({{4, 3}, {4, 3}})); }, FLT_READ_FAILED, {}},
        {"no clear code", [] { return onePage(2, 1, 2, packCodes({{1, 3}, {2, 3}, {5, 3}})); }, FLT_OK, {1, 2}},
        {"no end code", [] { return onePage(2, 1, 2, packCodes({{4, 3}, {1, 3}, {2, 3}})); }, FLT_OK, {1, 2}},
        {"data after the end code", [] { return onePage(2, 1, 2, packCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}, {3, 3}, {7, 3}, {1, 3}})); }, FLT_OK, {1, 2}},
        {"sub-blocks of one byte", [] { return onePage(16, 4, 2, lzwCompress(gradientIndices(16, 4, 4), 2), 1); }, FLT_OK, gradientIndices(16, 4, 4)},
        {"end code before the last pixel", [] { return onePage(4, 1, 2, packCodes({{4, 3}, {1, 3}, {5, 3}})); }, FLT_OK, {}},
        {"data ending while pixels are wanted", [] { return onePage(8, 1, 2, packCodes({{4, 3}, {1, 3}})); }, FLT_READ_FAILED, {}},
        {"missing terminator at the end of the file", [] {
             Bytes b = GifBuilder().header(2, 1, 0x80).colorTable(2).imageDescriptor(0, 0, 2, 1, 0).raw({2}).bytes;
             Bytes data = packCodes({{4, 3}, {1, 3}, {0, 3}, {5, 3}});
             b.push_back(uint8_t(data.size()));
             b.insert(b.end(), data.begin(), data.end());
             return b;
         }, FLT_OK, {1, 0}},
        {"12-bit codes from a full table without a clear", [] { return onePage(3842, 1, 8, frozenTable()); }, FLT_OK, {}},
        {"4091-long chains", [] { return onePage(4091, 2046, 2, longestChains()); }, FLT_OK, {}},
        {"minimum code size byte missing", [] { return GifBuilder().header(2, 1, 0x80).colorTable(2).imageDescriptor(0, 0, 2, 1, 0).bytes; }, FLT_READ_FAILED, {}},
        {"65535 x 65535 page with almost no data", [] { return onePage(65535, 65535, 8, packCodes({{256, 9}, {1, 9}})); }, FLT_READ_FAILED, {}},
        {"page N x 0", [] { return onePage(7, 0, 2, packCodes({{4, 3}, {5, 3}})); }, FLT_OK, {}},
        {"page 0 x N", [] { return onePage(0, 7, 2, packCodes({{4, 3}, {5, 3}})); }, FLT_OK, {}},
        {"page 0 x 0", [] { return onePage(0, 0, 2, packCodes({{4, 3}, {5, 3}})); }, FLT_OK, {}},
        // Collected delivery asks the kernel for storage of empty rows, which
        // it refuses; delivered straight, the same page gives its one row.
        {"interlaced page 0 x 1, collected", [] {
             return GifBuilder().header(5, 5, 0x80).colorTable(2).imageDescriptor(0, 0, 0, 1, 0x40)
                 .raw({2}).subBlocks(packCodes({{0, 3}, {5, 3}})).trailer().bytes;
         }, FLT_BAD_FORMAT, {}},
    };
    for (int m = 2; m <= 11; ++m)
        cases.push_back({"min code size " + std::to_string(m) + " from an encoder",
                         [m] { return onePage(16, 16, m, lzwCompress(gradientIndices(16, 16, 4), m)); },
                         FLT_OK, gradientIndices(16, 16, 4)});
    for (int m = 12; m <= 255; ++m)
        cases.push_back({"min code size " + std::to_string(m),
                         [m] { return onePage(4, 4, m, Bytes{0xFF, 0xFF, 0xFF, 0xFF}); },
                         FLT_BAD_FORMAT, {}});
    return cases;
}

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
    for (size_t i = 4; i < seen.indices.size() && seen.rowsDelivered > 1; ++i)
        EXPECT_EQ(seen.indices[i], 0) << "pixel " << i << " of a row after the end code";
    accounting.expectBalanced();
}

TEST(Hostile, ChainsAndFrozenTablesDecodeToTheirStrings)
{
    LoadSeen frozen = loadOf(GifBuilder{onePage(3842, 1, 8, frozenTable())}.write("frozen"), 1);
    ASSERT_EQ(frozen.result, FLT_OK);
    Bytes expected(3839, 0);
    expected.insert(expected.end(), {0, 0, 9});
    EXPECT_EQ(frozen.indices, expected);

    LoadSeen chains = loadOf(GifBuilder{onePage(4091, 2046, 2, longestChains())}.write("chains"), 1);
    ASSERT_EQ(chains.result, FLT_OK);
    EXPECT_EQ(chains.rowsDelivered, 2046);
    EXPECT_EQ(std::count(chains.indices.begin(), chains.indices.end(), 0), long(chains.indices.size()));
}

// ------------------------------------------------------------ information

struct InfoCase {
    std::string name;
    std::function<Bytes()> file;
    int32_t page;
    int32_t result;
    int32_t reportedPage; // checked when the result is 1
};

// An extension whose fixed block has the given size byte. A graphic control
// extension's size byte is read as its first sub-block's count, so a size
// of 0 is its terminator; an application extension's is not.
Bytes withBlockSize(uint8_t label, uint8_t size)
{
    GifBuilder b;
    b.header(1, 1, 0x80).colorTable(2).raw({0x21, label, size});
    b.raw(Bytes(size, 'A'));
    if (size != 0 || label == 0xFF)
        b.raw({0x00});
    return b.image(0, 0, 1, 1, {0}, 2).trailer().bytes;
}

std::vector<InfoCase> infoCases()
{
    std::vector<InfoCase> cases = {
        {"signature GIG", [] { Bytes b = threePages(); b[2] = 'G'; return b; }, 1, FLT_BAD_FORMAT, 0},
        {"signature in lower case", [] { Bytes b = threePages(); b[0] = 'g'; return b; }, 1, FLT_BAD_FORMAT, 0},
        {"any version bytes", [] { Bytes b = threePages(); b[3] = '?'; b[5] = 0; return b; }, 1, FLT_OK, 1},
        {"colour table shorter than flagged", [] { return GifBuilder().header(1, 1, 0x87).colorTable(255).bytes; }, 1, FLT_READ_FAILED, 0},
        {"label 0x2B", [] { return GifBuilder().header(1, 1, 0).raw({0x2B}).bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"trailer before any page", [] { return GifBuilder().header(1, 1, 0).trailer().bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"screen and image of 65535 x 65535", [] { return GifBuilder().header(65535, 65535, 0).imageDescriptor(0, 0, 65535, 65535, 0).bytes; }, 1, FLT_OK, 1},
        {"image at left 65535 with width 65535", [] { return GifBuilder().header(10, 10, 0).imageDescriptor(65535, 65535, 65535, 1, 0).bytes; }, 1, FLT_OK, 1},
        {"plain text grid 65535 x 65535, cells 0", [] { return GifBuilder().header(10, 10, 0).plainText(0, 0, 65535, 65535, 0, 0, 1, 0, "x").trailer().bytes; }, 1, FLT_OK, 1},
        {"plain text block size 13", [] { return GifBuilder().header(10, 10, 0).raw({0x21, 0x01, 13}).raw(Bytes(13, 0)).raw({0}).trailer().bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"looping sub-block of 5 bytes", [] { return GifBuilder().header(1, 1, 0).raw({0x21, 0xFF, 11}).raw(std::string("NETSCAPE2.0")).raw({5, 1, 2, 3, 4, 5, 0}).image(0, 0, 1, 1, {0}, 2).trailer().bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"page past the end of a file without a trailer", [] { Bytes b = threePages(); b.pop_back(); return b; }, 9, FLT_READ_FAILED, 0},
    };
    for (uint8_t size : {0, 3, 5, 11, 12, 255}) {
        cases.push_back({"graphic control block size " + std::to_string(size), [size] { return withBlockSize(0xF9, size); }, 1, FLT_OK, 1});
        cases.push_back({"application block size " + std::to_string(size), [size] { return withBlockSize(0xFF, size); }, 1,
                         size > 11 ? FLT_BAD_FORMAT : FLT_OK, 1});
    }
    return cases;
}

TEST(Hostile, InformationGivesTheDocumentedResult)
{
    for (const InfoCase& c : infoCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = GifBuilder{c.file()}.write("info");
        Accounting accounting;
        InfoSeen seen = infoOf(path, c.page);
        EXPECT_EQ(seen.result, c.result);
        if (c.result == FLT_OK && seen.result == FLT_OK) {
            EXPECT_EQ(seen.info.PageNumber, c.reportedPage);
        }
        accounting.expectBalanced();
    }
}

TEST(Hostile, HeaderCutAtEveryByte)
{
    const Bytes whole = threePages();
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
    EXPECT_EQ(info.info.LoopCount, 7u);
    LoadSeen load = loadOf(path, 1);
    ASSERT_EQ(load.result, FLT_OK);
    EXPECT_EQ(load.bitmap.Delay, 200) << "the last control extension before the page is its own";
}

TEST(Hostile, PlainTextGridsTooLargeOrWithEmptyCells)
{
    for (uint8_t cell : {0, 255}) {
        SCOPED_TRACE(int(cell));
        const std::string path =
            GifBuilder().header(10, 10, 0x80).colorTable(2).plainText(0, 0, 65535, 65535, cell, cell, 1, 0, "x").trailer().write("grid");
        Accounting accounting;
        EXPECT_EQ(loadOf(path, 1).result, FLT_BAD_FORMAT);
        accounting.expectBalanced();
    }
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
        state.WantedPage = 100001;
        EXPECT_EQ(fltInfo(&params), FLT_OK);
        EXPECT_EQ(info.PageNumber, 100000) << "a page past the end reports the last";
        EXPECT_EQ(info.TotalPages, 32767);
        EXPECT_EQ(state.PageCount, 100000);
        krnFreeBlock(state.Cursor);
        krnFileClose(file);
        EXPECT_EQ(loadOf(many, 99999).result, FLT_OK);
        accounting.expectBalanced();
    }

    GifBuilder empties;
    empties.header(1, 1, 0x80).colorTable(2);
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
    const std::string text(16u << 20, 'c');
    const std::string path = GifBuilder().header(1, 1, 0x80).colorTable(2).comment(text).image(0, 0, 1, 1, {0}, 2).trailer().write("big-comment");
    Accounting accounting;
    EXPECT_EQ(commentLengthOf(path, 1), int32_t(text.size()));
    std::vector<char> small(100);
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, small.data(), uint32_t(small.size()), 1};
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
        const std::string path = GifBuilder{file}.write("pages");
        Accounting accounting;
        InfoSeen info = infoOf(path, e.page);
        ASSERT_EQ(info.result, FLT_OK);
        EXPECT_EQ(info.info.PageNumber, e.infoPage);
        EXPECT_EQ(loadOf(path, e.page).result, FLT_OK);
        EXPECT_EQ(commentLengthOf(path, e.page), e.commentLength);
        DeletePageParams del{path.c_str(), e.page};
        EXPECT_EQ(fltDeletePage(&del), e.deleteResult);
        if (e.deleteResult != FLT_OK) {
            EXPECT_EQ(readFile(path), file) << "a failed deletion changed the file";
        }
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
