// Every frame of every corpus file and fixture, read from the file and from
// memory, equals what `zxgif extract --composite` writes and what giflib's
// images show when the test's own compositor puts them together; every
// page as indices equals giflib's.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "frame_fixtures.h"
#include "frames_reader.h"
#include "giflib_frames.h"
#include "support/files.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

struct Subject {
    std::string path;
    int textPages;
    bool fixture; // made here for giflib to read
};

// The corpus, the fixtures and the sample the repository ships.
std::vector<Subject> subjects()
{
    std::vector<Subject> all;
    for (const std::string& path : corpusGifs())
        all.push_back({path, 0, false});
    for (const FrameFixture& f : frameFixtures()) {
        std::string path = tempPath(f.name + ".gif");
        writeFile(path, f.bytes);
        all.push_back({path, f.textPages, f.textPages == 0 && f.giflibReads});
    }
    all.push_back({std::string(ZXGIF_SOURCE_DIR) + "/samples/sample.gif", 1, false});
    return all;
}

// Files on which decoders differ by policy: they are given one extension of
// a kind more than a page or a file needs, and the filter takes the last
// one; a test of their own below pins that down.
bool twoExtensionsOfAKind(const std::string& path)
{
    return path.find("/multiple-graphic-controls.gif") != std::string::npos ||
           path.find("/multiple-loop-counts.gif") != std::string::npos;
}

// "" when the two lists of frames are equal, else where they first differ.
std::string firstDifference(const std::vector<Bytes>& got, const std::vector<Bytes>& want)
{
    if (got.size() != want.size())
        return std::to_string(got.size()) + " frames, wanted " + std::to_string(want.size());
    for (size_t f = 0; f < got.size(); ++f) {
        if (got[f].size() != want[f].size())
            return "frame " + std::to_string(f + 1) + " has " + std::to_string(got[f].size()) + " bytes";
        for (size_t i = 0; i < got[f].size(); ++i)
            if (got[f][i] != want[f][i])
                return "frame " + std::to_string(f + 1) + ", pixel " + std::to_string(i / 4) + " byte " +
                       std::to_string(i % 4) + ": " + std::to_string(got[f][i]) + ", wanted " +
                       std::to_string(want[f][i]);
    }
    return "";
}

// The frames the tool writes with --all --composite --format raw, in page
// order, and its exit status.
std::vector<Bytes> toolFrames(const std::string& path, int& status)
{
    std::string folder = tempPath("frames");
    ToolRun run = runTool({"extract", path, "--all", "--composite", "--format", "raw", "-o", folder});
    status = run.status;
    std::vector<Bytes> frames;
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%03d.raw", n);
        fs::path frame = fs::path(folder) / name;
        if (!fs::exists(frame))
            break;
        frames.push_back(readFile(frame.string()));
    }
    return frames;
}

TEST(FramesOracles, EveryFrameMatchesTheToolGiflibAndMemory)
{
    for (const Subject& s : subjects()) {
        SCOPED_TRACE(s.path);
        FramesRead file = readFramesFromFile(s.path);
        EXPECT_EQ(readFramesFromMemory(readFile(s.path)), file) << "memory and file differ";

        bool complete = file.openResult == ZXGIF_OK && file.endResult == ZXGIF_END;
        int status = -1;
        std::vector<Bytes> tool = toolFrames(s.path, status);
        GiflibFile gif = giflibRead(s.path);
        if (gif.error == D_GIF_ERR_NO_IMAG_DSCR) {
            // No page, which the library refuses: the tool shows the empty
            // screen, as a browser does.
            EXPECT_EQ(file.openResult, ZXGIF_BAD_FORMAT);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(tool, std::vector<Bytes>{Bytes(size_t(gif.screenWidth) * size_t(gif.screenHeight) * 4, 0)});
            continue;
        }
        EXPECT_EQ(status, complete ? 0 : 1);
        EXPECT_EQ(firstDifference(tool, file.frames), "") << "against the tool";

        int textFrames = 0;
        for (const FrameFacts& f : file.facts)
            textFrames += f.isText;
        EXPECT_EQ(textFrames, s.textPages);

        EXPECT_TRUE(gif.ok || !s.fixture) << "giflib cannot read a fixture";
        if (!gif.ok || s.textPages > 0)
            continue;
        EXPECT_TRUE(complete) << "open " << file.openResult << ", end " << file.endResult;
        EXPECT_EQ(firstDifference(file.frames, giflibFrames(gif)), "") << "against giflib";
        for (size_t i = 0; i < file.facts.size() && i < gif.images.size() && !twoExtensionsOfAKind(s.path); ++i) {
            EXPECT_EQ(file.facts[i].page, int32_t(i + 1));
            EXPECT_EQ(file.facts[i].delayMs, gif.images[i].delayCs * 10) << "frame " << i + 1;
        }
    }
}

