// zxgif optimize: every animation of the corpus and every compositing
// fixture keeps every frame, as the frames library composites it and as
// giflib's images show it with the frames tests' compositor, with its
// delays, loop count and comments; and fixtures that each need one of the
// optimiser's choices (cropping, transparency, each disposal, a page that
// changes nothing, a palette with no index to spare) get it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "frame_fixtures.h"
#include "frames_reader.h"
#include "giflib_frames.h"
#include "stream/host.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

// Whether a file's frames can be compared as giflib shows them: giflib
// refuses pages of no pixels, and takes the first of two extensions of a
// kind where the filter takes the last.
bool giflibAgrees(const std::string& path)
{
    return path.find("multiple-") == std::string::npos && giflibRead(path).ok;
}

// The loop count as the frames library reads it (the last of several).
int32_t loopCount(const std::string& path)
{
    Decoder decoder = openFile(path);
    int32_t count = -2;
    EXPECT_EQ(zxgifLoopCount(decoder.get(), &count), ZXGIF_OK);
    return count;
}

int pagesOf(const std::string& path)
{
    FramesRead read = readFramesFromFile(path);
    return int(read.frames.size());
}

// Optimises path into a new file and checks that it shows what path shows.
std::string optimizedCopy(const std::string& path)
{
    const std::string out = tempPath("optimized.gif");
    const ToolRun run = runTool({"optimize", path, "-o", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    return out;
}

void expectSameShow(const std::string& input, const std::string& output)
{
    const FramesRead before = readFramesFromFile(input);
    const FramesRead after = readFramesFromFile(output);
    EXPECT_EQ(after.frames, before.frames) << "frames";
    EXPECT_EQ(after.facts, before.facts) << "delays";
    EXPECT_LE(fs::file_size(output), fs::file_size(input));
    const GiflibFile gif = giflibRead(output);
    if (giflibRead(input).ok) {
        ASSERT_TRUE(gif.ok) << "giflib reads the output";
    }
    if (giflibAgrees(input)) {
        EXPECT_EQ(giflibFrames(gif), before.frames) << "as giflib shows them";
        EXPECT_EQ(gif.loopCount, giflibRead(input).loopCount);
    }
    EXPECT_EQ(loopCount(output), loopCount(input));
    for (int page = 1; page <= int(before.frames.size()); ++page)
        EXPECT_EQ(commentText(output, page), commentText(input, page)) << "comment of page " << page;
    const Bytes bytes = readFile(output);
    EXPECT_EQ(bytes.back(), 0x3B) << "nothing after the trailer";
}

TEST(ToolOptimize, EveryCorpusAnimationAndFixtureKeepsEveryFrame)
{
    std::vector<std::string> inputs;
    for (const std::string& path : corpusGifs())
        if (pagesOf(path) > 1)
            inputs.push_back(path);
    for (const FrameFixture& f : frameFixtures()) {
        if (f.textPages > 0)
            continue;
        inputs.push_back(tempPath(f.name + ".gif"));
        writeFile(inputs.back(), f.bytes);
    }
    ASSERT_GE(inputs.size(), 8u);
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        expectSameShow(input, optimizedCopy(input));
    }
}

// A screen of 16 x 16 in 16 colours: a still background and a square of
// colour 15 that moves across it by two pixels a frame.
std::string movingSquare(int frames)
{
    GifBuilder gif;
    gif.header(16, 16, 0xF3).colorTable(16).loop(0);
    for (int f = 0; f < frames; ++f) {
        Bytes pixels(256);
        for (int i = 0; i < 256; ++i)
            pixels[size_t(i)] = uint8_t((i % 16 + i / 16) % 7);
        for (int y = 4; y < 8; ++y)
            for (int x = 2 * f; x < 2 * f + 4; ++x)
                pixels[size_t(y * 16 + x)] = 15;
        gif.graphicControl(0x04, 10, 0);
        gif.image(0, 0, 16, 16, pixels, 4);
    }
    return gif.trailer().write("square");
}

TEST(ToolOptimize, FullFramesAreCroppedToWhatChanges)
{
    const std::string input = movingSquare(6);
    const std::string output = optimizedCopy(input);
    expectSameShow(input, output);
    const GiflibFile gif = giflibRead(output);
    ASSERT_EQ(gif.images.size(), 6u);
    EXPECT_EQ(gif.images[0].width * gif.images[0].height, 256);
    for (size_t i = 1; i < gif.images.size(); ++i) {
        EXPECT_EQ(gif.images[i].height, 4) << "page " << i + 1;
        EXPECT_EQ(gif.images[i].width, 6) << "page " << i + 1 << ": the old place and the new";
    }
    EXPECT_LT(fs::file_size(output), fs::file_size(input) * 2 / 3);
}

// Frame 2 shows nothing where frame 1 showed a square: only a page that
// clears its area (or puts back the empty screen) before it lets frame 2
// be drawn, since a page cannot draw transparency.
TEST(ToolOptimize, AFrameThatShowsLessGetsAClearingDisposal)
{
    Bytes square(64, 0); // index 0 transparent
    for (int y = 2; y < 6; ++y)
        std::fill_n(square.begin() + y * 8 + 2, 4, uint8_t(1));
    GifBuilder gif;
    gif.header(8, 8, 0xF1).colorTable(4);
    gif.graphicControl(0x09, 10, 0).image(0, 0, 8, 8, square, 2); // cleared after it is shown
    gif.graphicControl(0x04, 10, 0).image(6, 6, 2, 2, Bytes(4, 2), 2);
    const std::string input = gif.trailer().write("clearing");
    const std::string output = optimizedCopy(input);
    expectSameShow(input, output);
    const GiflibFile out = giflibRead(output);
    ASSERT_EQ(out.images.size(), 2u);
    EXPECT_EQ(out.images[0].width * out.images[0].height, 16) << "page 1 cropped to its square";
    EXPECT_TRUE(out.images[0].disposal == 2 || out.images[0].disposal == 3)
        << "page 1 takes its square away: disposal " << out.images[0].disposal;
}

// Frame 1 is a background, frame 2 a flash over it, frame 3 the background
// again: the flash's page puts back what was under it (disposal 3), so that
// frame 3 needs no more than a pixel.
TEST(ToolOptimize, AFlashOverTheBackgroundRestoresWhatWasThere)
{
    GifBuilder gif;
    gif.header(16, 16, 0xF3).colorTable(16);
    gif.graphicControl(0x04, 10, 0).image(0, 0, 16, 16, gradientIndices(16, 16, 16), 4);
    gif.graphicControl(0x04, 10, 0).image(0, 0, 16, 16, [] {
        Bytes flash = gradientIndices(16, 16, 16);
        std::fill(flash.begin() + 80, flash.begin() + 176, 3);
        return flash;
    }(), 4);
    gif.graphicControl(0x04, 10, 0).image(0, 0, 16, 16, gradientIndices(16, 16, 16), 4);
    const std::string input = gif.trailer().write("flash");
    const std::string output = optimizedCopy(input);
    expectSameShow(input, output);
    const GiflibFile out = giflibRead(output);
    ASSERT_EQ(out.images.size(), 3u);
    EXPECT_EQ(out.images[1].disposal, 3);
    EXPECT_EQ(out.images[2].width * out.images[2].height, 1) << "frame 3 changes nothing";
}

// Every index of a 4-colour table drawn in every page, and the first page
// draws indices past its table (black for the frames library): the
// optimiser has no index to spare and meets colours no palette entry
// holds, and still keeps every frame.
TEST(ToolOptimize, PalettesWithoutASpareIndexAndColoursPastTheTable)
{
    GifBuilder gif;
    gif.header(4, 4, 0xF1).colorTable(4);
    Bytes past = {0, 1, 2, 3, 5, 6, 7, 5, 0, 1, 2, 3, 0, 1, 2, 3};
    gif.graphicControl(0x04, 10, 0).image(0, 0, 4, 4, past, 3);
    gif.graphicControl(0x04, 10, 0).image(0, 0, 4, 4, {3, 2, 1, 0, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}, 2);
    gif.graphicControl(0x04, 10, 0).image(0, 0, 4, 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}, 2);
    const std::string input = gif.trailer().write("crowded");
    expectSameShow(input, optimizedCopy(input));
}

