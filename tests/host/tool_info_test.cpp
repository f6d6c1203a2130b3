// zxgif info: the facts of every page, checked against giflib.
#include <gtest/gtest.h>

#include <cstdlib>

#include "json_reader.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "tool_runner.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

// A function that returns a value cannot use ASSERT, so a failed run is recorded with its error
// text and the output is parsed all the same.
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
        // Runs the tool directly instead of through infoJson, so that a file it refuses is
        // recorded as a failure and the loop goes on with the next one.
        ToolRun run = runTool({"info", "--json", path});
        if (run.status != 0) {
            ADD_FAILURE() << run.err;
            continue;
        }
        JsonValue info = parseJson(run.out);
        EXPECT_EQ(info["screen"]["width"].asLong(), gif.screenWidth);
        EXPECT_EQ(info["screen"]["height"].asLong(), gif.screenHeight);
        EXPECT_EQ(info["global_colors"].asLong(), gif.globalColors);
        // The background is an index into the global colour table, so without that table the tool
        // reports null and not a number.
        if (gif.globalColors)
            EXPECT_EQ(info["background"].asLong(), gif.background);
        else
            EXPECT_EQ(info["background"].kind, JsonValue::Null);
        // A negative count from the oracle means the file has no loop extension. That must be
        // null, because 0 is a real value, looping for ever.
        if (gif.loopCount < 0)
            EXPECT_EQ(info["loop_count"].kind, JsonValue::Null);
        else
            EXPECT_EQ(info["loop_count"].asLong(), gif.loopCount);
        const JsonValue& pages = info["pages"];
        // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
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
                // The palette holds three bytes for each colour, so 12 bytes are 4 colours.
                EXPECT_EQ(page["colors"].asLong(), long(image.palette.size() / 3));
            }
            // GIF stores delays in hundredths of a second and the JSON gives milliseconds: 25
            // becomes 250.
            EXPECT_EQ(page["delay_ms"].asLong(), image.delayCs * 10);
            EXPECT_EQ(page["disposal"].asLong(), image.disposal);
            EXPECT_EQ(page["user_input"].boolean, image.userInput);
            // Three cases: no transparent index must be null, an index inside the palette must
            // match, and one past its end is not compared. An image without a palette has a limit
            // of 0 here, so its index is not compared either.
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
    // Flags 0x81 announce a global table of 4 colours: the top bit says there is one, and the low
    // three bits, 1, give 2 to the power 1 + 1. The length of 10 is passed with the comment
    // because the zero byte would otherwise end the string after 8 characters.
    gif.header(8, 6, 0x81, 1).colorTable(4).loop(0).comment(std::string("say \"hi\"\0\xE9", 10));
    // 0x0B is binary 01011: disposal 2 in bits 2 to 4, user input in bit 1, transparency in bit 0.
    // With a delay of 25 and index 3 these are the values expected of the first page below. 0x40
    // is the interlace bit of the image descriptor.
    gif.graphicControl(0x0B, 25, 3).image(2, 1, 4, 3, gradientIndices(4, 3, 4), 2, 0x40);
    gif.image(0, 0, 8, 6, gradientIndices(8, 6, 4), 2).trailer();
    std::string path = gif.write("shape.gif");
    ToolRun run = runTool({"info", "--json", path});
    ASSERT_EQ(run.status, 0) << run.err;
    JsonValue info = parseJson(run.out);
    // The keys are compared as a list, so a field that is added, dropped or moved fails here, even
    // if each value is still right.
    EXPECT_EQ(info.order, (std::vector<std::string>{"file", "version", "screen", "background", "global_colors",
                                                    "loop_count", "pages", "damaged"}));
    EXPECT_EQ(info["damaged"].kind, JsonValue::Null);
    EXPECT_EQ(info["version"].string, "89a");
    EXPECT_EQ(info["background"].asLong(), 1);
    EXPECT_EQ(info["global_colors"].asLong(), 4);
    EXPECT_EQ(info["loop_count"].asLong(), 0);
    const JsonValue& first = info["pages"][0];
    EXPECT_EQ(first.order, (std::vector<std::string>{"page", "kind", "left", "top", "width", "height",
                                                     "bits_per_pixel", "interlaced", "colors", "delay_ms",
                                                     "disposal", "transparent_index", "user_input",
                                                     "comment", "comment_bytes"}));
    EXPECT_EQ(first["bits_per_pixel"].asLong(), 2);
    EXPECT_TRUE(first["interlaced"].boolean);
    EXPECT_EQ(first["delay_ms"].asLong(), 250);
    EXPECT_EQ(first["disposal"].asLong(), 2);
    EXPECT_TRUE(first["user_input"].boolean);
    EXPECT_EQ(first["transparent_index"].asLong(), 3);
    EXPECT_EQ(first["comment"].string, std::string("say \"hi\"\0\xE9", 10));
    EXPECT_EQ(first["comment_bytes"].asLong(), 10);
    // Looks at the raw output, because the parsed string no longer shows how a byte was escaped.
    EXPECT_NE(run.out.find("\\u0000\\u00e9"), std::string::npos) << "a byte that is no UTF-8 as U+00nn";
    // The comment before page 1 is also the latest one before page 2.
    EXPECT_EQ(info["pages"][1]["comment"].string, first["comment"].string);
    // A graphic control extension applies only to the next image. The second image has none of its
    // own, so the first one's index 3 must not carry over.
    EXPECT_EQ(info["pages"][1]["transparent_index"].kind, JsonValue::Null);
}

