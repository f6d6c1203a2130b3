// zxgif delete: a page cut out in place, read back by giflib.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

// Image n is filled with index n; a plain-text page stands after image 2.
std::string fourImages(bool withText)
{
    GifBuilder gif;
    // Flag byte 0x82 announces a global table of 2^(2+1) = 8 colours, so indices 1 to 4 are valid
    // in every image and a code size of 3 bits covers them.
    gif.header(4, 2, 0x82).colorTable(8).loop(0);
    for (int n = 1; n <= 4; ++n) {
        gif.graphicControl(0, uint16_t(n), 0).image(0, 0, 4, 2, Bytes(8, uint8_t(n)), 3);
        // With the text page in, the file has five pages: images 1 and 2, the text as page 3, then
        // image 3 as page 4 and image 4 as page 5.
        if (withText && n == 2)
            gif.plainText(0, 0, 4, 2, 2, 2, 1, 0, "ab");
    }
    return gif.trailer().write("four.gif");
}

// Reduces a file to the first index of each image, which identifies the image because fourImages
// fills each with one value. A text page adds no entry, so positions here count images, not the
// tool's pages. An unreadable file fails the check but does not end the calling test.
std::vector<int> imageOrder(const std::string& path)
{
    std::vector<int> order;
    GiflibFile file = giflibRead(path);
    EXPECT_TRUE(file.ok);
    for (const GiflibImage& image : file.images)
        order.push_back(image.indices.at(0));
    return order;
}

TEST(ToolDelete, PagesByNumberAndLast)
{
    struct Case {
        std::string page;
        std::vector<int> order;
    } cases[] = {{"1", {2, 3, 4}}, {"2", {1, 3, 4}}, {"4", {1, 2, 3}}, {"last", {1, 2, 3}}};
    for (const Case& c : cases) {
        // The command edits in place, so each case starts from a new file; otherwise the second
        // case would number the pages the first one left.
        std::string path = fourImages(false);
        ToolRun run = runTool({"delete", path, "--page", c.page});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(imageOrder(path), c.order) << "--page " << c.page;
        EXPECT_EQ(giflibRead(path).loopCount, 0) << "the looping extension stays";
    }
}

TEST(ToolDelete, PageNumbersCountTextPagesAsInfoShowsThem)
{
    std::string path = fourImages(true); // pages: 1, 2, text, 3, 4
    ToolRun run = runTool({"delete", path, "--page", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(imageOrder(path), (std::vector<int>{1, 2, 3}));

    // The refusals run on the file the deletion above left: image 1, image 2, text, image 3. That
    // is why it has 4 pages, page 4 is the image right after the text, and the snapshot is taken
    // only now.
    Bytes before = readFile(path);
    struct Case {
        std::string page, message;
    } refused[] = {
        {"3", "page 3 is a plain-text page; only image pages can be removed"},
        {"4", "page 4 follows a plain-text page, which would go with it; only image pages that follow an image "
              "can be removed"},
        {"9", "no page 9 (the file has 4 pages)"},
    };
    for (const Case& c : refused) {
        run = runTool({"delete", path, "--page", c.page});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zxgif: " + path + ": " + c.message + "\n");
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(ToolDelete, TheOnlyPageStays)
{
    GifBuilder gif;
    std::string path = gif.header(2, 2, 0x80).colorTable(2).image(0, 0, 2, 2, Bytes(4, 1), 2).trailer().write("one.gif");
    ToolRun run = runTool({"delete", path, "--page", "last"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zxgif: " + path + ": cannot delete the only page: a GIF file needs one\n");
    EXPECT_EQ(giflibRead(path).images.size(), 1u);
}

TEST(ToolDelete, ManyFilesAtOnce)
{
    std::vector<std::string> paths;
    std::vector<std::string> args{"delete", "--page", "1", "--jobs", "2"};
    // All four files are asked for under one name but must be separate: a shared file would lose
    // one page per argument and could not end as {2, 3, 4}.
    for (int i = 0; i < 4; ++i)
        args.push_back(paths.emplace_back(fourImages(false)));
    ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& path : paths)
        EXPECT_EQ(imageOrder(path), (std::vector<int>{2, 3, 4}));
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

// Several pages in one command: each deleted once, from the last down, and
// a plain-text page may go together with the image page after it.
TEST(ToolDelete, PageRanges)
{
    // Numbers refer to the file before the command runs. "last,1,1" names pages 4 and 1, the
    // repeat counting once, and leaves {2, 3}. With text, "3-4" takes the text page and image 3
    // together, while "3" or "1,4" alone would split that pair and is refused.
    struct Case {
        bool withText;
        std::string pages;
        std::vector<int> order; // empty: refused, the file as it was
        std::string refusal;
    } cases[] = {
        {false, "1,3", {2, 4}, ""},
        {false, "2-last", {1}, ""},
        {false, "last,1,1", {2, 3}, ""},
        {false, "1-4", {}, "cannot delete every page: a GIF file needs one"},
        {false, "2-7", {}, "no page 7 (the file has 4 pages)"},
        {false, "5-last", {}, "no page 5 (the file has 4 pages)"},
        {true, "3-4", {1, 2, 4}, ""},
        {true, "2-4", {1, 4}, ""},
        {true, "3", {}, "page 3 is a plain-text page; only image pages can be removed"},
        {true, "1,4", {},
         "page 4 follows a plain-text page, which would go with it; only image pages that follow an image can be "
         "removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages + (c.withText ? " with text" : ""));
        std::string path = fourImages(c.withText);
        Bytes before = readFile(path);
        ToolRun run = runTool({"delete", path, "--pages", c.pages});
        if (c.order.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "zxgif: " + path + ": " + c.refusal + "\n");
            // A refusal covers the whole list: for "1,4" page 1 could go by itself, yet the file
            // must stay byte for byte as it was.
            EXPECT_EQ(readFile(path), before);
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(imageOrder(path), c.order);
        EXPECT_EQ(giflibRead(path).loopCount, 0);
    }
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

// Bytes after the trailer move down with it when pages go; the tool then
// cuts them, as it does after every edit (the runner checks each file it
// edited for it).
TEST(ToolDelete, NothingStaysAfterTheTrailer)
{
    const std::string clean = fourImages(true);
    const Bytes cleanBytes = readFile(clean);
    // The extra bytes end in 0x21 0xFE, which would open a comment extension if they were read as
    // part of the stream.
    Bytes junk = cleanBytes;
    junk.insert(junk.end(), {'j', 'u', 'n', 'k', 0x21, 0xFE});
    const std::string path = tempPath("junk-after-trailer.gif");
    writeFile(path, junk);
    // Both files get the same edit, pages 1, 3 and 4 of image 1, image 2, text, image 3, image 4,
    // so the only difference between them beforehand is the tail. Equal bytes afterwards show that
    // nothing of it remained.
    for (const std::string* file : {&clean, &path}) {
        ToolRun run = runTool({"delete", *file, "--pages", "1,3-4"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(readFile(path), readFile(clean));
    EXPECT_EQ(imageOrder(path), (std::vector<int>{2, 4}));
}

} // namespace
} // namespace zxtest