void expectPageMatches(const PageRead& read, const GiflibImage& image, int32_t number, bool compareDelay)
{
    SCOPED_TRACE("page " + std::to_string(number));
    ASSERT_EQ(read.result, ZXGIF_OK);
    const ZxgifPage& p = read.page;
    EXPECT_EQ(p.Page, number);
    EXPECT_EQ(std::vector<int32_t>({p.Left, p.Top, p.Width, p.Height, p.Disposal, p.TransparentIndex}),
              std::vector<int32_t>({image.left, image.top, image.width, image.height, image.disposal,
                                    image.transparent}));
    if (compareDelay) {
        EXPECT_EQ(p.DelayMs, image.delayCs * 10);
    }
    EXPECT_EQ(read.indices, image.indices);
    EXPECT_EQ(p.ColorCount, image.palette.empty() ? 256 : int32_t(image.palette.size() / 3));
    for (int i = 0; i < 256; ++i) {
        std::array<uint8_t, 3> rgb = giflibColour(image, i);
        std::array<uint8_t, 4> want{rgb[0], rgb[1], rgb[2], uint8_t(i == image.transparent ? 0 : 255)};
        std::array<uint8_t, 4> got{p.Palette[i][0], p.Palette[i][1], p.Palette[i][2], p.Palette[i][3]};
        EXPECT_EQ(got, want) << "entry " << i;
    }
}

TEST(FramesOracles, EveryPageAndTheFileFactsMatchGiflib)
{
    for (const Subject& s : subjects()) {
        GiflibFile gif = giflibRead(s.path);
        if (!gif.ok || s.textPages > 0)
            continue;
        SCOPED_TRACE(s.path);
        int32_t opened = 0;
        Decoder decoder = openFile(s.path, ZXGIF_RGBA, &opened);
        ASSERT_EQ(opened, ZXGIF_OK);
        // Backwards, so that every page is found by a walk of its own.
        for (size_t i = gif.images.size(); i-- > 0;)
            expectPageMatches(readPage(decoder.get(), int32_t(i + 1)), gif.images[i], int32_t(i + 1),
                              !twoExtensionsOfAKind(s.path));
        EXPECT_EQ(readPage(decoder.get(), int32_t(gif.images.size() + 1)).result, ZXGIF_NO_SUCH_PAGE);

        int32_t width = 0, height = 0, pages = 0, loops = 0;
        EXPECT_EQ(zxgifScreenSize(decoder.get(), &width, &height), ZXGIF_OK);
        EXPECT_EQ(zxgifPageCount(decoder.get(), &pages), ZXGIF_OK);
        EXPECT_EQ(zxgifLoopCount(decoder.get(), &loops), ZXGIF_OK);
        EXPECT_EQ(std::vector<int32_t>({width, height, pages}),
                  std::vector<int32_t>({gif.screenWidth, gif.screenHeight, int32_t(gif.images.size())}));
        if (!twoExtensionsOfAKind(s.path)) {
            EXPECT_EQ(loops, gif.loopCount);
        }
    }
}

// Of two graphic control extensions before a page the last one counts, and
// of several looping extensions the last one in the file, as the files' own
// notes say other decoders do too.
TEST(FramesOracles, OfTwoExtensionsOfAKindTheLastCounts)
{
    FramesRead controls = readFramesFromFile(corpusPath("artificial-gif/multiple-graphic-controls.gif"));
    ASSERT_EQ(controls.facts.size(), 1u);
    EXPECT_EQ(controls.facts[0].delayMs, 300);

    int32_t opened = 0, loops = 0;
    Decoder decoder = openFile(corpusPath("artificial-gif/multiple-loop-counts.gif"), ZXGIF_RGBA, &opened);
    ASSERT_EQ(opened, ZXGIF_OK);
    EXPECT_EQ(zxgifLoopCount(decoder.get(), &loops), ZXGIF_OK);
    EXPECT_EQ(loops, 40);
}

} // namespace
} // namespace zxtest
