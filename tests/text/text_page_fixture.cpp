#include "text_page_fixture.h"

#include <gtest/gtest.h>

#include "decode/text_page.h"
#include "gdi/testing.h"
#include "kernel/testing.h"
#include "stream/cursor.h"
#include "stream/scan.h"
#include "zxgif/kernel.h"

namespace texttest {

namespace {

uint32_t packedBytes(int width, int depth)
{
    return depth >= 1 && depth <= 7 ? (uint32_t(width) * uint32_t(depth) + 7) / 8 : uint32_t(width);
}

struct Watch {
    Delivery* delivery;
    const LoadSetup* setup;
    FileInfo* info;
    BitmapDescriptor* bitmap;
    uint32_t rowBytes;
};

int32_t watchRow(FileInfo* info, BitmapDescriptor* bitmap, uint8_t* row, uint32_t flags,
                 int32_t rowNumber, int32_t rowCount, uintptr_t userData)
{
    auto* w = reinterpret_cast<Watch*>(userData);
    if (info != w->info || bitmap != w->bitmap || rowCount != 1)
        w->delivery->argumentsPassedThrough = false;
    w->delivery->rows.emplace_back(row, row + w->rowBytes);
    w->delivery->flags.push_back(flags);
    w->delivery->rowNumbers.push_back(rowNumber);
    return rowNumber == w->setup->stopAtRow ? w->setup->stopResult : FLT_OK;
}

} // namespace

std::string writeTextGif(const TextPageSpec& spec)
{
    zxtest::GifBuilder gif;
    gif.header(spec.width, spec.height, 0x80 | 0x07).colorTable(256);
    gif.raw({0x21, 0x01, 0x0C});
    for (uint16_t v : {uint16_t(0), uint16_t(0), spec.width, spec.height}) gif.raw({uint8_t(v), uint8_t(v >> 8)});
    gif.raw({spec.cellWidth, spec.cellHeight, spec.foreground, spec.background});
    gif.subBlocks(Bytes(spec.text.begin(), spec.text.end()), spec.chunk);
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
    Watch watch{&delivery, &setup, &info, &bitmap, packedBytes(bitmap.Width, setup.depth)};
    LoadParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &bitmap;
    params.Callback = watchRow;
    params.UserData = reinterpret_cast<uintptr_t>(&watch);
    params.FileInfo = &info;
    params.State = &state;
    params.Options = options;

    delivery.dataOffset = cursor->DataOffset;
    krnTestReset();
    gdiTestReset();
    if (setup.arm) setup.arm();
    delivery.result = gifLoadTextPage(file, cursor, &params);
    krnTestCounters(&delivery.kernel);
    gdiTestCounters(&delivery.gdi);
    krnTestReset();
    gdiTestReset();
    delivery.positionAfter = krnFileSeek(file, 0, KRN_SEEK_CUR);
    krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return delivery;
}

Ink inkOf(TextPageSpec spec)
{
    spec.foreground = 1;
    spec.background = 0;
    Delivery d = loadTextPage(writeTextGif(spec));
    EXPECT_EQ(d.result, FLT_OK);
    Ink ink;
    for (const Bytes& row : d.rows) ink.emplace_back(row.begin(), row.end());
    return ink;
}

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
    uint32_t window = uint32_t(row[bit / 8]) << 8 | (bit / 8 + 1 < row.size() ? row[bit / 8 + 1] : 0);
    return uint8_t((window >> (16 - bit % 8 - depth)) & ((1u << depth) - 1));
}

} // namespace texttest
