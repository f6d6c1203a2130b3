// zxgif extract: pages as PNG and raw indices, and composited frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "png_oracle.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

// Indices of a paletted PNG: samples are one byte each after unpacking.
void expectPageAsPng(const std::string& png, const GiflibImage& image)
{
    // Colour type 3 is a palette image, so its samples are indices and can be compared with
    // giflib's directly. A failed ASSERT in this helper returns from the helper only; the calling
    // test goes on.
    PngContent content = readPngFile(png);
    ASSERT_EQ(content.colorType, 3) << "paletted";
    ASSERT_EQ(content.width, image.width);
    ASSERT_EQ(content.height, image.height);
    EXPECT_EQ(content.samples, image.indices);
    // Compares the entries both palettes have and stops at the shorter one. The bound i * 3 + 2
    // makes sure that the last component of an entry is still inside giflib's flat list of bytes.
    for (size_t i = 0; i < content.palette.size() && i * 3 + 2 < image.palette.size(); ++i)
        EXPECT_EQ(content.palette[i], (std::array<uint8_t, 3>{image.palette[i * 3], image.palette[i * 3 + 1],
                                                             image.palette[i * 3 + 2]}))
            << "entry " << i;
    // A transparent index past the end of the palette has no entry to carry an alpha value, so it
    // is treated like no transparency, and whatever alphas the PNG has must then be opaque.
    if (image.transparent >= 0 && image.transparent < int(image.palette.size() / 3)) {
        ASSERT_GT(content.alphas.size(), size_t(image.transparent));
        EXPECT_EQ(content.alphas[size_t(image.transparent)], 0);
    } else {
        for (uint8_t alpha : content.alphas)
            EXPECT_EQ(alpha, 255);
    }
}

TEST(ToolExtract, EveryCorpusPageAsPngAndRawMatchesGiflib)
{
    for (const std::string& path : corpusGifs()) {
        GiflibFile gif = giflibRead(path);
        bool drawable = gif.ok && !gif.images.empty();
        // One image without width or height rules out the whole file, because a PNG cannot hold it
        // and --all would then exit with 1.
        for (const GiflibImage& image : gif.images)
            drawable = drawable && image.width > 0 && image.height > 0;
        if (!drawable)
            continue;
        SCOPED_TRACE(path);
        std::string pngFolder = tempPath("png"), rawFolder = tempPath("raw");
        ToolRun png = runTool({"extract", path, "--all", "-o", pngFolder});
        ToolRun raw = runTool({"extract", path, "--all", "--format", "raw", "--output", rawFolder});
        ASSERT_EQ(png.status, 0) << png.err;
        ASSERT_EQ(raw.status, 0) << raw.err;
        for (size_t i = 0; i < gif.images.size(); ++i) {
            std::string number = std::to_string(i + 1);
            // Fills the number up to three digits: 7 becomes 007 and 12 becomes 012. This matches
            // the tool for files of up to 999 pages; beyond that the tool pads every name to more
            // digits.
            std::string name = "page-" + std::string(3 - std::min<size_t>(3, number.size()), '0') + number;
            expectPageAsPng(pngFolder + "/" + name + ".png", gif.images[i]);
            EXPECT_EQ(readFile(rawFolder + "/" + name + ".raw"), gif.images[i].indices);
        }
        // The count must match exactly, so the folder may hold nothing from an earlier file. It
        // also relies on the compared files having no plain-text pages, which the tool counts as
        // pages and giflib's image list does not.
        EXPECT_EQ(size_t(std::distance(fs::directory_iterator(pngFolder), fs::directory_iterator())),
                  gif.images.size());
    }
}

