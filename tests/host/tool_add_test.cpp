// zxgif add: PNG pictures as GIF pages, read back by giflib.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "json_reader.h"
#include "png_oracle.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "support/trailer.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

using Rgb = std::array<uint8_t, 3>;

// A picture whose colour at (x, y) is a function the test knows.
struct Picture {
    int width, height;
    // Four bytes a pixel, rows top first. In a picture 12 wide, pixel (2, 1) starts at byte (1 *
    // 12 + 2) * 4 = 56. at() gives the colour without the alpha and does not check its
    // coordinates.
    std::vector<uint8_t> rgba;
    Rgb at(int x, int y) const
    {
        const uint8_t* p = &rgba[size_t((y * width + x) * 4)];
        return {p[0], p[1], p[2]};
    }
};

// Appends one opaque pixel. Pictures are filled in row order by repeated calls; a test that wants
// transparency clears alpha bytes afterwards.
void putPixel(std::vector<uint8_t>& rgba, int r, int g, int b)
{
    for (int sample : {r, g, b, 255})
        rgba.push_back(uint8_t(sample));
}

// Colour c is (7c, 255 - c, 13c), so colour 1 is (7, 254, 13). The green byte alone keeps up to
// 256 colours apart, even where the others wrap. A picture of fewer colours uses a subset of the
// colours of one with more, which the test of the shared global table relies on.
Picture fewColors(int width, int height, int colors)
{
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int c = (x + y * 3) % colors;
            putPixel(p.rgba, c * 7, 255 - c, c * 13);
        }
    return p;
}

// Thousands of colours: only a reduced palette can hold it.
Picture manyColors(int width, int height)
{
    // Up to 64 x 64 the red and green bytes do not wrap, so each pixel has a colour of its own: 64
    // x 48 gives 3072 colours, and 4 x 4 gives 16.
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            putPixel(p.rgba, x * 4, y * 4, (x + y) * 2);
    return p;
}

// Writes the picture with its alpha bytes as they stand and returns the path, ready to be an
// argument of the tool.
std::string pngOf(const Picture& p, const std::string& name)
{
    std::string path = tempPath(name);
    writeRgbaPngFile(path, p.width, p.height, p.rgba);
    return path;
}

// Looks a pixel up through the palette, which has three bytes an entry: index 2 is at bytes 6 to
// 8.
Rgb colorOf(const GiflibImage& image, int x, int y)
{
    size_t index = image.indices[size_t(y * image.width + x)];
    return {image.palette[index * 3], image.palette[index * 3 + 1], image.palette[index * 3 + 2]};
}

// Compares colours and not indices, so the tool is free to order its palette as it likes. The
// sizes are asserted first because the loops index both pictures by p's size. A failed ASSERT here
// ends this helper but not the test that called it.
void expectSamePixels(const GiflibImage& image, const Picture& p)
{
    ASSERT_EQ(image.width, p.width);
    ASSERT_EQ(image.height, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(colorOf(image, x, y), p.at(x, y)) << "at " << x << "," << y;
}

// Takes the arguments by value, as it puts the subcommand in front of them.
ToolRun add(std::vector<std::string> args)
{
    args.insert(args.begin(), "add");
    return runTool(args);
}

TEST(ToolAdd, NewFileWithEveryNewFileOption)
{
    Picture p = fewColors(12, 9, 5);
    std::string gif = tempPath("new.gif");
    ToolRun run = add({pngOf(p, "few.png"), "-o", gif, "--loop", "7", "--screen", "30,20", "--position", "3,4",
                       "--delay", "120", "--disposal", "2", "--comment", "first page", "--interlace"});
    ASSERT_EQ(run.status, 0) << run.err;
    GiflibFile file = giflibRead(gif);
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.screenWidth, 30);
    EXPECT_EQ(file.screenHeight, 20);
    EXPECT_EQ(file.loopCount, 7);
    EXPECT_EQ(file.comments, std::vector<std::string>{"first page"});
    ASSERT_EQ(file.images.size(), 1u);
    const GiflibImage& image = file.images[0];
    EXPECT_EQ(image.left, 3);
    EXPECT_EQ(image.top, 4);
    EXPECT_TRUE(image.interlaced);
    // --delay takes milliseconds while GIF counts hundredths of a second: 120 becomes 12.
    EXPECT_EQ(image.delayCs, 12);
    EXPECT_EQ(image.disposal, 2);
    // The PNG has an alpha channel, but its alpha bytes are all 255, so no index is given up for
    // transparency.
    EXPECT_EQ(image.transparent, -1);
    expectSamePixels(image, p);
}

