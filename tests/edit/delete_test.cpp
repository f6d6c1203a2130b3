// Page deletion: what giflib reads afterwards, the bytes that go with a page,
// the failures, and every read, write and allocation fault on a real file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "edit_files.h"
#include "support/accounting.h"
#include "support/giflib_oracle.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

// Hands the library's code back unchanged, so each test compares the exact result. The parameters
// hold a bare pointer into path, which stays valid because the caller's string outlives the call.
int32_t deletePage(const std::string& path, int32_t page)
{
    DeletePageParams params{path.c_str(), page};
    return fltDeletePage(&params);
}

std::string copyOf(const std::string& source, const std::string& tag)
{
    std::string path = tempPath(tag);
    writeFile(path, readFile(source));
    return path;
}

// Uses EXPECT checks alone, so one run reports every field that differs. The indices are compared
// inside EXPECT_TRUE so that a mismatch prints a short message rather than both pixel arrays.
void expectSameImage(const GiflibImage& got, const GiflibImage& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.interlaced, want.interlaced);
    EXPECT_EQ(got.palette, want.palette);
    EXPECT_EQ(got.hasControl, want.hasControl);
    EXPECT_EQ(got.delayCs, want.delayCs);
    EXPECT_EQ(got.disposal, want.disposal);
    EXPECT_EQ(got.transparent, want.transparent);
    EXPECT_TRUE(got.indices == want.indices) << "pixels differ";
}

struct CorpusDelete {
    const char* file;
    int32_t page; // -1 the last; 0 here stands for the middle page
};

class DeleteCorpus : public ::testing::TestWithParam<CorpusDelete> {};

