// Every walker of the filter must see the blocks the scanner sees, or an
// edit lands inside a block. An application extension whose size byte is 0
// is one that they used to read differently: the scanner takes the
// sub-blocks after the size byte as the extension's own, the walkers of
// comments, deletion and adding took the size byte for its terminator.
#include <gtest/gtest.h>

#include "load_back.h"
#include "placement_model.h"
#include "support/save_host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"

namespace zxtest {
namespace {

// Page A, an application extension of no identifier with one sub-block,
// the comment of page B, page B.
std::string fileWithEmptyApplicationBlock()
{
    return GifBuilder()
        .header(4, 3, 0x91)
        .colorTable(4)
        .image(0, 0, 4, 3, patternOf(1), 2)
        .raw({0x21, 0xFF, 0x00, 0x02, 0xAA, 0xBB, 0x00})
        .comment("second")
        .image(0, 0, 4, 3, patternOf(2), 2)
        .trailer()
        .write("empty-application-block.gif");
}

std::vector<Bytes> pagesLoaded(const std::string& path)
{
    const LoadedFile f = loadAllPages(path);
    EXPECT_EQ(f.result, FLT_OK);
    std::vector<Bytes> pages;
    for (const ReadBackPage& p : f.pages)
        pages.push_back(p.indices);
    return pages;
}

TEST(WalkersAgree, CommentOfThePageAfterTheBlock)
{
    const std::string path = fileWithEmptyApplicationBlock();
    char text[16] = {};
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, text, sizeof text, 2};
    EXPECT_EQ(fltComment(&params), 6);
    EXPECT_STREQ(text, "second");
}

TEST(WalkersAgree, DeletingEitherPageLeavesTheOther)
{
    for (int32_t page : {1, 2, -1}) {
        SCOPED_TRACE(page);
        Accounting accounting;
        const std::string path = fileWithEmptyApplicationBlock();
        DeletePageParams params{path.c_str(), page};
        EXPECT_EQ(fltDeletePage(&params), FLT_OK);
        EXPECT_EQ(pagesLoaded(path), std::vector<Bytes>{patternOf(page == 1 ? 2 : 1)});
        accounting.expectBalanced();
    }
}

TEST(WalkersAgree, AddingKeepsEveryPage)
{
    const struct {
        const char* name;
        uint32_t saveFlags, gifFlags;
        int32_t page;
        std::vector<int> order; // pattern numbers, 0 the new page
    } cases[] = {{"append", FLT_SAVE_APPEND_ONLY, 0, 0, {1, 2, 0}},
                 {"insert before 2", 0, FLT_GIF_INSERT, 2, {1, 0, 2}},
                 {"replace 2", 0, FLT_GIF_REPLACE, 2, {1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Accounting accounting;
        const std::string path = fileWithEmptyApplicationBlock();
        SaveHost h(newPage());
        h.params.SaveFlags = c.saveFlags;
        h.params.GifFlags = c.gifFlags;
        h.params.PageNumber = c.page;
        EXPECT_EQ(h.saveTo(path), FLT_OK);
        std::vector<Bytes> expected;
        for (int k : c.order)
            expected.push_back(patternOf(k));
        EXPECT_EQ(pagesLoaded(path), expected);
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
