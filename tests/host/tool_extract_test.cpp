// zxgif extract: pages as PNG and raw indices, and composited frames.
#include <gtest/gtest.h>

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
    PngContent content = readPngFile(png);
    ASSERT_EQ(content.colorType, 3) << "paletted";
    ASSERT_EQ(content.width, image.width);
    ASSERT_EQ(content.height, image.height);
    EXPECT_EQ(content.samples, image.indices);
    for (size_t i = 0; i < content.palette.size() && i * 3 + 2 < image.palette.size(); ++i)
        EXPECT_EQ(content.palette[i], (std::array<uint8_t, 3>{image.palette[i * 3], image.palette[i * 3 + 1],
                                                             image.palette[i * 3 + 2]}))
            << "entry " << i;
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
            std::string name = "page-" + std::string(3 - std::min<size_t>(3, number.size()), '0') + number;
            expectPageAsPng(pngFolder + "/" + name + ".png", gif.images[i]);
            EXPECT_EQ(readFile(rawFolder + "/" + name + ".raw"), gif.images[i].indices);
        }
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
    gif.graphicControl(0x04, 0, 0).image(0, 0, 4, 2, Bytes(8, 0), 2);
    gif.graphicControl(0x09, 0, 3).image(1, 0, 2, 1, Bytes{1, 3}, 2);
    gif.graphicControl(0x0C, 0, 0).image(3, 1, 2, 2, Bytes{2, 2, 2, 2}, 2);
    gif.graphicControl(0x00, 0, 0).image(0, 0, 1, 1, Bytes{3}, 2).trailer();
    return gif.write("disposal.gif");
}

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255}, T{0, 0, 0, 0};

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
    EXPECT_EQ(readFile(folder + "/page-002.raw"), frame({R, G, R, R, R, R, R, R}));
    // Page 2's rectangle was cleared to transparent before page 3.
    EXPECT_EQ(readFile(folder + "/page-003.raw"), frame({R, T, T, R, R, R, R, B}));
    // Page 3 is taken away again: the canvas as it was before it.
    EXPECT_EQ(readFile(folder + "/page-004.raw"), frame({W, T, T, R, R, R, R, R}));

    std::string one = tempPath("frame3.png");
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
    gif.plainText(4, 2, 40, 8, 8, 8, 1, 0, "Hello").trailer();
    std::string path = gif.write("hello.gif");
    std::string page = tempPath("hello.png"), composite = tempPath("hello-frame.raw");
    ToolRun run = runTool({"extract", path, "--page", "2", "-o", page});
    ASSERT_EQ(run.status, 0) << run.err;
    PngContent png = readPngFile(page);
    ASSERT_EQ(png.width, 40);
    ASSERT_EQ(png.height, 8);
    int glyphPixels[5] = {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t index = png.samples[size_t(y * 40 + x)];
            ASSERT_TRUE(index == 0 || index == 1);
            glyphPixels[x / 8] += index;
        }
    for (int cell = 0; cell < 5; ++cell)
        EXPECT_GT(glyphPixels[cell], 4) << "the cell of '" << "Hello"[cell] << "'";

    run = runTool({"extract", path, "--page", "2", "--composite", "--format", "raw", "-o", composite});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes rgba = readFile(composite);
    ASSERT_EQ(rgba.size(), size_t(48 * 12 * 4));
    auto at = [&](int x, int y) { return Rgba{rgba[size_t((y * 48 + x) * 4)], rgba[size_t((y * 48 + x) * 4 + 1)],
                                              rgba[size_t((y * 48 + x) * 4 + 2)], rgba[size_t((y * 48 + x) * 4 + 3)]}; };
    EXPECT_EQ(at(0, 0), (Rgba{9, 9, 9, 255})) << "outside the grid: page 1";
    EXPECT_EQ(at(47, 11), (Rgba{9, 9, 9, 255}));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x) {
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
    EXPECT_GT(files, names.size());
    EXPECT_TRUE(fs::exists(serial + "/muybridge/page-001.png"));

    std::string singles = tempPath("singles");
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