TEST(ToolAdd, PagesAppendedToAFileShareItsGlobalTable)
{
    // The second picture's three colours are the first three of the six in the first picture. The
    // first add makes the file with a global table that holds them, so the second page needs no
    // local one.
    Picture first = fewColors(6, 4, 6), second = fewColors(6, 4, 3);
    std::string gif = tempPath("append.gif");
    ASSERT_EQ(add({pngOf(first, "a.png"), "-o", gif}).status, 0);
    ToolRun run = add({pngOf(second, "b.png"), "-o", gif, "--delay", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    GiflibFile file = giflibRead(gif);
    ASSERT_EQ(file.images.size(), 2u);
    expectSamePixels(file.images[0], first);
    expectSamePixels(file.images[1], second);
    EXPECT_EQ(file.images[1].localColors, 0) << "its colours are all in the global table";
    EXPECT_EQ(file.images[1].delayCs, 5);
}

TEST(ToolAdd, ManyColorsAreReducedToAPalette)
{
    Picture p = manyColors(64, 48);
    std::string gif = tempPath("reduced.gif");
    ToolRun run = add({pngOf(p, "many.png"), "-o", gif});
    ASSERT_EQ(run.status, 0) << run.err;
    GiflibFile file = giflibRead(gif);
    ASSERT_EQ(file.images.size(), 1u);
    const GiflibImage& image = file.images[0];
    ASSERT_EQ(image.width, 64);
    // Sums the absolute differences over 64 * 48 * 3 = 9216 samples. A GIF palette has at most 256
    // entries for the 3072 colours here, so an exact match is impossible and the mean is bounded
    // instead.
    double error = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            Rgb got = colorOf(image, x, y), want = p.at(x, y);
            for (int c = 0; c < 3; ++c)
                error += std::abs(int(got[size_t(c)]) - int(want[size_t(c)]));
        }
    EXPECT_LT(error / (64 * 48 * 3), 6.0) << "mean error per channel";
}

TEST(ToolAdd, PalettedPngKeepsItsIndicesAndTransparency)
{
    std::vector<Rgb> palette{{1, 2, 3}, {200, 100, 50}, {0, 0, 0}, {9, 9, 9}};
    // Uses the palette entries forwards and then backwards, so a tool that sorted or renumbered
    // the palette would change this list.
    std::vector<uint8_t> indices{0, 1, 2, 3, 3, 2, 1, 0};
    std::string png = tempPath("paletted.png");
    // Three alphas for four entries: entry 2 is transparent and entry 3, which has no alpha, is
    // opaque.
    writePalettedPngFile(png, 4, 2, palette, {255, 255, 0}, indices);
    std::string gif = tempPath("paletted.gif");
    ToolRun run = add({png, "-o", gif});
    ASSERT_EQ(run.status, 0) << run.err;
    GiflibFile file = giflibRead(gif);
    ASSERT_EQ(file.images.size(), 1u);
    EXPECT_EQ(file.images[0].indices, indices);
    EXPECT_EQ(file.images[0].transparent, 2);
    // Four entries of three bytes make the 12 bytes compared; the check says nothing of any
    // entries after them.
    EXPECT_EQ(Bytes(file.images[0].palette.begin(), file.images[0].palette.begin() + 12),
              (Bytes{1, 2, 3, 200, 100, 50, 0, 0, 0, 9, 9, 9}));

    std::string explicitIndex = tempPath("explicit.gif");
    // An index given by option wins over the one that the PNG brings, 2 in this file.
    run = add({png, "-o", explicitIndex, "--transparent", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(giflibRead(explicitIndex).images[0].transparent, 3);
}

TEST(ToolAdd, TransparentPixelsOfAnRgbaPngBecomeTheTransparentIndex)
{
    Picture p = fewColors(5, 5, 3);
    // Byte 3 is the alpha of pixel 0 and a step of 16 bytes is four pixels, so pixels 0, 4, 8 and
    // on to 24 become transparent. Their colours stay and are shared with opaque pixels: pixels 0
    // and 3 both have colour 0. The tool must therefore tell them apart by alpha.
    for (size_t i = 3; i < p.rgba.size(); i += 4 * 4)
        p.rgba[i] = 0;
    std::string gif = tempPath("alpha.gif");
    ASSERT_EQ(add({pngOf(p, "alpha.png"), "-o", gif}).status, 0);
    GiflibFile file = giflibRead(gif);
    const GiflibImage& image = file.images.at(0);
    ASSERT_GE(image.transparent, 0);
    // Holds both ways: a transparent pixel has the transparent index, and an opaque one does not,
    // even where the two have the same colour.
    for (size_t i = 0; i < image.indices.size(); ++i)
        EXPECT_EQ(image.indices[i] == image.transparent, p.rgba[i * 4 + 3] == 0) << "pixel " << i;
}

// Page n of three one-colour pages shows colour n, so giflib's order of
// pages is read off their first pixels.
std::vector<int> pageOrder(const std::string& gif)
{
    std::vector<int> order;
    // Reads the red byte of the first pixel's palette entry, which is where onePng puts its tag.
    for (const GiflibImage& image : giflibRead(gif).images)
        order.push_back(image.palette[size_t(image.indices[0]) * 3]);
    return order;
}

// The tag must fit in a byte to come back unchanged. It is part of the file name too, so pictures
// of different tags do not overwrite one another.
std::string onePng(int tag)
{
    Picture p{2, 2, {}};
    for (int i = 0; i < 4; ++i)
        putPixel(p.rgba, tag, 0, 0);
    return pngOf(p, "tag" + std::to_string(tag) + ".png");
}

// Three separate runs of add, which append pages 1, 2 and 3 in that order. Tests that edit the
// file call this again for each case, since an edit shifts the pages that the next case counts
// from. The check is an EXPECT because gtest's ASSERT cannot be used in a function that returns a
// value.
std::string threePages()
{
    std::string gif = tempPath("three.gif");
    for (int tag = 1; tag <= 3; ++tag)
        EXPECT_EQ(add({onePng(tag), "-o", gif}).status, 0);
    return gif;
}

// Pages count from 1 and the new page shows as 9. --before 3 makes it the third page and moves the
// old third to fourth, giving 1, 2, 9, 3; --replace leaves the count at three. First, middle and
// last pages are replaced, as the ends are where a splice differs.
TEST(ToolAdd, BeforeAndReplacePlaceThePage)
{
    struct Case {
        std::vector<std::string> where;
        std::vector<int> order;
    } cases[] = {
        {{"--before", "1"}, {9, 1, 2, 3}},
        {{"--before", "3"}, {1, 2, 9, 3}},
        {{"--replace", "1"}, {9, 2, 3}},
        {{"--replace", "2"}, {1, 9, 3}},
        {{"--replace", "3"}, {1, 2, 9}},
    };
    for (const Case& c : cases) {
        std::string gif = threePages();
        std::vector<std::string> args{onePng(9), "-o", gif};
        args.insert(args.end(), c.where.begin(), c.where.end());
        ToolRun run = add(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(pageOrder(gif), c.order) << c.where[0] << " " << c.where[1];
    }
}

// One file serves all the cases, because each refusal must leave it byte for byte the same. Page 4
// is one past the end: --before does not take it as a way to append.
TEST(ToolAdd, RefusalsLeaveTheFileAsItWas)
{
    std::string gif = threePages();
    Bytes before = readFile(gif);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--before", "4"}, "no page 4 (the file has 3 pages)"},
        {{"--replace", "9"}, "no page 9 (the file has 3 pages)"},
        {{"--loop", "0"}, "--loop and --screen apply only to a new file"},
        {{"--screen", "9,9"}, "--loop and --screen apply only to a new file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{onePng(9), "-o", gif};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = add(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zxgif: " + gif + ": " + c.message + "\n");
        EXPECT_EQ(readFile(gif), before);
    }
    // --before needs a page that exists, so a missing file is an error here and is not created,
    // although a plain add would make it.
    std::string missing = tempPath("missing.gif");
    ToolRun run = add({onePng(9), "-o", missing, "--before", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zxgif: " + missing + ": no such file\n");
    EXPECT_FALSE(fs::exists(missing));
}

// Asks the tool's own info command for the page kinds, text pages included. parseJson and the
// member lookups throw on malformed or incomplete output, which fails the test as well.
std::vector<std::string> kindsOf(const std::string& gif)
{
    std::vector<std::string> kinds;
    ToolRun info = runTool({"info", gif, "--json"});
    EXPECT_EQ(info.status, 0) << info.err;
    JsonValue json = parseJson(info.out);
    for (const JsonValue& page : json["pages"].items)
        kinds.push_back(page["kind"].string);
    return kinds;
}

// The filter moves a page into place together with any text page between
// it and the image before it; the tool refuses the edits that would carry
// a text page along and leaves the file as it was.
TEST(ToolAdd, TextPagesStayWhereTheyAre)
{
    // Builds image, text, image or, with textLast, image, image, text. So the text is page 2 in
    // the first file and page 3 in the second.
    auto withText = [](bool textLast) {
        GifBuilder gif;
        gif.header(2, 2, 0x82).colorTable(8).image(0, 0, 2, 2, Bytes(4, 1), 3);
        if (!textLast)
            gif.plainText(0, 0, 2, 2, 1, 1, 1, 0, "ab");
        gif.image(0, 0, 2, 2, Bytes(4, 2), 3);
        if (textLast)
            gif.plainText(0, 0, 2, 2, 1, 1, 1, 0, "ab");
        return gif.trailer().write(textLast ? "text-last.gif" : "text-between.gif");
    };
    const std::string endsInText =
        "the file ends in a plain-text page, which would move with the new page; a page can only be added at "
        "the end of it";
    // With the text last, only an append passes, since nothing has to move past the text. With the
    // text between, page 2 is the text itself and page 3 follows it, so both are refused, while
    // edits at page 1 pass and leave the text and the image after it together.
    struct Case {
        bool textLast;
        std::vector<std::string> where;
        std::string refusal; // empty: done, and the kinds below
        std::vector<std::string> kinds;
    } cases[] = {
        {true, {"--before", "1"}, endsInText, {}},
        {true, {"--replace", "2"}, endsInText, {}},
        {true, {}, "", {"image", "image", "text", "image"}},
        {false, {"--before", "2"}, "page 2 is a plain-text page; only image pages can be moved", {}},
        {false, {"--before", "3"},
         "page 3 follows a plain-text page, which would go with it; only image pages that follow an image can be "
         "moved",
         {}},
        {false, {"--replace", "3"},
         "page 3 follows a plain-text page, which would go with it; only image pages that follow an image can be "
         "removed",
         {}},
        {false, {"--before", "1"}, "", {"image", "image", "text", "image"}},
        {false, {"--replace", "1"}, "", {"image", "text", "image"}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the edits that succeed change the file.
        std::string gif = withText(c.textLast);
        Bytes before = readFile(gif);
        std::vector<std::string> args{onePng(9), "-o", gif};
        args.insert(args.end(), c.where.begin(), c.where.end());
        ToolRun run = add(args);
        // An append has no option to name, and where[0] would read past the end of an empty
        // vector.
        SCOPED_TRACE((c.textLast ? "text last " : "text between ") + (c.where.empty() ? "append" : c.where[0]));
        if (c.refusal.empty()) {
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(kindsOf(gif), c.kinds);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "zxgif: " + gif + ": " + c.refusal + "\n");
            EXPECT_EQ(readFile(gif), before);
        }
    }
}

TEST(ToolAdd, FileOfFewerColoursTakesPagesReducedToItsDepth)
{
    GifBuilder builder;
    // A global table of two entries, black and white, gives the file a depth of one bit. The
    // picture added below has four colours, so the run succeeds only by reducing them, and the new
    // page's indices must all be 0 or 1.
    builder.header(4, 4, 0x80).colorTable(Bytes{0, 0, 0, 255, 255, 255}).image(0, 0, 4, 4, Bytes(16, 1), 2).trailer();
    std::string gif = builder.write("onebit.gif");
    ToolRun run = add({pngOf(fewColors(4, 4, 4), "four.png"), "-o", gif});
    ASSERT_EQ(run.status, 0) << run.err;
    GiflibFile file = giflibRead(gif);
    ASSERT_EQ(file.images.size(), 2u);
    for (uint8_t index : file.images[1].indices)
        EXPECT_LT(index, 2);
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

// Three pages on an 8 x 8 screen; page 2 is 2 x 2 at (3,4), shown 300 ms,
// disposal 2, index 3 transparent.
std::string timedPages()
{
    // In the flags of a GIF graphic control, bit 0 says that there is a transparent index and bits
    // 2 to 4 hold the disposal: 0x09 is disposal 2 with transparency, 0x04 is disposal 1 without.
    // Delays are in hundredths, so 30 is the 300 ms.
    GifBuilder gif;
    gif.header(8, 8, 0x81).colorTable(4).image(0, 0, 8, 8, Bytes(64, 0), 2);
    gif.graphicControl(0x09, 30, 3).image(3, 4, 2, 2, Bytes{1, 3, 3, 1}, 2);
    gif.graphicControl(0x04, 10, 0).image(0, 0, 8, 8, Bytes(64, 2), 2).trailer();
    return gif.write("timed.gif");
}

// --replace keeps the replaced page's timing, disposal and place unless told
// otherwise; its transparent index stays when the new picture uses the same
// palette and brings no transparency of its own.
TEST(ToolAdd, ReplaceKeepsWhatItIsNotTold)
{
    std::string samePalette = tempPath("same-palette.png");
    std::vector<Rgb> global{{0, 255, 0}, {1, 254, 7}, {2, 253, 14}, {3, 252, 21}}; // the builder's first entries
    // Has no alphas, so a transparent index on the new page can come only from the replaced page
    // or from the option.
    writePalettedPngFile(samePalette, 2, 2, global, {}, {3, 1, 1, 3});
    // Its colours are (0, 255, 0) and (7, 254, 13). The second is not in the file's table, so the
    // palettes differ and the old index 3 is not kept: -1 is expected.
    std::string opaque = pngOf(fewColors(2, 2, 2), "opaque.png");
    // The cases go from nothing told, where all of page 2's values stay, to options that override
    // them: --delay 70 gives 7 hundredths, and --transparent 1 wins over the kept index 3.
    struct Case {
        std::string png;
        std::vector<std::string> told;
        int left, top, delayCs, disposal, transparent;
    } cases[] = {
        {opaque, {}, 3, 4, 30, 2, -1},
        {opaque, {"--delay", "70", "--disposal", "1", "--position", "0,1"}, 0, 1, 7, 1, -1},
        {samePalette, {}, 3, 4, 30, 2, 3},
        {samePalette, {"--transparent", "1"}, 3, 4, 30, 2, 1},
    };
    for (const Case& c : cases) {
        std::string gif = timedPages();
        std::vector<std::string> args{c.png, "-o", gif, "--replace", "2"};
        args.insert(args.end(), c.told.begin(), c.told.end());
        SCOPED_TRACE(c.png + " " + std::to_string(c.told.size()));
        ToolRun run = add(args);
        ASSERT_EQ(run.status, 0) << run.err;
        GiflibFile file = giflibRead(gif);
        ASSERT_EQ(file.images.size(), 3u);
        const GiflibImage& image = file.images[1];
        EXPECT_EQ(std::vector<int>({image.left, image.top, image.delayCs, image.disposal, image.transparent}),
                  std::vector<int>({c.left, c.top, c.delayCs, c.disposal, c.transparent}));
        // Page 3 has a graphic control of its own, with delay 10; a replacement that mixed up the
        // controls of neighbouring pages would show here.
        EXPECT_EQ(file.images[2].delayCs, 10) << "the page after it keeps its own";
    }
}

// A page whose data are damaged can still be replaced; what it cannot tell
// of itself is not kept, and a warning says so.
TEST(ToolAdd, DamagedPageIsReplacedWithAWarning)
{
    GifBuilder builder;
    builder.header(2, 2, 0x81).colorTable(4).image(0, 0, 2, 2, Bytes(4, 1), 2);
    // The descriptor and the sub-blocks are in order, so the page can be found and passed over;
    // the pixel data are what fail. They begin with an LZW minimum code size of 12, more than the
    // 8 bits of a GIF index.
    builder.graphicControl(0x08, 50, 0).imageDescriptor(0, 0, 2, 2, 0).raw({12}).subBlocks({0xFF, 0xFF}).trailer();
    std::string gif = builder.write("damaged-page.gif");
    Picture p = fewColors(2, 2, 2);
    ToolRun run = add({pngOf(p, "fix.png"), "-o", gif, "--replace", "2"});
    // A warning goes to standard error but does not change the exit status.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "zxgif: " + gif + ": page 2 cannot be read (damaged image data), so the new page "
                       "does not keep its timing and place\n");
    GiflibFile file = giflibRead(gif);
    ASSERT_EQ(file.images.size(), 2u);
    expectSamePixels(file.images[1], p);
    // The damaged page's control said 50; the new page starts from 0 instead, as the warning
    // tells.
    EXPECT_EQ(file.images[1].delayCs, 0);
}

// A page that loses colours to the file's depth, or reaches past its screen,
// is added with a warning that says so.
TEST(ToolAdd, WarnsOfColoursLostAndOfPagesPastTheScreen)
{
    GifBuilder builder;
    // One page on a 4 x 4 screen with a table of four colours. The cases all add to this same
    // file, so it ends with 1 + 3 = 4 pages.
    std::string gif = builder.header(4, 4, 0x81).colorTable(4).image(0, 0, 4, 4, Bytes(16, 1), 2).trailer()
                          .write("small-table.gif");
    struct Case {
        std::string png;
        std::vector<std::string> where;
        std::string warning; // empty: none
    } cases[] = {
        {pngOf(fewColors(4, 4, 3), "three.png"), {}, ""},
        {pngOf(manyColors(4, 4), "many.png"), {},
         "the picture has more than the 4 colours that this file's pages can have, and is reduced to them: the "
         "pages of a GIF file share the depth of its global colour table"},
        {pngOf(fewColors(3, 3, 2), "wide.png"), {"--position", "2,2"},
         "the page (3 x 3 at 2,2) reaches past the screen (4 x 4); viewers cut it off there"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{c.png, "-o", gif};
        args.insert(args.end(), c.where.begin(), c.where.end());
        ToolRun run = add(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.warning.empty() ? "" : "zxgif: " + gif + ": " + c.warning + "\n");
    }
    EXPECT_EQ(giflibRead(gif).images.size(), 4u);
}

// "-" reads the PNG from standard input; -o - writes a new file to
// standard output.
TEST(ToolAdd, StandardInputAndOutput)
{
    Picture p = fewColors(5, 3, 4);
    std::string png = pngOf(p, "stdin.png");
    ToolRun run = runTool({"add", "-", "-o", "-", "--delay", "40"}, {.input = readFile(png)});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string out = tempPath("stdout.gif");
    writeFile(out, Bytes(run.out.begin(), run.out.end()));
    // Nothing may follow the GIF's trailer on standard output, where a stray message would become
    // part of the picture file.
    EXPECT_EQ(bytesAfterTrailer(out), 0);
    GiflibFile file = giflibRead(out);
    ASSERT_EQ(file.images.size(), 1u);
    expectSamePixels(file.images[0], p);
    EXPECT_EQ(file.images[0].delayCs, 4);
    std::string gif = threePages();
    run = runTool({"add", "-", "-o", gif}, {.input = readFile(png)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(giflibRead(gif).images.size(), 4u);
    run = add({png, "-o", "-", "--before", "1"});
    // Standard output has no pages to insert before. This is a wrong use of the options, with
    // status 2, unlike the status 1 of an edit refused because of the file's contents.
    EXPECT_EQ(run.status, 2);

    // Through real pipes, which cannot seek: a PNG named by /dev/stdin, and
    // the GIF made read back by info from a pipe.
    std::string piped = tempPath("piped.gif"), tool = std::string(ZXGIF_BINARY_DIR) + "/zxgif";
    // A shell pipeline gives the status of its last command, so a failure of add would not show in
    // the status directly. It shows in the file that add wrote, which info has to read and the
    // pixel check after it compares.
    std::string line = "cat " + png + " | " + tool + " add /dev/stdin -o - | cat > " + piped + " && cat " + piped +
                       " | " + tool + " info - > " + tempPath("info.txt");
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    expectSamePixels(giflibRead(piped).images.at(0), p);
}

// A PNG whose pixels would take more than --max-memory is refused from its
// header, before they are decoded; with a larger limit the same file is
// read, and its broken data then named.
TEST(ToolAdd, PngLargerThanTheLimitIsRefusedFromItsHeader)
{
    // IHDR of 2000 x 2000 RGB, then an IDAT of no valid data.
    Bytes bomb{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x07, 0xD0, 0,
               0, 0x07, 0xD0, 8, 2, 0, 0, 0, 0x15, 0x5A, 0x53, 0x2E, 0, 0, 0, 1, 'I', 'D', 'A', 'T', 0,
               0x28, 0x38, 0x7D, 0xE8};
    std::string png = tempPath("bomb.png"), gif = tempPath("bomb.gif");
    writeFile(png, bomb);
    // 2000 x 2000 is 4,000,000 pixels, and 26.7 MiB is about 28,000,000 bytes: some seven bytes a
    // pixel, more than the three of the RGB samples alone. That is over 10 MiB but under the 100
    // MiB of the second run.
    ToolRun run = add({png, "-o", gif, "--max-memory", "10M"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zxgif: " + png + ": the picture (2000 x 2000) would take 26.7 MiB, more than the 10 MiB "
                       "that --max-memory allows\n");
    run = add({png, "-o", gif, "--max-memory", "100M"});
    EXPECT_EQ(run.status, 1);
    // rfind from position 0 tests for a prefix; the detail after the last colon is left open.
    EXPECT_EQ(run.err.rfind("zxgif: " + png + ": damaged PNG file: ", 0), 0u) << run.err;
    // Neither of the two failed runs may leave an output file behind.
    EXPECT_FALSE(fs::exists(gif));
}

} // namespace
} // namespace zxtest
