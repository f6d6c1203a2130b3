// Several pages cut out in one pass: the file must be, byte for byte, the one
// that fltDeletePage makes when it is called for each page from the last one
// down, giflib must read in it the pages that stay, and every byte that
// stays must be written at most once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

#include "edit/delete_pages.h"
#include "edit/locate.h"
#include "edit_files.h"
#include "support/accounting.h"
#include "support/giflib_oracle.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

// Five images filled with index 1 to 5, and around them the blocks that go
// with a page: comments, graphic control extensions, an application
// extension between pages, a plain-text page in front of image 3 and a
// comment after the last image, which stays with the file.
Bytes withExtras()
{
    GifBuilder g;
    g.header(4, 2, 0x82).colorTable(8).loop(0);
    g.comment("page one").graphicControl(0x04, 10, 0).image(0, 0, 4, 2, Bytes(8, 1), 3);
    g.raw({0x21, 0xFF, 0x0B}).raw(std::string("XMP DataXMP")).subBlocks(Bytes{1, 2, 3});
    g.graphicControl(0x08, 20, 0).image(0, 0, 4, 2, Bytes(8, 2), 3);
    g.comment("the text's").plainText(0, 0, 4, 2, 2, 2, 1, 0, "ab");
    g.graphicControl(0x00, 30, 0).image(0, 0, 4, 2, Bytes(8, 3), 3);
    g.comment(std::string(300, 'c')).image(0, 0, 4, 2, Bytes(8, 4), 3);
    g.graphicControl(0x01, 50, 2).image(0, 0, 4, 2, Bytes(8, 5), 3);
    g.comment("after the last page").trailer();
    return g.bytes;
}

Bytes withBytesAfterTrailer()
{
    Bytes b = withExtras();
    b.insert(b.end(), {'j', 'u', 'n', 'k'});
    return b;
}

Bytes muybridge() { return readFile(corpusPath("muybridge.gif")); }

struct DeleteCase {
    const char* name;
    Bytes (*file)();
    std::vector<int32_t> pages; // image numbers, ascending
};

void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

const DeleteCase kCases[] = {
    {"first page", withExtras, {1}},
    {"last page", withExtras, {5}},
    {"first and last", withExtras, {1, 5}},
    {"adjacent pages", withExtras, {2, 3}},
    {"pages apart", withExtras, {2, 4}},
    {"every other page", withExtras, {1, 3, 5}},
    {"the page after a text page, which goes with it", withExtras, {3}},
    {"a page whose comment holds for the next", withExtras, {4}},
    {"all but the last", withExtras, {1, 2, 3, 4}},
    {"all but the first", withExtras, {2, 3, 4, 5}},
    {"every page", withExtras, {1, 2, 3, 4, 5}},
    {"with bytes after the trailer", withBytesAfterTrailer, {2, 5}},
    {"spread over a corpus file", muybridge, {1, 2, 8, 14, 15}},
    {"all but one of a corpus file", muybridge, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}},
};

// The file that deleting the pages one at a time from the last down makes.
Bytes pageByPage(const Bytes& original, const std::vector<int32_t>& pages)
{
    const std::string path = tempPath("page-by-page.gif");
    writeFile(path, original);
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        DeletePageParams params{path.c_str(), *page};
        EXPECT_EQ(fltDeletePage(&params), FLT_OK) << "page " << *page;
    }
    return readFile(path);
}

// giflib's images of the file, without those of the pages given.
std::vector<GiflibImage> imagesBut(const std::string& path, const std::vector<int32_t>& pages)
{
    GiflibFile file = giflibRead(path);
    EXPECT_TRUE(file.ok) << "giflib error " << file.error;
    std::vector<GiflibImage> kept;
    for (size_t k = 0; k < file.images.size(); ++k)
        if (std::find(pages.begin(), pages.end(), int32_t(k + 1)) == pages.end())
            kept.push_back(file.images[k]);
    return kept;
}

class DeletePages : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeletePages, MakeThePageByPageFileInOnePass)
{
    const DeleteCase& c = GetParam();
    const Bytes original = c.file();
    const Bytes expected = pageByPage(original, c.pages);
    const std::string path = tempPath("delete-pages.gif");
    writeFile(path, original);
    uint32_t firstStart = 0, firstEnd = 0;
    {
        KernelFile file(path);
        ASSERT_EQ(gifLocatePage(file.handle, c.pages.front(), &firstStart, &firstEnd), 1);
    }
    const std::vector<GiflibImage> kept = imagesBut(path, c.pages);