TEST(ToolExtract, OnePageToAFile)
{
    std::string path = corpusPath("muybridge.gif");
    GiflibFile gif = giflibRead(path);
    std::string out = tempPath("page3.png");
    ToolRun run = runTool({"extract", path, "--page", "3", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Pages count from 1 and the vector from 0, so page 3 is images[2].
    expectPageAsPng(out, gif.images[2]);
}

// Three pages on a 4 x 2 screen, global colours 0 red, 1 green, 2 blue, 3
// white: page 1 fills the screen with red and is kept; page 2 (disposal 2)
// puts green at (1,0)-(2,0) with index 3 transparent at (2,0); page 3
// (disposal 3) puts blue over (0,1)-(1,1) and partly off the screen.
std::string disposalFixture()
{
    GifBuilder gif;
    gif.header(4, 2, 0x81).colorTable(Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    // Bits 2 to 4 of the first argument hold the disposal and bit 0 says that a transparent index
    // is set: 0x04 is disposal 1, 0x09 is disposal 2 with transparency, 0x0C is disposal 3.
    gif.graphicControl(0x04, 0, 0).image(0, 0, 4, 2, Bytes(8, 0), 2);
    gif.graphicControl(0x09, 0, 3).image(1, 0, 2, 1, Bytes{1, 3}, 2);
    // The image starts at (3,1) and is 2 x 2, so on a 4 x 2 screen only its upper left pixel
    // lands, at (3,1). The other three must be clipped and must not wrap into another row.
    gif.graphicControl(0x0C, 0, 0).image(3, 1, 2, 2, Bytes{2, 2, 2, 2}, 2);
    // Index 3 is drawn as white here, since this page sets no transparent index; on page 2 the
    // same index left the canvas showing through.
    gif.graphicControl(0x00, 0, 0).image(0, 0, 1, 1, Bytes{3}, 2).trailer();
    return gif.write("disposal.gif");
}

using Rgba = std::array<uint8_t, 4>;
// Cleared pixels are expected as four zero bytes, so their colour has to be zero too and not just
// their alpha.
constexpr Rgba R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255}, T{0, 0, 0, 0};

// Builds the expected raw output, four bytes a pixel, row by row from the top. On the 4 x 2 screen
// the first four colours are the upper row, and eight colours make 32 bytes.
std::vector<uint8_t> frame(std::initializer_list<Rgba> pixels)
{
    std::vector<uint8_t> out;
    for (const Rgba& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ToolExtract, CompositeFramesFollowOffsetsTransparencyAndDisposal)
{
    std::string path = disposalFixture();
    std::string folder = tempPath("frames");
    ToolRun run = runTool({"extract", path, "--all", "--composite", "--format", "raw", "-o", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(folder + "/page-001.raw"), frame({R, R, R, R, R, R, R, R}));
    // Only (1,0) turns green. The page also covers (2,0), but its index there is the transparent
    // one, so the red below stays, although the later clearing takes both pixels.
    EXPECT_EQ(readFile(folder + "/page-002.raw"), frame({R, G, R, R, R, R, R, R}));
    // Page 2's rectangle was cleared to transparent before page 3.
    EXPECT_EQ(readFile(folder + "/page-003.raw"), frame({R, T, T, R, R, R, R, B}));
    // Page 3 is taken away again: the canvas as it was before it.
    EXPECT_EQ(readFile(folder + "/page-004.raw"), frame({W, T, T, R, R, R, R, R}));

    std::string one = tempPath("frame3.png");
    // Asking for page 3 alone must give the same frame as --all, which needs the effects of pages
    // 1 and 2 even though neither is written.
    run = runTool({"extract", path, "--page", "3", "--composite", "-o", one});
    ASSERT_EQ(run.status, 0) << run.err;
    PngContent png = readPngFile(one);
    EXPECT_EQ(png.colorType, 6) << "RGBA";
    EXPECT_EQ(png.samples, frame({R, T, T, R, R, R, R, B}));
}

TEST(ToolExtract, TextPageDrawnAtItsGridPosition)
{
    GifBuilder gif;
    gif.header(48, 12, 0x81).colorTable(Bytes{0, 0, 0, 255, 255, 255, 9, 9, 9, 7, 7, 7});
    gif.image(0, 0, 48, 12, Bytes(48 * 12, 2), 2);
    // The grid starts at (4,2) and measures 40 x 8 in cells of 8 x 8, so the five letters fill it
    // exactly. Foreground is index 1, white, and background index 0, black; neither is the grey of
    // page 1.
    gif.plainText(4, 2, 40, 8, 8, 8, 1, 0, "Hello").trailer();
    std::string path = gif.write("hello.gif");
    std::string page = tempPath("hello.png"), composite = tempPath("hello-frame.raw");
    ToolRun run = runTool({"extract", path, "--page", "2", "-o", page});
    ASSERT_EQ(run.status, 0) << run.err;
    PngContent png = readPngFile(page);
    // Without --composite the picture is as large as the grid, not the 48 x 12 screen.
    ASSERT_EQ(png.width, 40);
    ASSERT_EQ(png.height, 8);
    int glyphPixels[5] = {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t index = png.samples[size_t(y * 40 + x)];
            ASSERT_TRUE(index == 0 || index == 1);
            // Each sample is 0 or 1, so the sum counts the foreground pixels of a cell: x = 17
            // falls in cell 2, the first l. Asking for more than 4 proves that something was drawn
            // without fixing the shape of the letters.
            glyphPixels[x / 8] += index;
        }
    for (int cell = 0; cell < 5; ++cell)
        EXPECT_GT(glyphPixels[cell], 4) << "the cell of '" << "Hello"[cell] << "'";

    run = runTool({"extract", path, "--page", "2", "--composite", "--format", "raw", "-o", composite});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes rgba = readFile(composite);
    ASSERT_EQ(rgba.size(), size_t(48 * 12 * 4));
    // Four bytes a pixel and 48 pixels a row: the grid's corner (4,2) is pixel 2 * 48 + 4 = 100
    // and starts at byte 400.
    auto at = [&](int x, int y) { return Rgba{rgba[size_t((y * 48 + x) * 4)], rgba[size_t((y * 48 + x) * 4 + 1)],
                                              rgba[size_t((y * 48 + x) * 4 + 2)], rgba[size_t((y * 48 + x) * 4 + 3)]}; };
    EXPECT_EQ(at(0, 0), (Rgba{9, 9, 9, 255})) << "outside the grid: page 1";
    EXPECT_EQ(at(47, 11), (Rgba{9, 9, 9, 255}));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x) {
            // Shifts grid coordinates to screen coordinates, so the frame must show the very
            // pixels of the page written before, with index 1 as opaque white and index 0 as
            // opaque black.
            Rgba pixel = at(x + 4, y + 2);
            EXPECT_EQ(pixel, png.samples[size_t(y * 40 + x)] ? (Rgba{255, 255, 255, 255}) : (Rgba{0, 0, 0, 255}));
        }
}

TEST(ToolExtract, ManyFilesIntoAFolderAreTheSameWithOneJobOrMany)
{
    std::vector<std::string> names{"muybridge.gif", "hippopotamus.interlaced.gif", "bricks-dither.gif",
                                   "hat.gif", "harvesters.gif", "pjw-thumbnail.gif"};
    std::string serial = tempPath("serial"), parallel = tempPath("parallel");
    std::vector<std::string> args{"extract", "--all"};
    for (const std::string& name : names)
        args.push_back(corpusPath(name));
    std::vector<std::string> one = args, many = args;
    one.insert(one.end(), {"--jobs", "1", "-o", serial});
    many.insert(many.end(), {"-j", "6", "-o", parallel});
    // Both runs take the same files in the same order and differ only in the job count and the
    // folder, so a difference in the output can only come from the jobs.
    ToolRun a = runTool(one), b = runTool(many);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    size_t files = 0;
    for (auto& entry : fs::recursive_directory_iterator(serial)) {
        if (!entry.is_regular_file())
            continue;
        std::string relative = fs::relative(entry.path(), serial).string();
        EXPECT_EQ(readFile(entry.path().string()), readFile(parallel + "/" + relative)) << relative;
        ++files;
    }
    // More files than inputs means that at least one input gave several pages, so the comparison
    // covers more than first pages.
    EXPECT_GT(files, names.size());
    EXPECT_TRUE(fs::exists(serial + "/muybridge/page-001.png"));

    std::string singles = tempPath("singles");
    // Several files without a page option give one picture each, named after the input and put
    // straight into the folder. With --all, as above, each input gets a folder of its own.
    std::vector<std::string> firstPages{"extract", corpusPath("hat.gif"), corpusPath("harvesters.gif"), "-o", singles};
    ToolRun c = runTool(firstPages);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(fs::exists(singles + "/hat.png"));
    EXPECT_TRUE(fs::exists(singles + "/harvesters.png"));
}

TEST(ToolExtract, AFailedPageLeavesNoFileBehind)
{
    std::string out = tempPath("truncated.png");
    ToolRun run = runTool({"extract", corpusPath("hippopotamus.interlaced.truncated.gif"), "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("zxgif: " + corpusPath("hippopotamus.interlaced.truncated.gif") + ": ", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(fs::path(out).parent_path()) ||
                std::none_of(fs::directory_iterator(fs::path(out).parent_path()), fs::directory_iterator(),
                             [](auto& e) { return e.path().string().find(".zxgif-") != std::string::npos; }));
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

// Pages of n x 1 pixels, page n filled with index n % 4.
std::string pagesOfWidths(int count, const std::string& name)
{
    // Width and fill both depend on the page number, so the raw bytes show which page was written:
    // page 5 is five bytes of value 1, page 6 six bytes of value 2.
    GifBuilder gif;
    gif.header(uint16_t(count), 1, 0x81).colorTable(4);
    for (int n = 1; n <= count; ++n)
        gif.image(0, 0, uint16_t(n), 1, Bytes(size_t(n), uint8_t(n % 4)), 2);
    return gif.trailer().write(name);
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ToolExtract, PagesOfARangeIntoAFolder)
{
    std::string path = pagesOfWidths(6, "six.gif");
    // Pages are written once each under their own number, whatever the order of the list:
    // "5-last,2,2" gives 2, 5 and 6. A single page asked for with --pages still goes into a
    // folder.
    struct Case {
        std::vector<std::string> pages;
        std::vector<std::string> names;
    } cases[] = {
        {{"--pages", "1,3-4,last"}, {"page-001.raw", "page-003.raw", "page-004.raw", "page-006.raw"}},
        {{"--pages", "5-last,2,2"}, {"page-002.raw", "page-005.raw", "page-006.raw"}},
        {{"--pages", "4"}, {"page-004.raw"}},
    };
    for (const Case& c : cases) {
        std::string folder = tempPath("range");
        std::vector<std::string> args{"extract", path, "--format", "raw", "-o", folder};
        args.insert(args.end(), c.pages.begin(), c.pages.end());
        ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(namesIn(folder), c.names) << c.pages[1];
        for (const std::string& name : c.names) {
            // The three digits after "page-" are the page number: "page-003.raw" gives "003" and
            // so 3, from which the expected bytes follow.
            int n = std::stoi(name.substr(5, 3));
            EXPECT_EQ(readFile(folder + "/" + name), Bytes(size_t(n), uint8_t(n % 4))) << name;
        }
    }
    ToolRun past = runTool({"extract", path, "--pages", "2-9", "-o", tempPath("past")});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "zxgif: " + path + ": no page 9 (the file has 6 pages)\n");
}

// Names have as many digits as the page count needs, three at least, so
// that a listing sorts them in page order.
TEST(ToolExtract, NamesArePaddedToThePageCount)
{
    GifBuilder gif;
    gif.header(1, 1, 0x80).colorTable(2);
    for (int n = 0; n < 1000; ++n)
        gif.image(0, 0, 1, 1, Bytes{uint8_t(n % 2)}, 2);
    std::string path = gif.trailer().write("thousand.gif");
    std::string folder = tempPath("thousand");
    ToolRun run = runTool({"extract", path, "--all", "--format", "raw", "-o", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names = namesIn(folder);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), "page-0001.raw");
    // Sorted by name, the tenth file is page 10. Without the fourth digit page-1000 would sort
    // between page-100 and page-101.
    EXPECT_EQ(names[9], "page-0010.raw");
    EXPECT_EQ(names.back(), "page-1000.raw");
}

// --all writes every page it can and names each one it cannot; a file cut
// short gives the pages before the cut.
TEST(ToolExtract, EveryPageThatCanBeWrittenIs)
{
    GifBuilder zero;
    zero.header(4, 3, 0x81).colorTable(4).image(0, 0, 4, 3, Bytes(12, 1), 2);
    zero.image(0, 0, 0, 3, {}, 2).image(0, 0, 4, 3, Bytes(12, 2), 2).trailer();
    std::string zeroWide = zero.write("zero-wide.gif");
    GifBuilder cut;
    cut.header(4, 3, 0x81).colorTable(4).image(0, 0, 4, 3, Bytes(12, 1), 2).image(0, 0, 4, 3, Bytes(12, 2), 2);
    // No trailer was added, so the last byte is the terminator of page 2's image data. All pixels
    // of the page are still there, which is why its raw file is expected although the page is also
    // reported.
    cut.bytes.resize(cut.bytes.size() - 1); // page 2 lacks its terminator, and the file its trailer
    std::string cutShort = cut.write("cut.gif");
    // A page that fails does not stop the ones after it: as PNG, page 3 is written although page 2
    // is refused. Raw output has no such limit, so there the page without pixels is simply a file
    // and the status is 0.
    struct Case {
        std::string path;
        std::vector<std::string> format;
        int status;
        std::vector<std::string> names;
        std::string err;
    } cases[] = {
        {zeroWide, {}, 1, {"page-001.png", "page-003.png"},
         "page 2 is 0 x 3 pixels, which a PNG cannot hold (--format raw writes it)"},
        {zeroWide, {"--format", "raw"}, 0, {"page-001.raw", "page-002.raw", "page-003.raw"}, ""},
        {cutShort, {"--format", "raw"}, 1, {"page-001.raw", "page-002.raw"}, "page 2: file ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.format.empty() ? "" : " raw"));
        std::string folder = tempPath("every");
        std::vector<std::string> args{"extract", c.path, "--all", "-o", folder};
        args.insert(args.end(), c.format.begin(), c.format.end());
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err.empty() ? "" : "zxgif: " + c.path + ": " + c.err + "\n");
        EXPECT_EQ(namesIn(folder), c.names);
    }
}

// A file without a page composites to its empty screen, and a page of no
// pixels shows the canvas as the page before it left it.
TEST(ToolExtract, CompositeOfNoPageAndOfPagesWithoutPixels)
{
    GifBuilder none;
    std::string noPage = none.header(3, 2, 0x81).colorTable(4).trailer().write("no-page.gif");
    std::string out = tempPath("screen.raw");
    ToolRun run = runTool({"extract", noPage, "--composite", "--format", "raw", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // The empty screen is 3 x 2 pixels of four zero bytes, transparent black; the global colour
    // table has no part in it.
    EXPECT_EQ(readFile(out), Bytes(3 * 2 * 4, 0));
    std::string png = tempPath("screen.png");
    ASSERT_EQ(runTool({"extract", noPage, "--composite", "-o", png}).status, 0);
    PngContent content = readPngFile(png);
    EXPECT_EQ(content.width, 3);
    EXPECT_EQ(content.samples, Bytes(3 * 2 * 4, 0));
    // The empty screen counts as frame 1, so --page 2 is the first number that must fail, and the
    // message explains why a file without pages has a page 1 here.
    ToolRun pageTwo = runTool({"extract", noPage, "--composite", "--page", "2", "-o", tempPath("two.png")});
    EXPECT_EQ(pageTwo.status, 1);
    EXPECT_EQ(pageTwo.err, "zxgif: " + noPage + ": the file has no page; its one frame, the empty screen, is page 1\n");

    GifBuilder gif;
    gif.header(2, 1, 0x81).colorTable(4).image(0, 0, 2, 1, Bytes{1, 2}, 2).image(0, 0, 0, 1, {}, 2).trailer();
    std::string folder = tempPath("frames");
    run = runTool({"extract", gif.write("empty-page.gif"), "--all", "--composite", "--format", "raw", "-o", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(folder + "/page-002.raw"), readFile(folder + "/page-001.raw"));
}

// A screen whose canvas would take more than --max-memory is refused before
// anything is allocated or written; a larger limit lets it through.
TEST(ToolExtract, CanvasLargerThanTheLimitIsRefused)
{
    GifBuilder huge;
    // One RGBA canvas of this size is 16384 x 16383 x 4 = 1,073,676,288 bytes, 64 KiB below 1 GiB.
    // The expected 2.0 GiB is about twice that, so the limit must count more than a single canvas.
    // No --max-memory is given, so 1 GiB is the default.
    huge.header(16384, 16383, 0x80).colorTable(2).image(0, 0, 1, 1, {1}, 2).trailer();
    std::string folder = tempPath("huge");
    ToolRun run = runTool({"extract", huge.write("huge.gif"), "--all", "--composite", "--format", "raw", "-o", folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": the screen (16384 x 16383) would take 2.0 GiB, more than the 1 GiB that --max-memory "
                           "allows\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder));

    GifBuilder wide;
    std::string path = wide.header(300, 300, 0x80).colorTable(2).image(0, 0, 1, 1, {1}, 2).trailer().write("300.gif");
    std::string out = tempPath("300.raw");
    // The canvas takes 300 x 300 x 4 = 360,000 bytes, more than 100K. Even twice that, 720,000, is
    // below 1M, so the second run must pass.
    EXPECT_EQ(runTool({"extract", path, "--composite", "--max-memory", "100K", "--format", "raw", "-o", out}).status, 1);
    EXPECT_FALSE(fs::exists(out));
    ASSERT_EQ(runTool({"extract", path, "--composite", "--max-memory", "1M", "--format", "raw", "-o", out}).status, 0);
    EXPECT_EQ(readFile(out).size(), 300u * 300 * 4);
}

// "-" reads the GIF from standard input, and -o - writes one page to
// standard output.
TEST(ToolExtract, StandardInputAndOutput)
{
    std::string path = pagesOfWidths(3, "three.gif");
    ToolRun run = runTool({"extract", "-", "--page", "last", "--format", "raw", "-o", "-"}, {.input = readFile(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    // Page 3 is three pixels of index 3, so standard output must carry exactly these three bytes
    // and no message or newline.
    EXPECT_EQ(run.out, std::string(3, '\3'));
    run = runTool({"extract", "-", "--page", "2", "-o", "-"}, {.input = readFile(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    // The PNG reader takes a path, so the captured output goes through a file first. Page 2 is two
    // pixels of index 2.
    std::string png = tempPath("from-stdout.png");
    writeFile(png, Bytes(run.out.begin(), run.out.end()));
    EXPECT_EQ(readPngFile(png).samples, (Bytes{2, 2}));
    run = runTool({"extract", path, "--all", "-o", "-"});
    // Several pages cannot share one output stream. This is a mistake in the command line and not
    // a failing file, hence status 2.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "zxgif: extract: -o - writes one page of one file; --pages, --all and several files need a folder");
}

} // namespace
} // namespace zxtest
