// Plain-text pages through the exports, as a host loads them: fltInfo for
// the page's facts, then fltLoad with a bitmap sized from them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "stream/cursor.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/page_loader.h"
#include "text_page_fixture.h"
#include "zxgif/kernel.h"

namespace {

using namespace texttest;

// What one load gave the host, with each row cut to the page's width. When infoResult is not
// FLT_OK no load was made, and loadResult, rows and the counters keep their defaults.
struct HostLoad {
    int32_t infoResult = 0;
    int32_t loadResult = 0;
    FileInfo info{};
    BitmapDescriptor bitmap{};
    std::vector<Bytes> rows;
    uint32_t nextOffset = 0;
    KrnTestCounters kernel{}; // what fltLoad did
};

// The host's steps at 8 bits per pixel; the cursor and palette handle
// freed afterwards as a host frees them.
HostLoad hostLoad(const std::string& path, int32_t page, const std::function<void()>& arm = {})
{
    HostLoad load;
    StreamState state{};
    load.infoResult = zxtest::pageInfo(path, page, &state, load.info);
    if (load.infoResult != FLT_OK) return load;

    load.bitmap = zxtest::pageBitmap(load.info, 8);
    // Replaces the padded row length of pageBitmap with the exact width, one byte per pixel: 41
    // rather than 44 for the page of width 41.
    load.bitmap.BytesPerLine = load.info.Width;
    const zxtest::RowHandler keepRow = [&](const zxtest::RowCall& r) {
        load.rows.emplace_back(r.row, r.row + r.bitmap->Width);
        return r.number == 2 && load.info.Width == 41 ? 2 : FLT_OK; // the page of width 41 ends on row 2
    };
    // Reset after the information call, so that a fault armed for the nth allocation or read
    // counts from the start of fltLoad.
    krnTestReset();
    gdiTestReset();
    if (arm) arm();
    load.loadResult = zxtest::loadRows(path, page, load.bitmap, &state, load.info, false, keepRow);
    // Copied before the second reset and the frees below, which leaves the counts of fltLoad
    // alone.
    krnTestCounters(&load.kernel);
    krnTestReset();
    gdiTestReset();
    // Has to be read before the cursor is freed; 0 stands for no cursor.
    load.nextOffset = state.Cursor ? state.Cursor->NextOffset : 0;
    // Both frees also run after a failed load, which the balance checks of the fault sweep depend
    // on.
    krnFreeBlock(state.Cursor);
    krnFreePaletteHandle(load.bitmap.Palette);
    return load;
}

// A file of an image page, a graphic control extension and a text page.
std::string imageThenText(uint16_t width, const std::string& text, size_t* textEnd)
{
    zxtest::GifBuilder gif;
    // In GIF's packed byte, 0x80 announces a global colour table and 3 gives it 2^(3+1) = 16
    // entries, the number colorTable writes.
    gif.header(64, 16, 0x80 | 0x03).colorTable(16);
    gif.image(0, 0, 4, 2, zxtest::gradientIndices(4, 2, 16), 4);
    // The packed byte holds the transparency flag and disposal method 2; 7 is the delay in
    // hundredths of a second and 9 the transparent index.
    gif.graphicControl(0x01 | (2 << 2), 7, 9);
    // Cells of 8 by 8 on a page 40 wide give five columns, just enough for "Hello"; 12 is the
    // text's colour and 4 its background.
    gif.plainText(3, 5, width, 8, 8, 8, 12, 4, text);
    *textEnd = gif.bytes.size();
    // textEnd was taken before the trailer is added, so it is the trailer's offset, where the
    // cursor should stand after the text page.
    return gif.trailer().write("image-then-text");
}

TEST(TextLoad, HelloThroughTheExports)
{
    zxtest::Accounting accounting;
    TextPageRecipe recipe;
    recipe.text = "Hello";
    std::string path = writeTextGif(recipe);
    HostLoad load = hostLoad(path, 1);
    ASSERT_EQ(load.infoResult, FLT_OK);
    EXPECT_STREQ(load.info.Compression, "None");
    EXPECT_EQ(load.info.Width, 40);
    EXPECT_EQ(load.info.Height, 8);
    ASSERT_EQ(load.loadResult, FLT_OK);
    Ink ink;
    for (const Bytes& row : load.rows) ink.emplace_back(row.begin(), row.end());
    EXPECT_EQ(ink, inkOf(recipe)) << "the same page as the renderer draws it alone";
    // The trailer is the file's last byte, hence the size less one.
    EXPECT_EQ(load.nextOffset, zxtest::readFile(path).size() - 1) << "the trailer comes next";
    accounting.expectBalanced();
}

TEST(TextLoad, TextPageAfterAnImageTakesItsControlExtensionAndPalette)
{
    zxtest::Accounting accounting;
    size_t textEnd = 0;
    std::string path = imageThenText(40, "Hello", &textEnd);
    // The image is page 1, so the text is page 2.
    HostLoad load = hostLoad(path, 2);
    ASSERT_EQ(load.infoResult, FLT_OK);
    ASSERT_EQ(load.loadResult, FLT_OK);
    EXPECT_EQ(load.bitmap.PageLeft, 3);
    EXPECT_EQ(load.bitmap.PageTop, 5);
    // The file's 7 hundredths of a second, given in milliseconds.
    EXPECT_EQ(load.bitmap.Delay, 70);
    EXPECT_EQ(load.bitmap.DisposalMethod, 2);
    EXPECT_EQ(load.bitmap.TransparentColor, 0x1000000u + 9);
    EXPECT_EQ(load.bitmap.ColorsUsed, 16);
    ASSERT_EQ(load.rows.size(), 8u);
    bool glyphs = false;
    for (const Bytes& row : load.rows)
        for (uint8_t v : row) {
            // A text page holds just its two colours. glyphs also asks for at least one pixel of
            // the text's colour, so a page of bare background does not pass.
            ASSERT_TRUE(v == 12 || v == 4) << int(v);
            glyphs |= v == 12;
        }
    EXPECT_TRUE(glyphs);
    EXPECT_EQ(load.nextOffset, textEnd);
    accounting.expectBalanced();
}

TEST(TextLoad, CallbackResultTwoEndsTheTextPage)
{
    zxtest::Accounting accounting;
    size_t textEnd = 0;
    // Width 41 is what makes hostLoad's row function answer 2 on row 2.
    HostLoad load = hostLoad(imageThenText(41, "Hello", &textEnd), 2);
    EXPECT_EQ(load.loadResult, 2);
    // Rows 0, 1 and 2: the row function stores a row before it answers, so the last one counts
    // too.
    EXPECT_EQ(load.rows.size(), 3u);
    EXPECT_EQ(load.nextOffset, textEnd) << "the text was read before the rows went out";
    accounting.expectBalanced();
}

TEST(TextLoad, OversizedGridIsRefused)
{
    zxtest::Accounting accounting;
    TextPageRecipe recipe;
    recipe.width = 40000;
    recipe.text = "Hello";
    HostLoad load = hostLoad(writeTextGif(recipe), 1);
    // The information call still succeeds for this width; the refusal comes from fltLoad, before
    // any row goes out.
    ASSERT_EQ(load.infoResult, FLT_OK);
    EXPECT_EQ(load.loadResult, FLT_BAD_FORMAT);
    EXPECT_TRUE(load.rows.empty());
    accounting.expectBalanced();
}

// Every allocation and every read of fltLoad failing in turn on a text
// page: its result, and nothing left behind but what the host frees.
TEST(TextLoad, EveryAllocationAndReadFailing)
{
    size_t textEnd = 0;
    // A sub-block holds at most 255 bytes, so 300 need more than one, which adds reads for the
    // sweep to fail.
    std::string path = imageThenText(40, std::string(300, 'x'), &textEnd);
    // An undisturbed load sets how far both sweeps go: one run for each allocation and each read
    // it made.
    HostLoad normal = hostLoad(path, 2);
    ASSERT_EQ(normal.loadResult, FLT_OK);
    for (int64_t n = 1; n <= normal.kernel.allocations; ++n) {
        // A new snapshot on each pass ties anything left behind to the one allocation that failed.
        zxtest::Accounting accounting;
        HostLoad load = hostLoad(path, 2, [n] { krnTestFailAllocation(n); });
        EXPECT_EQ(load.loadResult, FLT_NO_MEMORY) << "allocation " << n;
        accounting.expectBalanced();
    }
    for (int64_t n = 1; n <= normal.kernel.reads; ++n) {
        zxtest::Accounting accounting;
        HostLoad load = hostLoad(path, 2, [n] { krnTestShortRead(n, 1); });
        EXPECT_EQ(load.loadResult, FLT_READ_FAILED) << "read " << n;
        EXPECT_TRUE(load.rows.empty());
        accounting.expectBalanced();
    }
}

} // namespace