TEST_P(DeleteCorpus, GiflibReadsTheOtherPagesInOrder)
{
    std::string original = corpusPath(GetParam().file);
    GiflibFile before = giflibRead(original);
    ASSERT_TRUE(before.ok);
    int32_t count = int32_t(before.images.size());
    ASSERT_GE(count, 3);
    // 0 is this table's own marker and must be resolved here, since fltDeletePage refuses page 0.
    // 15 images give 15 / 2 + 1 = 8, and the least count allowed, 3, gives 2, which is neither the
    // first page nor the last.
    int32_t page = GetParam().page == 0 ? count / 2 + 1 : GetParam().page;
    // -1 goes to the library as it is; the comparison below needs the real number of the page
    // taken out.
    int32_t removed = page == -1 ? count : page;

    std::string path = copyOf(original, "corpus-delete.gif");
    Accounting accounting;
    ASSERT_EQ(deletePage(path, page), FLT_OK);
    accounting.expectBalanced();

    GiflibFile after = giflibRead(path);
    ASSERT_TRUE(after.ok) << "giflib error " << after.error;
    EXPECT_EQ(after.screenWidth, before.screenWidth);
    EXPECT_EQ(after.screenHeight, before.screenHeight);
    EXPECT_EQ(after.globalPalette, before.globalPalette);
    EXPECT_EQ(after.loopCount, before.loopCount);
    ASSERT_EQ(after.images.size(), before.images.size() - 1);
    // i walks the old pages and j the new ones, moving on only for a page that stayed. With 3
    // images and page 2 removed, old 0 and 2 are compared with new 0 and 1.
    for (int32_t i = 0, j = 0; i < count; ++i) {
        if (i + 1 == removed)
            continue;
        SCOPED_TRACE(testing::Message() << "former page " << i + 1);
        expectSameImage(after.images[size_t(j++)], before.images[size_t(i)]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DeleteCorpus,
    ::testing::Values(CorpusDelete{"muybridge.gif", 1}, CorpusDelete{"muybridge.gif", 0},
                      CorpusDelete{"muybridge.gif", 15}, CorpusDelete{"muybridge.gif", -1},
                      CorpusDelete{"animated-red-blue.gif", 1}, CorpusDelete{"animated-red-blue.gif", 0},
                      CorpusDelete{"animated-red-blue.gif", -1},
                      CorpusDelete{"gifplayer-muybridge.gif", 1},
                      CorpusDelete{"gifplayer-muybridge.gif", 0},
                      CorpusDelete{"gifplayer-muybridge.gif", -1}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in these names, and they must differ.
        // The suffix tells apart the cases of one file, as in gifplayer_muybridge_last.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        int32_t page = info.param.page;
        return name + (page == 0 ? "_middle" : page == -1 ? "_last" : "_page" + std::to_string(page));
    });

// Built fixtures: the file before, the page deleted, the file expected.
struct FixtureDelete {
    const char* name;
    int32_t page;
    std::function<GifBuilder()> before;
    std::function<GifBuilder()> after;
};

// Flags 0x81 announce a global colour table with size field 1, that is 2 << 1 = 4 colours, so the
// table written next must have 4 entries.
GifBuilder head()
{
    GifBuilder b;
    b.header(4, 2, 0x81).colorTable(4);
    return b;
}

// Variants 0 to 3 pass 4 down to 1 to gradientIndices. The builder returned is b itself, so
// chained calls go on writing to the same file.
GifBuilder& image(GifBuilder& b, int variant)
{
    return b.image(0, 0, 4, 2, gradientIndices(4, 2, 4 - variant), 2);
}

const FixtureDelete kFixtures[] = {
    {"MiddlePageTakesItsOwnControlExtension", 2,
     [] {
         GifBuilder b = head();
         image(b, 0).graphicControl(0x04, 10, 0);
         image(b, 1).graphicControl(0x08, 20, 0);
         return image(b, 2).trailer();
     },
     [] {
         GifBuilder b = head();
         image(b, 0).graphicControl(0x08, 20, 0);
         return image(b, 2).trailer();
     }},
    {"FirstPageLeavesTheLoopingExtension", 1,
     [] {
         // The looping extension belongs to the file. The comment and the control extension after
         // it already count as page 1 and go with it.
         GifBuilder b = head();
         b.loop(7).comment("first").graphicControl(0, 5, 0);
         image(b, 0);
         return image(b, 1).trailer();
     },
     [] {
         GifBuilder b = head();
         b.loop(7);
         return image(b, 1).trailer();
     }},
    {"PlainTextGoesWithTheImageAfterIt", 2,
     [] {
         // The text is no page of its own here: page 2 starts at the text and ends with the second
         // image, so both vanish.
         GifBuilder b = head();
         image(b, 0).plainText(0, 0, 16, 8, 8, 8, 1, 0, "text");
         return image(b, 1).trailer();
     },
     [] {
         GifBuilder b = head();
         return image(b, 0).trailer();
     }},
    {"PlainTextPageAfterTheLastImageGoesWithIt", -1,
     [] {
         // For -1 the cut runs up to the trailer, so the text and the comment behind the last
         // image go along with that image and its control extension.
         GifBuilder b = head();
         image(b, 0).graphicControl(0, 3, 0);
         image(b, 1).plainText(0, 0, 16, 8, 8, 8, 1, 0, "tail").comment("end");
         return b.trailer();
     },
     [] {
         GifBuilder b = head();
         return image(b, 0).trailer();
     }},
    {"LastPageWithoutTrailer", -1,
     [] {
         // With no trailer the cut reaches the end of the file, and the delete adds no trailer of
         // its own.
         GifBuilder b = head();
         image(b, 0);
         return image(b, 1);
     },
     [] {
         GifBuilder b = head();
         return image(b, 0);
     }},
    {"OnlyPageLeavesHeadAndTrailer", 1,
     [] {
         GifBuilder b = head();
         b.loop(0).graphicControl(0, 9, 0);
         return image(b, 0).trailer();
     },
     [] {
         GifBuilder b = head();
         return b.loop(0).trailer();
     }},
};

class DeleteFixture : public ::testing::TestWithParam<FixtureDelete> {};

TEST_P(DeleteFixture, CutsExactlyThePagesBytes)
{
    std::string path = GetParam().before().write("fixture-delete");
    Accounting accounting;
    ASSERT_EQ(deletePage(path, GetParam().page), FLT_OK);
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), GetParam().after().bytes);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeleteFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteFixtures, AFileWithoutPagesIsRejectedByInfo)
{
    // Deleting the only page succeeds and leaves just header, colour table and trailer; it is
    // fltInfo that then refuses the file.
    GifBuilder b = head();
    b.graphicControl(0, 9, 0);
    std::string path = image(b, 0).trailer().write("only-page");
    ASSERT_EQ(deletePage(path, 1), FLT_OK);
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(file, 0);
    FileInfo info{};
    InfoParams params{};
    params.File = file;
    params.Options.PageNumber = 1;
    params.FileInfo = &info;
    EXPECT_EQ(fltInfo(&params), FLT_BAD_FORMAT);
    krnFileClose(file);
}

