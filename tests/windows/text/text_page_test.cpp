// Plain-text pages drawn by the real GDI32. The font is whichever
// fixed-pitch face the system maps the request to, so these tests check
// what does not depend on glyph shapes: which cells have ink, the values
// and flags of the rows, and that every graphics object and kernel
// resource is given back, also when a graphics call fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "decode/text_page.h"
#include "gdi_ledger.h"
#include "stream/cursor.h"
#include "stream/scan.h"
#include "support/accounting.h"
#include "support/gif_builder.h"
#include "support/page_loader.h"
#include "zxgif/kernel.h"

namespace {

using zxtest::Bytes;

struct TextPage {
    uint16_t width = 64;
    uint16_t height = 32;
    uint8_t cellWidth = 16;
    uint8_t cellHeight = 16;
    uint8_t foreground = 1;
    uint8_t background = 0;
    std::string text;
};

std::string writeTextGif(const TextPage& page)
{
    zxtest::GifBuilder gif;
    gif.header(page.width, page.height, 0x87).colorTable(256);
    gif.plainText(0, 0, page.width, page.height, page.cellWidth, page.cellHeight, page.foreground,
                  page.background, page.text);
    return gif.trailer().write("text");
}

struct Delivery {
    int32_t result = 0;
    std::vector<Bytes> rows; // one index byte a pixel, unpacked
    std::vector<uint32_t> flags;
    std::vector<int32_t> rowNumbers;
    int64_t calls[gditest::callKinds] = {}; // graphics calls the page made
};

uint8_t pixelOf(const uint8_t* row, uint32_t i, int32_t depth)
{
    if (depth == 8)
        return row[i];
    uint32_t bit = i * uint32_t(depth);
    uint32_t window = uint32_t(row[bit / 8]) << 8 | row[bit / 8 + 1];
    return uint8_t((window >> (16 - bit % 8 - uint32_t(depth))) & ((1u << depth) - 1));
}

int32_t rowBytes(int32_t width, int32_t depth) { return (width * depth + 31) / 32 * 4; }

// Scans to the page, puts the file on its text and draws it; a graphics
// fault armed just before the drawing.
Delivery loadTextPage(const std::string& path, int32_t depth = 8, gditest::Call failing = gditest::callKinds,
                      int64_t failAt = 0)
{
    gditest::installLedger();
    Delivery delivery;
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    EXPECT_GE(file, 0);
    FileOptions options{1};
    FileInfo info{};
    StreamState state{};
    state.WantedPage = 1;
    EXPECT_EQ(gifScanStream(file, &options, &info, &state), FLT_OK);
    const GifScanCursor* cursor = state.Cursor;
    krnFileSeek(file, int32_t(cursor->DataOffset), KRN_SEEK_SET);

    BitmapDescriptor bitmap{};
    bitmap.Width = cursor->TextGridWidth;
    bitmap.Height = cursor->TextGridHeight;
    bitmap.BitsPerPixel = depth;
    bitmap.BytesPerLine = rowBytes(bitmap.Width, depth);
    const zxtest::RowHandler keepRow = [&](const zxtest::RowCall& r) {
        Bytes pixels(size_t(r.bitmap->Width));
        for (int32_t i = 0; i < r.bitmap->Width; ++i)
            pixels[size_t(i)] = pixelOf(r.row, uint32_t(i), depth);
        delivery.rows.push_back(pixels);
        delivery.flags.push_back(r.flags);
        delivery.rowNumbers.push_back(r.number);
        return FLT_OK;
    };
    LoadParams params = zxtest::loadParams(path, 1, bitmap, &state, info, false, keepRow);
    gditest::failCall(failing, failAt);
    delivery.result = gifLoadTextPage(file, cursor, &params);
    gditest::Ledger ledger = gditest::ledger();
    std::copy(std::begin(ledger.calls), std::end(ledger.calls), delivery.calls);
    gditest::resetLedger();
    krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return delivery;
}

bool anyInk(const Delivery& d, int left, int top, int width, int height, uint8_t background)
{
    for (int y = top; y < top + height && y < int(d.rows.size()); ++y)
        for (int x = left; x < left + width && x < int(d.rows[size_t(y)].size()); ++x)
            if (d.rows[size_t(y)][size_t(x)] != background)
                return true;
    return false;
}

TEST(WindowsTextPage, InkInTheCellsOfPrintableCharactersOnly)
{
    // Four cells a line, two lines; the last column and the last rows lie
    // outside every whole cell.
    TextPage page;
    page.width = 4 * 16 + 7;
    page.height = 2 * 16 + 5;
    page.text = std::string("A\x01") + "W " + "#\xF8" + "M" + "overflowing";
    Delivery d = loadTextPage(writeTextGif(page));
    ASSERT_EQ(d.result, FLT_OK);
    ASSERT_EQ(d.rows.size(), size_t(page.height));
    // A glyph may reach a little into the cells beside it (a face's W is
    // often wider than its cell): an empty cell has no ink in its middle.
    const bool inked[8] = {true, false, true, false, true, false, true, true};
    for (int cell = 0; cell < 8; ++cell) {
        int left = cell % 4 * 16, top = cell / 4 * 16;
        if (inked[cell])
            EXPECT_TRUE(anyInk(d, left, top, 16, 16, 0)) << "cell " << cell;
        else
            EXPECT_FALSE(anyInk(d, left + 4, top, 8, 16, 0)) << "cell " << cell;
    }
    EXPECT_FALSE(anyInk(d, 64, 0, 7, page.height, 0)) << "beyond the last column";
    EXPECT_FALSE(anyInk(d, 0, 32, page.width, 5, 0)) << "below the last line";
}

TEST(WindowsTextPage, RowsHoldOnlyTheTwoIndicesAtEveryDepth)
{
    TextPage page;
    page.foreground = 0x2D;
    page.background = 0x12;
    page.text = "Hi! #8";
    std::string path = writeTextGif(page);
    Delivery byteRows = loadTextPage(path, 8);
    ASSERT_EQ(byteRows.result, FLT_OK);
    for (int32_t depth : {1, 2, 4, 8}) {
        Delivery d = loadTextPage(path, depth);
        ASSERT_EQ(d.result, FLT_OK) << "depth " << depth;
        ASSERT_EQ(d.rows.size(), size_t(page.height));
        uint8_t mask = uint8_t((1u << depth) - 1);
        bool sawForeground = false;
        for (size_t y = 0; y < d.rows.size(); ++y) {
            for (size_t x = 0; x < d.rows[y].size(); ++x) {
                bool ink = byteRows.rows[y][x] == page.foreground;
                EXPECT_EQ(d.rows[y][x], (ink ? page.foreground : page.background) & mask)
                    << "depth " << depth << " pixel " << x << "," << y;
                sawForeground = sawForeground || ink;
            }
        }
        EXPECT_TRUE(sawForeground) << "depth " << depth;
    }
}

TEST(WindowsTextPage, RowsInOrderWithTheirFlags)
{
    TextPage page;
    page.text = "rows";
    Delivery d = loadTextPage(writeTextGif(page));
    ASSERT_EQ(d.result, FLT_OK);
    ASSERT_EQ(d.rows.size(), size_t(page.height));
    for (int32_t r = 0; r < page.height; ++r) {
        EXPECT_EQ(d.rowNumbers[size_t(r)], r);
        uint32_t expected = FLT_ROW_ALWAYS | (r == 0 ? FLT_ROW_FIRST : 0) |
                            (r == page.height - 1 ? FLT_ROW_LAST : 0);
        EXPECT_EQ(d.flags[size_t(r)], expected) << "row " << r;
    }
}

TEST(WindowsTextPage, EveryGraphicsObjectGivenBack)
{
    TextPage page;
    page.text = "given back";
    std::string path = writeTextGif(page);
    zxtest::Accounting kernel;
    int64_t live = gditest::ledger().live;
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(loadTextPage(path).result, FLT_OK);
    EXPECT_EQ(gditest::ledger().live, live);
    kernel.expectBalanced();
}

// Every creation and the read-back, failing in turn, fail the page; a
// selection failing may only cost the page when the drawing needs it.
TEST(WindowsTextPage, EachFailingGraphicsCallReleasesEverything)
{
    TextPage page;
    page.text = "faults";
    std::string path = writeTextGif(page);
    Delivery normal = loadTextPage(path);
    ASSERT_EQ(normal.result, FLT_OK);
    for (int kind = 0; kind < gditest::callKinds; ++kind) {
        ASSERT_GT(normal.calls[kind], 0) << "call kind " << kind << " is never made";
        for (int64_t n = 1; n <= normal.calls[kind]; ++n) {
            zxtest::Accounting kernel;
            int64_t live = gditest::ledger().live;
            Delivery d = loadTextPage(path, 8, gditest::Call(kind), n);
            EXPECT_EQ(gditest::ledger().live, live) << "call kind " << kind << ", call " << n;
            kernel.expectBalanced();
            if (kind == gditest::selectObject && d.result == FLT_OK)
                continue;
            EXPECT_EQ(d.result, FLT_NO_MEMORY) << "call kind " << kind << ", call " << n;
            EXPECT_TRUE(d.rows.empty());
        }
    }
}

} // namespace