    Accounting accounting;
    krnTestReset();
    int32_t page = 0;
    ASSERT_EQ(gifDeletePages(path.c_str(), c.pages.data(), uint32_t(c.pages.size()), &page), FLT_OK);
    KrnTestCounters counts{};
    krnTestCounters(&counts);
    accounting.expectBalanced();

    const Bytes after = readFile(path);
    EXPECT_TRUE(after == expected) << "not the page-by-page file: " << after.size() << " bytes against "
                                   << expected.size();
    EXPECT_EQ(counts.bytesWritten, int64_t(after.size()) - firstStart)
        << "each byte after the first page deleted written once, the rest not at all";
    if (kept.empty())
        return; // giflib reads no file without images
    const std::vector<GiflibImage> read = imagesBut(path, {});
    ASSERT_EQ(read.size(), kept.size());
    for (size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].indices, kept[k].indices) << "image " << k + 1;
        EXPECT_EQ(read[k].delayCs, kept[k].delayCs) << "image " << k + 1;
        EXPECT_EQ(read[k].disposal, kept[k].disposal) << "image " << k + 1;
        EXPECT_EQ(read[k].transparent, kept[k].transparent) << "image " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeletePages, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
});

// The five-image file, cut short inside image 4's data.
Bytes cutInsidePageFour()
{
    Bytes b = withExtras();
    std::string path = tempPath("cut-short.gif");
    writeFile(path, b);
    uint32_t start = 0, end = 0;
    {
        KernelFile file(path);
        EXPECT_EQ(gifLocatePage(file.handle, 4, &start, &end), 1);
    }
    b.resize(end - 3);
    return b;
}

// A page the walk cannot reach refuses the whole delete before anything is
// written: the file stays as it was, and the page is named.
TEST(DeletePagesRefused, NamesThePageAndWritesNothing)
{
    struct Refusal {
        const char* name;
        Bytes (*file)();
        std::vector<int32_t> pages;
        int32_t page;
    } cases[] = {
        {"a page past the last", withExtras, {2, 6}, 6},
        {"out of order", withExtras, {3, 2}, 2},
        {"twice", withExtras, {2, 2}, 2},
        {"page 0", withExtras, {0, 1}, 0},
        {"the last page's number", withExtras, {FLT_PAGE_LAST}, FLT_PAGE_LAST},
        {"past where the file is cut short", cutInsidePageFour, {2, 4}, 4},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes original = c.file();
        const std::string path = tempPath("refused.gif");
        writeFile(path, original);
        Accounting accounting;
        krnTestReset();
        int32_t page = 99;
        EXPECT_EQ(gifDeletePages(path.c_str(), c.pages.data(), uint32_t(c.pages.size()), &page),
                  FLT_PAGE_NOT_FOUND);
        EXPECT_EQ(page, c.page);
        KrnTestCounters counts{};
        krnTestCounters(&counts);
        EXPECT_EQ(counts.bytesWritten, 0);
        accounting.expectBalanced();
        EXPECT_EQ(readFile(path), original);
    }
}

// What the walk does not reach is not read: a file cut short after the
// pages asked for loses them as fltDeletePage loses them one by one.
TEST(DeletePagesRefused, ADamageAfterTheLastPageAskedForIsNotMet)
{
    const Bytes original = cutInsidePageFour();
    const std::string path = tempPath("cut-later.gif");
    writeFile(path, original);
    const std::vector<int32_t> pages{1, 3};
    ASSERT_EQ(gifDeletePages(path.c_str(), pages.data(), uint32_t(pages.size())), FLT_OK);
    EXPECT_TRUE(readFile(path) == pageByPage(original, pages));
}

TEST(DeletePagesRefused, AFileThatCannotBeOpened)
{
    const std::string folder = tempPath("delete-pages-folder");
    std::filesystem::create_directories(folder);
    const int32_t pages[] = {1};
    Accounting accounting;
    EXPECT_EQ(gifDeletePages((folder + "/missing.gif").c_str(), pages, 1), FLT_FILE_OPEN_FAILED);
    EXPECT_EQ(gifDeletePages(folder.c_str(), pages, 1), FLT_FILE_OPEN_FAILED);
    accounting.expectBalanced();
}

} // namespace
} // namespace zxtest