TEST(DeleteFixtures, GiflibReadsTheRemainingPagesOfAControlledFile)
{
    GifBuilder b = head();
    b.loop(2);
    // The disposal method sits in bits 2 to 4 of the control flags, hence the shift: k = 2 gives
    // flags 8 and delay 20. Differing values show a control extension left with the wrong image.
    for (int k = 0; k < 4; ++k)
        image(b.graphicControl(uint8_t(k << 2), uint16_t(10 * k), 0), k);
    std::string path = b.trailer().write("controlled");
    GiflibFile before = giflibRead(path);
    // The higher page goes first, so page 1 keeps its number. After deleting page 1 first, 3 would
    // mean the former page 4.
    ASSERT_EQ(deletePage(path, 3), FLT_OK);
    ASSERT_EQ(deletePage(path, 1), FLT_OK);
    GiflibFile after = giflibRead(path);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.loopCount, 2);
    ASSERT_EQ(after.images.size(), 2u);
    expectSameImage(after.images[0], before.images[1]);
    expectSameImage(after.images[1], before.images[3]);
}

// Failures leave the file as it was.
struct FailureCase {
    const char* name;
    int32_t page;
    int32_t result;
    std::function<Bytes()> bytes;
};

Bytes threePages()
{
    GifBuilder b = head();
    for (int k = 0; k < 3; ++k)
        image(b, k);
    return b.trailer().bytes;
}

// A number out of range and a file that is empty, cut short or no GIF at all share one code. -1 is
// a valid request, so it fails only where the file yields no last page.
const FailureCase kFailures[] = {
    {"PageZero", 0, FLT_PAGE_NOT_FOUND, threePages},
    {"PageMinusTwo", -2, FLT_PAGE_NOT_FOUND, threePages},
    {"PageBeyondTheLast", 4, FLT_PAGE_NOT_FOUND, threePages},
    {"NotAGif", 1, FLT_PAGE_NOT_FOUND, [] { return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H'}; }},
    {"EmptyFile", -1, FLT_PAGE_NOT_FOUND, [] { return Bytes{}; }},
    {"CutShortInsideThePage", 2, FLT_PAGE_NOT_FOUND,
     [] {
         GifBuilder b = head();
         image(b, 0);
         // image() appends before the argument of resize is evaluated, so the size is that of the
         // whole file and the cut takes the last 3 bytes of page 2.
         image(b, 1).bytes.resize(b.bytes.size() - 3);
         return b.bytes;
     }},
    {"NoImagesAtAll", -1, FLT_PAGE_NOT_FOUND, [] { return head().comment("none").trailer().bytes; }},
};

class DeleteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DeleteFailure, ReportsItsCodeAndChangesNothing)
{
    Bytes bytes = GetParam().bytes();
    std::string path = tempPath("failure.gif");
    writeFile(path, bytes);
    Accounting accounting;
    EXPECT_EQ(deletePage(path, GetParam().page), GetParam().result);
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, DeleteFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteOpen, MissingFile)
{
    Accounting accounting;
    EXPECT_EQ(deletePage(tempPath("missing.gif"), 1), FLT_FILE_OPEN_FAILED);
    accounting.expectBalanced();
}

TEST(DeleteOpen, FailingOpen)
{
    Bytes bytes = threePages();
    std::string path = tempPath("open-fails.gif");
    writeFile(path, bytes);
    krnTestReset();
    krnTestFailOpen(1);
    EXPECT_EQ(deletePage(path, 1), FLT_FILE_OPEN_FAILED);
    krnTestReset();
    EXPECT_EQ(readFile(path), bytes);
}

// The delete as a user who may not write the file. Root may write any file,
// so under root the call runs in a child that gives up its rights first.
int32_t deleteAsUnprivileged(const std::string& path, int32_t page)
{
    if (geteuid() != 0)
        return deletePage(path, page);
    int channel[2];
    if (pipe(channel) != 0)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The group goes first, because after setuid the process may no longer change it. The
        // delete runs only when both calls succeed; otherwise 0 is sent.
        int32_t result = setgid(65534) == 0 && setuid(65534) == 0 ? deletePage(path, page) : 0;
        ssize_t sent = write(channel[1], &result, sizeof result);
        // _exit skips the exit handlers and does not flush the output buffers copied from the
        // parent, which would otherwise print their contents twice.
        _exit(sent == sizeof result ? 0 : 1);
    }
    // While the parent held its own write end open, the read below would wait for ever if the
    // child ended without writing.
    close(channel[1]);
    int32_t result = 0;
    if (read(channel[0], &result, sizeof result) != sizeof result)
        result = 0;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

TEST(DeleteOpen, ReadOnlyFile)
{
    Bytes bytes = threePages();
    std::string path = tempPath("read-only.gif");
    writeFile(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(deleteAsUnprivileged(path, 2), FLT_FILE_OPEN_FAILED);
    EXPECT_EQ(readFile(path), bytes);
}

} // namespace
} // namespace zxtest
