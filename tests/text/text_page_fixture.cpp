/*
 * Builds a GIF whose one page is a plain text extension, loads that page and keeps what the row
 * callback receives. The recipe becomes a file, the scan turns the file into a cursor, and the
 * cursor supplies the seek offset and the bitmap size for the load. The remaining helpers turn the
 * delivered rows into glyph masks or single pixel values.
 */
#include "text_page_fixture.h"

#include <gtest/gtest.h>

#include "decode/text_page.h"
#include "gdi/testing.h"
#include "kernel/testing.h"
#include "stream/cursor.h"
#include "stream/scan.h"
#include "support/page_loader.h"
#include "zxgif/kernel.h"

namespace texttest {

namespace {

// Depths 1 to 7 round up to whole bytes: 45 pixels at 3 bits are 135 bits, so 17 bytes. Other
// depths, 0 and 24 included, count one byte a pixel.
uint32_t packedBytes(int width, int depth)
{
    return depth >= 1 && depth <= 7 ? (uint32_t(width) * uint32_t(depth) + 7) / 8 : uint32_t(width);
}

} // namespace

std::string writeTextGif(const TextPageRecipe& recipe)
{
    zxtest::GifBuilder gif;
    gif.header(recipe.width, recipe.height, 0x80 | 0x07).colorTable(256);
    // Extension introducer, plain text label and a block size of 12: eight bytes of grid position
    // and size, low byte first, then four of cell size and colours.
    gif.raw({0x21, 0x01, 0x0C});
    for (uint16_t v : {uint16_t(0), uint16_t(0), recipe.width, recipe.height}) gif.raw({uint8_t(v), uint8_t(v >> 8)});
    gif.raw({recipe.cellWidth, recipe.cellHeight, recipe.foreground, recipe.background});
    gif.subBlocks(Bytes(recipe.text.begin(), recipe.text.end()), recipe.chunk);
    return gif.trailer().write("text");
}

Delivery loadTextPage(const std::string& path, const LoadSetup& setup)
{
    Delivery delivery;
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    EXPECT_GE(file, 0);
    FileOptions options{1};
    FileInfo info{};
    StreamState state{};
    state.WantedPage = 1;
    EXPECT_EQ(gifScanStream(file, &options, &info, &state), FLT_OK);
    const GifScanCursor* cursor = state.Cursor;
    EXPECT_EQ(cursor->PageKind, 1u);
    krnFileSeek(file, int32_t(cursor->DataOffset), KRN_SEEK_SET);

    BitmapDescriptor bitmap{};
    bitmap.Width = cursor->TextGridWidth;
    bitmap.Height = cursor->TextGridHeight;
    bitmap.BitsPerPixel = setup.depth;
    bitmap.BytesPerLine = int32_t(packedBytes(bitmap.Width, setup.depth));
    const uint32_t rowBytes = packedBytes(bitmap.Width, setup.depth);
    const zxtest::RowHandler watchRow = [&](const zxtest::RowCall& r) {
        if (r.info != &info || r.bitmap != &bitmap || r.count != 1)
            delivery.argumentsPassedThrough = false;
        delivery.rows.emplace_back(r.row, r.row + rowBytes);
        delivery.flags.push_back(r.flags);
        delivery.rowNumbers.push_back(r.number);
        return r.number == setup.stopAtRow ? setup.stopResult : FLT_OK;
    };
    LoadParams params = zxtest::loadParams(path, 1, bitmap, &state, info, false, watchRow);

    delivery.dataOffset = cursor->DataOffset;
    // Cleared after the scan, so the counters copied below cover the load alone.
    krnTestReset();
    gdiTestReset();
    if (setup.arm) setup.arm();
    delivery.result = gifLoadTextPage(file, cursor, &params);
    krnTestCounters(&delivery.kernel);
    gdiTestCounters(&delivery.gdi);
    krnTestReset();
    gdiTestReset();
    delivery.positionAfter = krnFileSeek(file, 0, KRN_SEEK_CUR);
    // The scan's cursor is released here, so its DataOffset had to be copied earlier.
    krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return delivery;
}

Ink inkOf(TextPageRecipe recipe)
{
    recipe.foreground = 1;
    recipe.background = 0;
    Delivery d = loadTextPage(writeTextGif(recipe));
    EXPECT_EQ(d.result, FLT_OK);
    Ink ink;
    for (const Bytes& row : d.rows) ink.emplace_back(row.begin(), row.end());
    return ink;
}

// Clips at the right and bottom only; left and top must not be negative.
bool anyInk(const Ink& ink, int left, int top, int width, int height)
{
    for (int y = top; y < top + height && y < int(ink.size()); ++y)
        for (int x = left; x < left + width && x < int(ink[y].size()); ++x)
            if (ink[y][x]) return true;
    return false;
}

uint8_t pixelOf(const Bytes& row, int i, int depth)
{
    if (depth < 1 || depth > 7) return row[i];
    uint32_t bit = uint32_t(i) * uint32_t(depth);
    // Two bytes are joined because a pixel can straddle them: pixel 2 at 3 bits starts at bit 6
    // and is shifted down by 7. Past the row's end the second byte counts as 0.
    uint32_t window = uint32_t(row[bit / 8]) << 8 | (bit / 8 + 1 < row.size() ? row[bit / 8 + 1] : 0);
    return uint8_t((window >> (16 - bit % 8 - depth)) & ((1u << depth) - 1));
}

} // namespace texttest
