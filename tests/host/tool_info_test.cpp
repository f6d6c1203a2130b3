// zxgif info: the facts of every page, checked against giflib.
#include <gtest/gtest.h>

#include "json_reader.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

JsonValue infoJson(const std::string& path)
{
    ToolRun run = runTool({"info", "--json", path});
    EXPECT_EQ(run.status, 0) << run.err;
    return parseJson(run.out);
}

TEST(ToolInfo, CorpusFilesAsGiflibSeesThem)
{
    for (const std::string& path : corpusGifs()) {
        GiflibFile gif = giflibRead(path);
        if (!gif.ok)
            continue; // damaged files: the errors test covers them
        // Readers differ on which of several looping or graphic control
        // extensions counts; the stream tests hold the filter's rules.
        if (path.find("/multiple-") != std::string::npos)
            continue;
        SCOPED_TRACE(path);
        ToolRun run = runTool({"info", "--json", path});
        if (run.status != 0) {
            ADD_FAILURE() << run.err;
            continue;
        }
        JsonValue info = parseJson(run.out);
        EXPECT_EQ(info["screen"]["width"].asLong(), gif.screenWidth);
        EXPECT_EQ(info["screen"]["height"].asLong(), gif.screenHeight);
        EXPECT_EQ(info["global_colors"].asLong(), gif.globalColors);
        if (gif.globalColors)
            EXPECT_EQ(info["background"].asLong(), gif.background);
        else
            EXPECT_EQ(info["background"].kind, JsonValue::Null);
        if (gif.loopCount < 0)
            EXPECT_EQ(info["loop_count"].kind, JsonValue::Null);
        else
            EXPECT_EQ(info["loop_count"].asLong(), gif.loopCount);
        const JsonValue& pages = info["pages"];
        ASSERT_EQ(pages.items.size(), gif.images.size()); // the corpus has no text pages
        for (size_t i = 0; i < gif.images.size(); ++i) {
            const GiflibImage& image = gif.images[i];
            const JsonValue& page = pages[i];
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(page["page"].asLong(), long(i + 1));
            EXPECT_EQ(page["kind"].string, "image");
            EXPECT_EQ(page["left"].asLong(), image.left);
            EXPECT_EQ(page["top"].asLong(), image.top);
            EXPECT_EQ(page["width"].asLong(), image.width);
            EXPECT_EQ(page["height"].asLong(), image.height);
            EXPECT_EQ(page["interlaced"].boolean, image.interlaced);
            if (!image.palette.empty()) { // else the filter's grey ramp
                EXPECT_EQ(page["colors"].asLong(), long(image.palette.size() / 3));
            }
            EXPECT_EQ(page["delay_ms"].asLong(), image.delayCs * 10);
            EXPECT_EQ(page["disposal"].asLong(), image.disposal);
            EXPECT_EQ(page["user_input"].boolean, image.userInput);
            if (image.transparent < 0) {
                EXPECT_EQ(page["transparent_index"].kind, JsonValue::Null);
            } else if (image.transparent < int(image.palette.size() / 3)) {
                EXPECT_EQ(page["transparent_index"].asLong(), image.transparent);
            }
        }
    }
}

// Every field of the JSON shape, in its order, on a file whose bytes the
// test shows: a comment with a quote, a zero byte and a byte above 0x7F.
TEST(ToolInfo, JsonShapeOfABuiltFile)
{
    GifBuilder gif;
    gif.header(8, 6, 0x81, 1).colorTable(4).loop(0).comment(std::string("say \"hi\"\0\xE9", 10));
    gif.graphicControl(0x0B, 25, 3).image(2, 1, 4, 3, gradientIndices(4, 3, 4), 2, 0x40);
    gif.image(0, 0, 8, 6, gradientIndices(8, 6, 4), 2).trailer();
    std::string path = gif.write("shape.gif");
    ToolRun run = runTool({"info", "--json", path});
    ASSERT_EQ(run.status, 0) << run.err;
    JsonValue info = parseJson(run.out);
    EXPECT_EQ(info.order, (std::vector<std::string>{"file", "version", "screen", "background", "global_colors",
                                                    "loop_count", "pages"}));
    EXPECT_EQ(info["version"].string, "89a");
    EXPECT_EQ(info["background"].asLong(), 1);
    EXPECT_EQ(info["global_colors"].asLong(), 4);
    EXPECT_EQ(info["loop_count"].asLong(), 0);
    const JsonValue& first = info["pages"][0];
    EXPECT_EQ(first.order, (std::vector<std::string>{"page", "kind", "left", "top", "width", "height",
                                                     "bits_per_pixel", "interlaced", "colors", "delay_ms",
                                                     "disposal", "transparent_index", "user_input",
                                                     "comment"}));
    EXPECT_EQ(first["bits_per_pixel"].asLong(), 2);
    EXPECT_TRUE(first["interlaced"].boolean);
    EXPECT_EQ(first["delay_ms"].asLong(), 250);
    EXPECT_EQ(first["disposal"].asLong(), 2);
    EXPECT_TRUE(first["user_input"].boolean);
    EXPECT_EQ(first["transparent_index"].asLong(), 3);
    EXPECT_EQ(first["comment"].string, std::string("say \"hi\"\0\xE9", 10));
    EXPECT_NE(run.out.find("\\u0000\\u00e9"), std::string::npos) << "bytes written as U+00nn escapes";
    // The comment before page 1 is also the latest one before page 2.
    EXPECT_EQ(info["pages"][1]["comment"].string, first["comment"].string);
    EXPECT_EQ(info["pages"][1]["transparent_index"].kind, JsonValue::Null);
}

