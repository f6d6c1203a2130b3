// Plain-text pages on every failure path: each graphics creation, the
// read-back, each allocation and each read of the text fails in turn, and
// nothing is left behind.
#include <gtest/gtest.h>

#include "support/accounting.h"
#include "support/files.h"
#include "text_page_fixture.h"

namespace {

using namespace texttest;

// Copies the live count of every kind, so two snapshots compare with == and a difference in either
// direction shows.
std::vector<int64_t> liveGraphics()
{
    GdiTestCounters c{};
    gdiTestCounters(&c);
    return {c.live, c.live + GDI_TEST_KINDS};
}

// Sixty bytes in sub-blocks of ten: thirteen reads.
std::string sampleFile()
{
    TextPageRecipe recipe;
    recipe.width = 96;
    recipe.height = 40;
    recipe.text = "Sixty bytes of text, in sub-blocks of ten bytes each: ABCDEF";
    // Six sub-blocks take a length read and a data read each, 12 in all, and the empty block that
    // ends the text is the thirteenth.
    recipe.chunk = 10;
    return writeTextGif(recipe);
}

// Both arguments are snapshots taken before the load; the current counts are compared with them
// here, so call it once the load has returned.
void expectNothingLeft(const zxtest::Accounting& kernel, const std::vector<int64_t>& graphics)
{
    kernel.expectBalanced();
    EXPECT_EQ(liveGraphics(), graphics) << "graphics objects";
}

Delivery loadArmed(const std::string& path, std::function<void()> arm)
{
    LoadSetup setup;
    setup.arm = std::move(arm);
    return loadTextPage(path, setup);
}

TEST(TextPageFaults, EachGraphicsCreationFailing)
{
    std::string path = sampleFile();
    // The undisturbed load tells how many objects of each kind are created, and so how many
    // creations there are to fail.
    Delivery normal = loadTextPage(path);
    ASSERT_EQ(normal.result, FLT_OK);
    for (int32_t kind : {GDI_TEST_BITMAP, GDI_TEST_FONT, GDI_TEST_DC}) {
        // Without this, a kind that is not created at all would pass with no case run.
        ASSERT_GT(normal.gdi.created[kind], 0);
        for (int64_t n = 1; n <= normal.gdi.created[kind]; ++n) {
            zxtest::Accounting kernel;
            std::vector<int64_t> graphics = liveGraphics();
            Delivery d = loadArmed(path, [=] { gdiTestFailCreation(kind, n); });
            // A graphics object that cannot be made is reported as lack of memory, and before any
            // row is delivered.
            EXPECT_EQ(d.result, FLT_NO_MEMORY) << "kind " << kind << " creation " << n;
            EXPECT_TRUE(d.rows.empty());
            expectNothingLeft(kernel, graphics);
        }
    }
}

TEST(TextPageFaults, ReadBackFailingOrShort)
{
    std::string path = sampleFile();
    // 0 makes the read-back fail and 1 makes it come up short; the load has to answer both in the
    // same way.
    for (int32_t shortRead : {0, 1}) {
        zxtest::Accounting kernel;
        std::vector<int64_t> graphics = liveGraphics();
        Delivery d = loadArmed(path, [=] { gdiTestFailBitmapBits(1, shortRead); });
        EXPECT_EQ(d.result, FLT_NO_MEMORY) << (shortRead ? "short" : "failed");
        EXPECT_TRUE(d.rows.empty());
        expectNothingLeft(kernel, graphics);
    }
}

TEST(TextPageFaults, EachAllocationFailing)
{
    std::string path = sampleFile();
    // The loop has no bound of its own: it ends at the first n that the load does not reach. With
    // 4 allocations, n = 5 finds 4 < 5 and expects success. This needs the counter to include the
    // failed allocation, or n = 1 would already look like the end.
    for (int64_t n = 1;; ++n) {
        zxtest::Accounting kernel;
        std::vector<int64_t> graphics = liveGraphics();
        Delivery d = loadArmed(path, [=] { krnTestFailAllocation(n); });
        expectNothingLeft(kernel, graphics);
        if (d.kernel.allocations < n) {
            EXPECT_EQ(d.result, FLT_OK) << "past the last allocation";
            // Ending at n = 4 or later means that at least three allocations were made to fail
            // first.
            EXPECT_GT(n, 3) << "row, monochrome and text buffers";
            break;
        }
        EXPECT_EQ(d.result, FLT_NO_MEMORY) << "allocation " << n;
        EXPECT_TRUE(d.rows.empty());
    }
}

TEST(TextPageFaults, EachReadOfTheTextShortOrFailing)
{
    std::string path = sampleFile();
    Delivery normal = loadTextPage(path);
    // Fixes the count that sampleFile is built for, so a change in how the text is read shows up
    // here and not as a sweep of another length.
    ASSERT_EQ(normal.kernel.reads, 13);
    // 0 makes the chosen read come up short, 1 makes it fail outright.
    for (int32_t fail : {0, 1}) {
        for (int64_t n = 1; n <= normal.kernel.reads; ++n) {
            zxtest::Accounting kernel;
            std::vector<int64_t> graphics = liveGraphics();
            Delivery d = loadArmed(path, [=] { krnTestShortRead(n, fail); });
            EXPECT_EQ(d.result, FLT_READ_FAILED) << "read " << n << (fail ? " failing" : " short");
            EXPECT_TRUE(d.rows.empty());
            // The whole text has to be read before the first bitmap is created, so even a fault in
            // the last read leaves this count at 0.
            EXPECT_EQ(d.gdi.created[GDI_TEST_BITMAP], 0) << "nothing drawn without the text";
            expectNothingLeft(kernel, graphics);
        }
    }
}

TEST(TextPageFaults, TextCutShortByTheEndOfTheFile)
{
    TextPageRecipe recipe;
    recipe.text = "Hello";
    zxtest::Bytes bytes = zxtest::readFile(writeTextGif(recipe));
    // The four bytes are the trailer, the empty block that ends the text, and "lo", so "Hel" is
    // left where the length promises five.
    bytes.resize(bytes.size() - 4); // inside the sub-block
    std::string path = zxtest::tempPath("cut.gif");
    zxtest::writeFile(path, bytes);
    zxtest::Accounting kernel;
    Delivery d = loadTextPage(path);
    EXPECT_EQ(d.result, FLT_READ_FAILED);
    kernel.expectBalanced();
}

} // namespace
