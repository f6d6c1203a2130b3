// zxgif comment: the comment's bytes as they are.
#include <gtest/gtest.h>

#include "support/files.h"
#include "stream/host.h"
#include "support/gif_builder.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

TEST(ToolComment, BytesOfEachPagesComment)
{
    std::string long_(700, 'x');
    std::string odd("line 1\nline\0 2\xFF", 15);
    GifBuilder gif;
    gif.header(2, 2, 0x80).colorTable(2).comment(odd).image(0, 0, 2, 2, Bytes(4, 0), 2);
    gif.image(0, 0, 2, 2, Bytes(4, 1), 2).comment(long_ + "y").image(0, 0, 2, 2, Bytes(4, 1), 2).trailer();
    std::string path = gif.write("comments.gif");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"comment", path}, odd},
        {{"comment", path, "--page", "2"}, odd},
        {{"comment", path, "--page", "3"}, long_ + "y"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(ToolComment, NoCommentPrintsNothing)
{
    GifBuilder gif;
    std::string path = gif.header(2, 2, 0x80).colorTable(2).image(0, 0, 2, 2, Bytes(4, 0), 2).trailer().write("none.gif");
    ToolRun run = runTool({"comment", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

TEST(ToolComment, SeveralPagesAndStandardInput)
{
    GifBuilder gif;
    gif.header(2, 2, 0x80).colorTable(2).comment("first\n").image(0, 0, 2, 2, Bytes(4, 0), 2);
    gif.image(0, 0, 2, 2, Bytes(4, 1), 2).comment("third").image(0, 0, 2, 2, Bytes(4, 1), 2).trailer();
    std::string path = gif.write("three-comments.gif");
    ToolRun run = runTool({"comment", path, "--pages", "1-last"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "==> page 1 <==\nfirst\n\n==> page 2 <==\nfirst\n\n==> page 3 <==\nthird\n");
    run = runTool({"comment", "-", "--page", "last"}, {.input = readFile(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "third");
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

// The comments of many pages come from one walk of the file's blocks; each
// page must still read what the filter's comment call gives it: the last
// of several comments, one that holds for the pages after it, an empty
// one, one of a text page, none after the last page.
TEST(ToolComment, SeveralPagesReadWhatTheFilterGivesEachPage)
{
    GifBuilder gif;
    gif.header(4, 2, 0x81).colorTable(4);
    gif.comment(std::string(300, 'a')).comment("the last of two").graphicControl(0, 5, 0);
    gif.image(0, 0, 4, 2, Bytes(8, 1), 2).image(0, 0, 4, 2, Bytes(8, 2), 2);
    gif.raw({0x21, 0xFE, 0x00}).image(0, 0, 4, 2, Bytes(8, 3), 2);
    gif.comment("of the text\n").plainText(0, 0, 4, 2, 2, 2, 1, 0, "ab");
    gif.comment(std::string(41, 'b')).image(0, 0, 4, 2, Bytes(8, 1), 2);
    gif.image(0, 0, 4, 2, Bytes(8, 2), 2).comment("after the last page").trailer();
    const std::string path = gif.write("many-comments.gif");
    std::string expected;
    for (int32_t page = 1; page <= 6; ++page) {
        const std::string text = commentText(path, page);
        expected += (page > 1 ? "\n==> page " : "==> page ") + std::to_string(page) + " <==\n" + text;
        if (!text.empty() && text.back() != '\n')
            expected += "\n";
    }
    ToolRun run = runTool({"comment", path, "--pages", "1-last"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

} // namespace
} // namespace zxtest