TEST(ToolInfo, FileWithoutCommentsOrGlobalTable)
{
    GifBuilder gif;
    gif.header(3, 2, 0x00).imageDescriptor(0, 0, 3, 2, 0x81).colorTable(4);
    gif.imageData(2, gradientIndices(3, 2, 4)).trailer();
    JsonValue info = infoJson(gif.write("local.gif"));
    EXPECT_EQ(info["global_colors"].asLong(), 0);
    EXPECT_EQ(info["background"].kind, JsonValue::Null);
    EXPECT_EQ(info["loop_count"].kind, JsonValue::Null);
    EXPECT_EQ(info["pages"][0]["colors"].asLong(), 4);
    EXPECT_EQ(info["pages"][0]["comment"].kind, JsonValue::Null);
}

TEST(ToolInfo, TextPageIsKindText)
{
    GifBuilder gif;
    gif.header(40, 8, 0x81).colorTable(4).image(0, 0, 40, 8, Bytes(320, 0), 2);
    gif.plainText(0, 0, 40, 8, 8, 8, 1, 0, "Hello").trailer();
    JsonValue info = infoJson(gif.write("text.gif"));
    ASSERT_EQ(info["pages"].items.size(), 2u);
    EXPECT_EQ(info["pages"][0]["kind"].string, "image");
    EXPECT_EQ(info["pages"][1]["kind"].string, "text");
    EXPECT_EQ(info["pages"][1]["width"].asLong(), 40);
}

// The sample that the install test and the example host use.
TEST(ToolInfo, ShippedSampleHasACommentALoopAndATextPage)
{
    JsonValue info = infoJson(std::string(ZXGIF_SOURCE_DIR) + "/samples/sample.gif");
    EXPECT_EQ(info["loop_count"].asLong(), 0);
    const JsonValue& pages = info["pages"];
    ASSERT_GE(pages.items.size(), 3u);
    int texts = 0;
    for (const JsonValue& page : pages.items)
        texts += page["kind"].string == "text";
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(pages[0]["comment"].kind, JsonValue::String);
}

TEST(ToolInfo, TableNamesTheFileAndEveryPage)
{
    GifBuilder gif;
    gif.header(8, 6, 0x81).colorTable(4).loop(3).comment("made here");
    gif.image(0, 0, 8, 6, gradientIndices(8, 6, 4), 2).image(1, 2, 3, 2, gradientIndices(3, 2, 4), 2).trailer();
    std::string path = gif.write("table.gif");
    ToolRun run = runTool({"info", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(path + ": GIF89a, screen 8 x 6, 4 global colours, background 0, loop count 3, 2 pages\n", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("\"made here\""), std::string::npos);
    EXPECT_NE(run.out.find("\n   2  image     1    2"), std::string::npos) << run.out;
}

TEST(ToolInfo, ManyFilesGiveAJsonArrayInTheirOrderAndNameEachFailure)
{
    GifBuilder gif;
    gif.header(2, 2, 0x80).colorTable(2).image(0, 0, 2, 2, Bytes(4, 1), 2).trailer();
    std::string good = gif.write("good.gif");
    std::string missing = tempPath("missing.gif");
    std::vector<std::string> args{"info", "--json", "--jobs", "3"};
    for (int i = 0; i < 5; ++i)
        args.push_back(i == 2 ? missing : good);
    ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zxgif: " + missing + ": no such file\n");
    JsonValue all = parseJson(run.out);
    ASSERT_EQ(all.kind, JsonValue::Array);
    ASSERT_EQ(all.items.size(), 4u);
    for (const JsonValue& file : all.items)
        EXPECT_EQ(file["file"].string, good);
}

} // namespace
} // namespace zxtest
