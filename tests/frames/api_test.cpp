// The frames library's contract as its header gives it: arguments, open
// failures, the caller's buffers, pixel formats, rewinding, memory input
// and the texts of results.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <set>

#include "frame_fixtures.h"
#include "frames_reader.h"
#include "support/accounting.h"
#include "support/linux_accounting.h"
#include "support/files.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

// Nothing of the kernel's and no descriptor left when a test ends.
class FramesApi : public BalancedTest {
protected:
    void TearDown() override
    {
        // The test body has returned by now, so decoders held in its local variables are already
        // closed and their descriptors should be gone.
        EXPECT_EQ(openDescriptors(), descriptorsBefore) << "descriptors";
        BalancedTest::TearDown();
    }
    // Taken while the fixture object is built, before the test body opens anything.
    size_t descriptorsBefore = openDescriptors();
};

// Throws for an unknown name, so that a misspelt fixture ends the test instead of feeding it empty
// bytes.
Bytes fixture(const std::string& name)
{
    for (const FrameFixture& f : frameFixtures())
        if (f.name == name)
            return f.bytes;
    throw std::runtime_error("no fixture " + name);
}

std::string fixtureFile(const std::string& name)
{
    std::string path = tempPath(name + ".gif");
    writeFile(path, fixture(name));
    return path;
}

using Rgba = std::array<uint8_t, 4>;
// One pixel each as red, green, blue and alpha bytes. T has zero in all four, so a cleared pixel
// must lose its colour as well as its alpha.
constexpr Rgba R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255}, T{0, 0, 0, 0};