TEST(ToolOptimize, CommentsDelaysAndUserInputStay)
{
    GifBuilder gif;
    gif.header(8, 8, 0xF1).colorTable(4).loop(3).comment("the file's");
    gif.graphicControl(0x06, 7, 0).image(0, 0, 8, 8, Bytes(64, 1), 2);
    gif.graphicControl(0x04, 12, 0).image(0, 0, 8, 8, Bytes(64, 1), 2);
    gif.comment("the third page's").graphicControl(0x04, 0, 0).image(0, 0, 8, 8, Bytes(64, 2), 2);
    const std::string input = gif.trailer().write("kept");
    const std::string output = optimizedCopy(input);
    expectSameShow(input, output);
    const GiflibFile out = giflibRead(output);
    ASSERT_EQ(out.images.size(), 3u);
    EXPECT_TRUE(out.images[0].userInput);
    EXPECT_EQ(std::vector<int>({out.images[0].delayCs, out.images[1].delayCs, out.images[2].delayCs}),
              std::vector<int>({7, 12, 0}));
}

TEST(ToolOptimize, InPlaceReplacesTheFileKeepingItsPermissionsOrLeavesIt)
{
    const std::string path = movingSquare(5);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const Bytes before = readFile(path);
    const ToolRun run = runTool({"optimize", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(readFile(path).size(), before.size());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Optimised already, with bytes after its trailer: those go, and then
    // there is nothing smaller to be had, so the file is left.
    Bytes trailing = readFile(path);
    const size_t trailer = trailing.size();
    trailing.insert(trailing.end(), 500, 0x21);
    writeFile(path, trailing);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(runTool({"optimize", path}).status, 0);
    EXPECT_EQ(readFile(path).size(), trailer);

    // Optimised already: nothing smaller to be had, so the file is left.
    const Bytes optimized = readFile(path);
    const auto written = fs::last_write_time(path);
    ASSERT_EQ(runTool({"optimize", path}).status, 0);
    EXPECT_EQ(readFile(path), optimized);
    EXPECT_EQ(fs::last_write_time(path), written);
}

// A file of another user's that root optimises in place stays that user's:
// the result replaces the file, and takes its owner, group and mode before
// it takes its name.
TEST(ToolOptimize, InPlaceKeepsTheFilesOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user's needs root to make: run make test as root to run it";
    const std::string path = movingSquare(5);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const Bytes before = readFile(path);
    const ToolRun run = runTool({"optimize", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(readFile(path).size(), before.size());
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// A link optimised in place stays a link: the file it leads to is
// replaced, as delete and set edit it.
TEST(ToolOptimize, InPlaceThroughALinkReplacesTheFileItLeadsTo)
{
    const std::string path = movingSquare(5), link = tempPath("link.gif");
    fs::create_symlink(path, link);
    const Bytes before = readFile(path);
    const ToolRun run = runTool({"optimize", link});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), path);
    EXPECT_LT(readFile(path).size(), before.size());
}

// "-" reads the animation from standard input, and -o - writes the result
// to standard output: the same bytes as from a file into a file.
TEST(ToolOptimize, StandardInputAndOutput)
{
    const std::string path = movingSquare(5);
    const std::string out = tempPath("optimized.gif");
    ASSERT_EQ(runTool({"optimize", path, "-o", out}).status, 0);
    const Bytes optimized = readFile(out);
    ASSERT_LT(optimized.size(), readFile(path).size());
    ToolRun run = runTool({"optimize", "-", "-o", "-"}, {.input = readFile(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Bytes(run.out.begin(), run.out.end()) == optimized);
    run = runTool({"optimize", path, "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Bytes(run.out.begin(), run.out.end()) == optimized);
    const std::string fromInput = tempPath("from-input.gif");
    run = runTool({"optimize", "-", "-o", fromInput}, {.input = readFile(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(fromInput), optimized);
}

TEST(ToolOptimize, FilesItCannotTakeAreRefusedAndLeftAsTheyWere)
{
    GifBuilder withText;
    withText.header(8, 8, 0xF1).colorTable(4).image(0, 0, 8, 8, Bytes(64, 1), 2);
    withText.plainText(0, 0, 8, 8, 4, 4, 1, 0, "ab").trailer();
    const std::string text = withText.write("text");
    const std::string missing = tempPath("missing.gif");
    const std::string square = movingSquare(3);
    const std::string out = tempPath("out.gif");
    struct Refusal {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{"optimize", text, "-o", out}, "zxgif: " + text + ": page 2 is a plain-text page, which optimize cannot write\n"},
        {{"optimize", missing, "-o", out}, "zxgif: " + missing + ": no such file\n"},
        // 32 bytes a pixel of the screen
        {{"optimize", square, "-o", out, "--max-memory", "4K"},
         "zxgif: " + square + ": the screen (16 x 16) would take 8 KiB, more than the 4 KiB that --max-memory allows\n"},
    };
    for (const Refusal& r : refusals) {
        const ToolRun run = runTool(r.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, r.err);
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(runTool({"optimize", text, missing}).status, 2) << "one file at a time";
    EXPECT_EQ(runTool({"optimize", square, "-o", out, "--max-memory", "8K"}).status, 0);
}

} // namespace
} // namespace zxtest
