// zxgif comment: the comment's bytes as they are.
#include <gtest/gtest.h>

#include "support/files.h"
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