TEST(ToolInfo, FileWithoutCommentsOrGlobalTable)
{
    GifBuilder gif;
    // Screen flags of 0 mean no global table. The descriptor's 0x81 announces a local one of 4
    // colours, which has to stand between the descriptor and the pixel data, so the three parts
    // are written one by one.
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
    // The plain text extension counts as a page of its own after the image, with the size of its
    // text grid, 40 x 8. The image's 320 bytes are the 40 x 8 pixels.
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
    // Each comparison adds 0 or 1, so this counts the text pages wherever they stand among the
    // others.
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
    // Matching at position 0 up to the newline pins the whole heading line, and that nothing is
    // printed before it.
    EXPECT_EQ(run.out.rfind(path + ": GIF89a, screen 8 x 6, 4 global colours, background 0, loop count 3, 2 pages\n", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("\"made here\""), std::string::npos);
    // The start of page 2's row: its number, its kind, then left 1 and top 2 as built above. The
    // spaces are part of the match, so a change of column width fails here.
    EXPECT_NE(run.out.find("\n   2  image     1    2"), std::string::npos) << run.out;
}

TEST(ToolInfo, ManyFilesGiveAJsonArrayInTheirOrderAndNameEachFailure)
{
    GifBuilder gif;
    gif.header(2, 2, 0x80).colorTable(2).image(0, 0, 2, 2, Bytes(4, 1), 2).trailer();
    std::string good = gif.write("good.gif");
    // Only a path: nothing is written there, so the tool finds no file.
    std::string missing = tempPath("missing.gif");
    // The missing name is the third of five, with work both before and after it. One failure must
    // not stop the rest: four objects come out on standard output, the failure is named on
    // standard error, and the status is 1.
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

namespace zxtest {
namespace {

// A page of w x h one-index pixels on a screen that holds it.
GifBuilder& page(GifBuilder& gif, uint16_t w, uint16_t h)
{
    // The cast comes before the product because two uint16_t values multiply as int, which 65535 x
    // 65535 would overflow. A width or height of 0 gives an empty pixel list. Returning the
    // builder lets calls be nested, the innermost page being written first.
    return gif.image(0, 0, w, h, Bytes(size_t(w) * h, 1), 2);
}

// Damaged and odd files: every page that can be read is listed, the fault
// is named with its page, and a file without a page is a file of 0 pages.
TEST(ToolInfo, DamagedAndOddFilesListWhatCanBeRead)
{
    // Returns the builder by value, so every case starts from its own copy of the same 4 x 3
    // header and table.
    auto head = [] {
        GifBuilder gif;
        gif.header(4, 3, 0x81).colorTable(4);
        return gif;
    };
    GifBuilder cut = head();
    page(page(cut, 4, 3), 4, 3);
    // No trailer was added, so the last bytes belong to page 2. That page is then named in the
    // fault and not listed, while page 1 still is.
    cut.bytes.resize(cut.bytes.size() - 4); // inside page 2's data
    GifBuilder badLabel = head();
    // The stray byte stands where the next block should start, after two whole pages. Both are
    // listed, and the fault is placed after page 2 instead of in it.
    page(page(badLabel, 4, 3), 2, 2).raw({0x2B}).trailer();
    GifBuilder empty = head();
    empty.trailer();
    GifBuilder zero = head();
    // A page with no width or no height is still a page: it is listed with its size and the status
    // stays 0.
    page(page(page(zero, 4, 3), 0, 3), 4, 0).trailer();
    struct Case {
        std::string name;
        Bytes bytes;
        int status;
        std::vector<std::pair<long, long>> sizes; // of the pages listed
        std::string damaged;                      // empty: null
    } cases[] = {
        {"cut in page 2", cut.bytes, 1, {{4, 3}}, "page 2: file ends early"},
        {"unknown label after page 2", badLabel.bytes, 1, {{4, 3}, {2, 2}}, "after page 2: damaged GIF file"},
        {"no page", empty.bytes, 0, {}, ""},
        {"pages of no pixels", zero.bytes, 0, {{4, 3}, {0, 3}, {4, 0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = GifBuilder{c.bytes}.write("odd.gif");
        ToolRun run = runTool({"info", "--json", path});
        EXPECT_EQ(run.status, c.status);
        // A file without damage must leave standard error empty. Otherwise the message there and
        // the JSON field damaged carry the same words.
        EXPECT_EQ(run.err, c.damaged.empty() ? "" : "zxgif: " + path + ": " + c.damaged + "\n");
        JsonValue info = parseJson(run.out);
        std::vector<std::pair<long, long>> sizes;
        for (const JsonValue& p : info["pages"].items)
            sizes.push_back({p["width"].asLong(), p["height"].asLong()});
        EXPECT_EQ(sizes, c.sizes);
        if (c.damaged.empty())
            EXPECT_EQ(info["damaged"].kind, JsonValue::Null);
        else
            EXPECT_EQ(info["damaged"].string, c.damaged);
        // The screen size comes from the header, so it is reported even for a file cut short or
        // without a page.
        EXPECT_EQ(info["screen"]["width"].asLong(), 4);
        ToolRun table = runTool({"info", path});
        // Builds the end of the table's heading line: ", 1 page read" for the file cut in page 2,
        // ", 0 pages" for the one without a page. The word read appears only when the file is
        // damaged.
        std::string count = std::to_string(c.sizes.size()) + (c.sizes.size() == 1 ? " page" : " pages");
        EXPECT_NE(table.out.find(", " + count + (c.damaged.empty() ? "\n" : " read\n")), std::string::npos)
            << table.out;
    }
}

// Python's json module, an independent decoder, reads the output and writes
// each comment back with \u escapes for everything but ASCII.
std::vector<std::string> commentsAsPythonSeesThem(const std::string& json)
{
    std::string in = tempPath("info.json"), out = tempPath("comments.txt");
    writeFile(in, Bytes(json.begin(), json.end()));
    // json.dumps writes a newline inside a comment as an escape, so one output line is one comment
    // and splitting at newlines is enough. The file is opened as bytes to leave the decoding to
    // the json module and not to the locale.
    std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1],\"rb\"));"
                          " print(\"\\n\".join(json.dumps(p[\"comment\"]) for p in d[\"pages\"]))' " +
                          in + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << "python3 could not read the JSON";
    Bytes bytes = readFile(out);
    std::vector<std::string> lines;
    std::string text(bytes.begin(), bytes.end());
    // Takes only lines that end in a newline. print puts one after the last comment too, so none
    // is lost.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Comments in valid UTF-8 come out as they are; a byte that is no UTF-8 is
// the character U+00nn; the first 40 bytes are shown, cut where a character
// ends, and comment_bytes tells the whole length.
TEST(ToolInfo, Utf8CommentsAsTheyAreOtherBytesEscaped)
{
    // The third case ends in the first two bytes of a three-byte character, so each is escaped on
    // its own. In the last two the 40-byte limit decides: 38 letters and a two-byte character fill
    // it exactly and only zz goes, but after 39 letters that character would end at byte 41, so it
    // is left out whole.
    struct Case {
        std::string comment;
        std::string python; // json.dumps of what a decoder reads
        // Length of the whole comment in the file, also where fewer bytes are shown: 42 and 41 in
        // the last two cases.
        long bytes;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\\u00e9 \\u2713\"", 9},
        {"Latin-1 caf\xE9", "\"Latin-1 caf\\u00e9\"", 12},
        {"cut \xE2\x9C", "\"cut \\u00e2\\u009c\"", 6},
        {"control \x01 and C1 \xC2\x85", "\"control \\u0001 and C1 \\u0085\"", 19},
        {std::string(38, 'a') + "\xC3\xA9" + "zz", "\"" + std::string(38, 'a') + "\\u00e9\"", 42},
        {std::string(39, 'a') + "\xC3\xA9", "\"" + std::string(39, 'a') + "\"", 41},
    };
    GifBuilder gif;
    gif.header(2, 2, 0x80).colorTable(2);
    // Each comment stands right before its image, so page i + 1 carries the comment of case i and
    // the checks below can use one index.
    for (const Case& c : cases)
        gif.comment(c.comment).image(0, 0, 2, 2, Bytes(4, 0), 2);
    std::string path = gif.trailer().write("utf8.gif");
    ToolRun run = runTool({"info", "--json", path});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> seen = commentsAsPythonSeesThem(run.out);
    JsonValue info = parseJson(run.out);
    // Also stops the test when Python failed and gave no lines, before the loop compares nothing.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], cases[i].python) << "page " << i + 1;
        EXPECT_EQ(info["pages"][i]["comment_bytes"].asLong(), cases[i].bytes);
    }
    // Python reads a raw character and its escape as the same text, so only the raw output shows
    // that valid UTF-8 was not escaped.
    EXPECT_NE(run.out.find("caf\xC3\xA9 \xE2\x9C\x93"), std::string::npos) << "UTF-8 written as it is";
}

// The tool reads comments in one walk of its own; for every page of the
// corpus and of files with comments in odd places it finds what the
// filter's comment call gives, cut to 40 bytes.
TEST(ToolInfo, CommentsAgreeWithTheFiltersCommentCall)
{
    std::vector<std::string> paths = corpusGifs();
    GifBuilder oddPlaces;
    // Covers a comment after the loop extension, an empty one, one of 300 bytes between a text
    // page and a graphic control extension, and one after the last image, which no page follows.
    oddPlaces.header(2, 2, 0x80).colorTable(2).loop(0).comment("before the loop's page");
    oddPlaces.image(0, 0, 2, 2, Bytes(4, 0), 2).comment("").image(0, 0, 2, 2, Bytes(4, 0), 2);
    oddPlaces.plainText(0, 0, 2, 2, 1, 1, 1, 0, "t").comment(std::string(300, 'c'));
    oddPlaces.graphicControl(0, 5, 0).image(0, 0, 2, 2, Bytes(4, 0), 2).comment("after").trailer();
    paths.push_back(oddPlaces.write("odd-comments.gif"));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ToolRun run = runTool({"info", "--json", path});
        if (run.status != 0)
            continue; // damaged files: the damage tests cover them
        JsonValue info = parseJson(run.out);
        for (const JsonValue& page : info["pages"].items) {
            int number = int(page["page"].asLong());
            // The first call passes no buffer and only asks for the length. The second, with a
            // buffer of that size, fetches the text and must return the same length.
            CommentParams params{path.c_str(), FLT_COMMENT_GIF, nullptr, 0, number};
            int32_t length = fltComment(&params);
            // A negative result would become a huge size when converted, so it is raised to 0
            // first.
            std::string text(size_t(std::max(length, 0)), '\0');
            params.Buffer = text.data();
            params.BufferSize = uint32_t(text.size());
            ASSERT_EQ(fltComment(&params), length);
            // A length of 0 has to go with null in the JSON, not with an empty string, and leaves
            // no text to compare.
            if (length == 0) {
                EXPECT_EQ(page["comment"].kind, JsonValue::Null) << "page " << number;
                continue;
            }
            EXPECT_EQ(page["comment_bytes"].asLong(), length) << "page " << number;
            // substr gives a shorter comment whole. The one of 300 bytes is shown as 40 letters,
            // while comment_bytes above still says 300.
            EXPECT_EQ(page["comment"].string, text.substr(0, 40)) << "page " << number;
        }
    }
}

} // namespace
} // namespace zxtest