Bytes pixels(std::initializer_list<Rgba> list)
{
    Bytes out;
    for (const Rgba& p : list)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(FramesApi, DisposalsOffsetsAndTransparencyByHand)
{
    FramesRead read = readFramesFromFile(fixtureFile("disposals"));
    ASSERT_EQ(read.endResult, ZXGIF_END);
    // Each list is the whole canvas of 8 pixels, not just the rectangle of the page drawn. The
    // second frame therefore repeats the red of the first around its single green pixel.
    EXPECT_EQ(read.frames, (std::vector<Bytes>{
                               pixels({R, R, R, R, R, R, R, R}),
                               pixels({R, G, R, R, R, R, R, R}),
                               pixels({R, T, T, R, R, R, R, B}), // page 2's rectangle cleared, page 3 clipped
                               pixels({W, T, T, R, R, R, R, R}), // page 3 taken away again
                           }));
    read = readFramesFromFile(fixtureFile("empty-pages"));
    ASSERT_EQ(read.endResult, ZXGIF_END);
    // A frame that changes no pixel is still delivered: the first three pictures are equal, and
    // the fourth turns one pixel blue.
    EXPECT_EQ(read.frames, (std::vector<Bytes>{pixels({G, G, G, G}), pixels({G, G, G, G}), pixels({G, G, G, G}),
                                               pixels({G, B, G, G})}));
}

TEST_F(FramesApi, ATextPageIsDrawnInsideItsGridOnly)
{
    FramesRead read = readFramesFromFile(fixtureFile("text-over-image"));
    ASSERT_EQ(read.endResult, ZXGIF_END);
    // The facts are page number, delay in milliseconds and whether the page is text, so the middle
    // frame is a text page shown for 1200 ms.
    ASSERT_EQ(read.facts, (std::vector<FrameFacts>{{1, 500, 0}, {2, 1200, 1}, {3, 0, 0}}));
    // The grid is 32 x 8 at (4,4) on the 40 x 16 screen; its background
    // index is transparent, so only the glyphs' pixels change, to white.
    int changed = 0;
    for (size_t i = 0; i < read.frames[0].size(); i += 4) {
        // Four bytes make a pixel and 40 pixels a row: byte 656 is pixel 164, which is x 4, y 4,
        // the grid's first corner.
        int x = int(i / 4 % 40), y = int(i / 4 / 40);
        if (std::equal(read.frames[0].begin() + long(i), read.frames[0].begin() + long(i) + 4,
                       read.frames[1].begin() + long(i)))
            continue;
        ++changed;
        EXPECT_TRUE(x >= 4 && x < 36 && y >= 4 && y < 12) << x << "," << y;
        EXPECT_EQ(Rgba({read.frames[1][i], read.frames[1][i + 1], read.frames[1][i + 2], read.frames[1][i + 3]}), W);
    }
    // Without a lower bound a text page that drew nothing would pass, as the loop checks only
    // pixels that changed.
    EXPECT_GT(changed, 20) << "the glyphs were drawn";
}

TEST_F(FramesApi, NullArgumentsAndUnknownFormatsAreRefused)
{
    std::string path = fixtureFile("disposals");
    Bytes bytes = fixture("disposals");
    ZxgifDecoder* decoder = reinterpret_cast<ZxgifDecoder*>(&path); // must be overwritten
    EXPECT_EQ(zxgifOpenFile(nullptr, ZXGIF_RGBA, &decoder), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(decoder, nullptr);
    for (int32_t format : {-1, 2, 0x41424752}) {
        // A non-null value is put back for each format, because the null left by the previous
        // round would hide a call that does not write its output.
        decoder = reinterpret_cast<ZxgifDecoder*>(&path);
        EXPECT_EQ(zxgifOpenFile(path.c_str(), format, &decoder), ZXGIF_INVALID_ARGUMENT);
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(zxgifOpenMemory(bytes.data(), bytes.size(), format, &decoder), ZXGIF_INVALID_ARGUMENT);
        EXPECT_EQ(decoder, nullptr);
    }
    EXPECT_EQ(zxgifOpenFile(path.c_str(), ZXGIF_RGBA, nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifOpenMemory(bytes.data(), bytes.size(), ZXGIF_RGBA, nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifOpenMemory(nullptr, 10, ZXGIF_RGBA, &decoder), ZXGIF_INVALID_ARGUMENT);

    // With a working decoder at hand, each call below has a single wrong argument. The null buffer
    // of size 0 is not one of them: it is how a caller asks for pixels in the decoder's own
    // memory.
    Decoder open = openFile(path);
    ZxgifFrame frame{};
    ZxgifPage page{};
    int32_t number = 0;
    EXPECT_EQ(zxgifNextFrame(nullptr, nullptr, 0, &frame), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifNextFrame(open.get(), nullptr, 0, nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifLoadPage(nullptr, 1, nullptr, 0, &page), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifLoadPage(open.get(), 1, nullptr, 0, nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifScreenSize(nullptr, &number, &number), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifScreenSize(open.get(), nullptr, &number), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifScreenSize(open.get(), &number, nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifPageCount(nullptr, &number), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifPageCount(open.get(), nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifLoopCount(nullptr, &number), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifLoopCount(open.get(), nullptr), ZXGIF_INVALID_ARGUMENT);
    EXPECT_EQ(zxgifRewind(nullptr), ZXGIF_INVALID_ARGUMENT);
    // Closing null must simply return. openAsAnotherUser relies on this, since its decoder stays
    // null when the open is refused.
    zxgifClose(nullptr);
    // None of that moved the frames on.
    EXPECT_EQ(readFrames(open.get()), readFramesFromFile(path));
}

// The result of opening path in a child that runs as another user; 0 when
// the child could not become one.
int32_t openAsAnotherUser(const std::string& path)
{
    // The result travels through a pipe because an exit status carries only eight bits, too few
    // for an int32_t.
    int channel[2];
    if (pipe(channel) != 0)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        int32_t result = 0;
        // The change of user is made in the child since a root process that gives up its identity
        // this way cannot take it back, and the remaining tests still need it.
        if (setuid(65534) == 0) {
            ZxgifDecoder* decoder = nullptr;
            result = zxgifOpenFile(path.c_str(), ZXGIF_RGBA, &decoder);
            zxgifClose(decoder);
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent, which could
        // otherwise print the test output a second time.
        _exit(write(channel[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    // The parent's copy of the write end must go before the read. While it is open, a child that
    // dies without writing would leave the read waiting forever instead of seeing the end of the
    // pipe.
    close(channel[1]);
    int32_t result = 0;
    if (read(channel[0], &result, sizeof result) != sizeof result)
        result = 0;
    close(channel[0]);
    // Collects the child so that no zombie process stays behind. Its exit status is not needed, as
    // a short read has already set the result to 0.
    waitpid(child, nullptr, 0);
    return result;
}

TEST_F(FramesApi, OpenFailuresSayWhy)
{
    std::string missing = tempPath("missing.gif"), folder = tempPath("folder"), text = tempPath("notes.txt");
    std::string empty = tempPath("empty.gif"), noPage = tempPath("no-page.gif"), cut = tempPath("cut.gif");
    fs::create_directories(folder);
    writeFile(text, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    writeFile(empty, Bytes{});
    // A sound header and trailer with no page between them, so the signature passes and the format
    // is what fails.
    writeFile(noPage, GifBuilder().header(2, 2, 0).trailer().bytes);
    // A full signature and the screen width, then nothing: 8 of the 13 bytes that a GIF's header
    // and screen descriptor take. It is recognised as a GIF and fails as a read that comes up
    // short, unlike the text file and the empty one.
    writeFile(cut, Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0});
    struct Case {
        std::string path;
        int32_t file;   // the result for the named file
        // A 0 marks a path that has no bytes to read, a missing file or a folder, and skips the
        // memory half of the case.
        int32_t memory; // and for its bytes in memory
    } cases[] = {
        {missing, ZXGIF_NO_SUCH_FILE, 0},
        {missing + "/below", ZXGIF_NO_SUCH_FILE, 0},
        {folder, ZXGIF_IS_FOLDER, 0},
        {text, ZXGIF_NOT_GIF, ZXGIF_NOT_GIF},
        {empty, ZXGIF_NOT_GIF, ZXGIF_NOT_GIF},
        {noPage, ZXGIF_BAD_FORMAT, ZXGIF_BAD_FORMAT},
        {cut, ZXGIF_READ_FAILED, ZXGIF_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t result = 0;
        EXPECT_EQ(openFile(c.path, ZXGIF_RGBA, &result), nullptr);
        EXPECT_EQ(result, c.file);
        if (c.memory != 0) {
            EXPECT_EQ(openMemory(readFile(c.path), ZXGIF_BGRA, &result), nullptr);
            EXPECT_EQ(result, c.memory);
        }
    }
}

TEST_F(FramesApi, AFileTheCallerMayNotReadSaysSo)
{
    // Only root may switch to another user, and without the switch the helper would return 0,
    // which says nothing about permissions.
    if (getuid() != 0)
        GTEST_SKIP() << "opening as another user needs root: run make test as root to run it";
    std::string secret = fixtureFile("disposals");
    // Read and write for the owner, root here, and nothing for others, so the child's user is
    // turned away.
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    EXPECT_EQ(openAsAnotherUser(secret), ZXGIF_PERMISSION_DENIED);
}

TEST_F(FramesApi, TheCallersBuffersGetTheSamePicturesAndTooSmallOnesChangeNothing)
{
    std::string path = fixtureFile("restores-in-a-row");
    FramesRead kept = readFramesFromFile(path);
    ASSERT_EQ(kept.endResult, ZXGIF_END);

    Decoder decoder = openFile(path);
    ZxgifFrame frame{};
    // The canvas is 3 x 3 pixels of 4 bytes, 36 in all, and this is one byte short of it.
    Bytes small(3 * 3 * 4 - 1);
    EXPECT_EQ(zxgifNextFrame(decoder.get(), small.data(), small.size(), &frame), ZXGIF_BUFFER_TOO_SMALL);
    EXPECT_EQ(frame.Pixels, nullptr) << "the frame is only written on success";
    // A refused call must not use up a frame: the run read after it on the same decoder still
    // equals the one from a fresh decoder, first frame included.
    EXPECT_EQ(readFrames(decoder.get(), true), kept);

    ZxgifPage page{};
    // Page 3 has 2 x 2 pixels at one index byte each, so a size of 3 is one too few. Unlike the
    // frame above, the page's facts are filled in even on this refusal, which lets a caller learn
    // the size it needs.
    EXPECT_EQ(zxgifLoadPage(decoder.get(), 3, small.data(), 3, &page), ZXGIF_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::vector<int32_t>({page.Page, page.Width, page.Height, page.IsText}),
              std::vector<int32_t>({3, 2, 2, 0}));
    // 0xEE is none of the expected indices, so a byte the call leaves untouched is seen in the
    // comparison.
    Bytes indices(4, 0xEE);
    ASSERT_EQ(zxgifLoadPage(decoder.get(), 3, indices.data(), indices.size(), &page), ZXGIF_OK);
    // The page points into the caller's buffer itself, not at a second copy.
    EXPECT_EQ(page.Indices, indices.data());
    EXPECT_EQ(indices, (Bytes{2, 1, 1, 2}));
    EXPECT_EQ(readPage(decoder.get(), 3).indices, indices);
}

TEST_F(FramesApi, BgraIsRgbaWithRedAndBlueSwapped)
{
    std::string path = corpusPath("gifplayer-muybridge.gif");
    FramesRead rgba = readFramesFromFile(path, ZXGIF_RGBA), bgra = readFramesFromFile(path, ZXGIF_BGRA);
    ASSERT_EQ(rgba.endResult, ZXGIF_END);
    ASSERT_EQ(bgra.endResult, ZXGIF_END);
    // Swapping the first and third byte of each pixel turns the BGRA frames into RGBA in place.
    // The comparison after it then covers sizes, facts and results along with the pixels.
    for (Bytes& frame : bgra.frames)
        for (size_t i = 0; i < frame.size(); i += 4)
            std::swap(frame[i], frame[i + 2]);
    EXPECT_EQ(bgra, rgba);

    Decoder r = openFile(path, ZXGIF_RGBA), b = openFile(path, ZXGIF_BGRA);
    PageRead fromR = readPage(r.get(), 2), fromB = readPage(b.get(), 2);
    // Page palettes follow the decoder's format too: bytes 0 and 2 change places, while green and
    // alpha stay where they are.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Rgba({fromR.page.Palette[i][0], fromR.page.Palette[i][1], fromR.page.Palette[i][2], fromR.page.Palette[i][3]}),
                  Rgba({fromB.page.Palette[i][2], fromB.page.Palette[i][1], fromB.page.Palette[i][0], fromB.page.Palette[i][3]}))
            << "entry " << i;
}

TEST_F(FramesApi, TheEndStaysUntilARewindStartsTheSameFramesAgain)
{
    std::string path = fixtureFile("restores-in-a-row");
    Decoder decoder = openFile(path);
    FramesRead first = readFrames(decoder.get());
    ASSERT_EQ(first.endResult, ZXGIF_END);
    ZxgifFrame frame{};
    // Asking again after the last frame gives the same answer and does not start over by itself.
    EXPECT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), ZXGIF_END);
    EXPECT_EQ(zxgifRewind(decoder.get()), ZXGIF_OK);
    EXPECT_EQ(readFrames(decoder.get()), first);
    // A rewind half-way starts from a transparent canvas too.
    EXPECT_EQ(zxgifRewind(decoder.get()), ZXGIF_OK);
    // Two frames are drawn first, so the canvas and the position both hold something that the
    // rewind has to undo.
    ASSERT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), ZXGIF_OK);
    ASSERT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), ZXGIF_OK);
    EXPECT_EQ(zxgifRewind(decoder.get()), ZXGIF_OK);
    EXPECT_EQ(readFrames(decoder.get()), first);
}

TEST_F(FramesApi, PagesNeitherNeedNorMoveTheFrames)
{
    std::string path = fixtureFile("local-table");
    FramesRead alone = readFramesFromFile(path);
    Decoder decoder = openFile(path);
    PageRead third = readPage(decoder.get(), 3);
    ASSERT_EQ(third.result, ZXGIF_OK);
    // A page read before each frame, the last page first.
    FramesRead mixed;
    // The record is filled by hand in the same way as a plain run's, since the comparison with
    // alone takes in every part of it: open result, screen size, frames, facts and end result.
    mixed.openResult = ZXGIF_OK;
    zxgifScreenSize(decoder.get(), &mixed.width, &mixed.height);
    for (int32_t n = 0;; ++n) {
        // The page runs 3, 2, 1, 3 and so on as n grows. Reading a page other than the next
        // frame's would disturb the canvas or the position if the two shared any state.
        EXPECT_EQ(readPage(decoder.get(), 3 - n % 3).result, ZXGIF_OK);
        ZxgifFrame frame{};
        mixed.endResult = zxgifNextFrame(decoder.get(), nullptr, 0, &frame);
        if (mixed.endResult != ZXGIF_OK)
            break;
        // Copied at once, because with no buffer passed the pixels lie in the decoder's memory and
        // the next call may overwrite them.
        mixed.frames.emplace_back(frame.Pixels, frame.Pixels + size_t(frame.Width) * size_t(frame.Height) * 4);
        mixed.facts.push_back({frame.Page, frame.DelayMs, frame.IsText});
    }
    EXPECT_EQ(mixed, alone);
    EXPECT_EQ(readPage(decoder.get(), 3).indices, third.indices);
    EXPECT_EQ(readPage(decoder.get(), 2).indices, (Bytes{0, 1, 2, 3}));
    // Pages count from 1 and this file has three, so 0 and 4 are the nearest numbers outside the
    // range.
    EXPECT_EQ(readPage(decoder.get(), 0).result, ZXGIF_NO_SUCH_PAGE);
    EXPECT_EQ(readPage(decoder.get(), 4).result, ZXGIF_NO_SUCH_PAGE);
}

TEST_F(FramesApi, MemoryInputIsACopyAndGoesWithTheDecoder)
{
    Bytes bytes = fixture("interlaced");
    FramesRead fromFile = readFramesFromFile(fixtureFile("interlaced"));
    int32_t result = 0;
    Decoder decoder = openMemory(bytes, ZXGIF_RGBA, &result);
    ASSERT_EQ(result, ZXGIF_OK);
    EXPECT_EQ(openDescriptors(), descriptorsBefore + 2) << "the memory file and the kernel's handle on it";
    // The bytes are wiped before the first frame is decoded. A decoder that still read from them
    // would find zeros and differ from the one opened on the file.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0)); // the caller's bytes are its own again
    EXPECT_EQ(readFrames(decoder.get()), fromFile);
    Decoder fileDecoder = openFile(fixtureFile("interlaced"));
    for (int32_t page = 1; page <= 2; ++page) {
        PageRead m = readPage(decoder.get(), page), f = readPage(fileDecoder.get(), page);
        EXPECT_EQ(m.indices, f.indices);
        EXPECT_EQ(std::memcmp(m.page.Palette, f.page.Palette, sizeof m.page.Palette), 0);
    }
    // Both decoders are released by hand here, since they would otherwise hold their descriptors
    // until the end of the test, after the count below.
    decoder.reset();
    fileDecoder.reset();
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// Needs no fixture, as it opens no decoder and leaves nothing to balance.
TEST(FramesErrorText, EveryResultHasATextOfItsOwn)
{
    const int32_t codes[] = {ZXGIF_OK, ZXGIF_END, FLT_NO_MEMORY, FLT_WRITE_FAILED, FLT_READ_FAILED,
                             FLT_BAD_FORMAT, FLT_OPEN_FAILED, FLT_FILE_OPEN_FAILED, FLT_BAD_BITS_PER_PIXEL,
                             FLT_LZW_OVERFLOW, FLT_PAGE_NOT_FOUND, ZXGIF_INVALID_ARGUMENT, ZXGIF_NOT_GIF,
                             ZXGIF_NO_SUCH_FILE, ZXGIF_IS_FOLDER, ZXGIF_PERMISSION_DENIED, ZXGIF_TOO_LARGE,
                             ZXGIF_BUFFER_TOO_SMALL, ZXGIF_MEMORY_FILE_FAILED};
    std::set<std::string> texts;
    for (int32_t code : codes) {
        std::string text = zxgifErrorText(code);
        EXPECT_NE(text, "unknown result code") << code;
        // insert reports false when the text is already in the set, so two codes that share a text
        // fail here, at the second of them.
        EXPECT_TRUE(texts.insert(text).second) << code << ": " << text;
    }
    // Gaps between the known codes and both ends of the int32_t range must fall back to the shared
    // text, so a caller can print the text of any value it is given.
    for (int32_t unknown : {2, -2, -1008, INT32_MIN, INT32_MAX})
        EXPECT_STREQ(zxgifErrorText(unknown), "unknown result code");
}

} // namespace
} // namespace zxtest
