// The load driver: one page of a GIF file decoded into rows for the host's
// row callback, with the page's graphic control extension and palette
// carried into the host's BitmapDescriptor.
#include "decode/load.h"

#include <algorithm>
#include <cstring>

#include "decode/lzw_decode.h"
#include "decode/pack.h"
#include "decode/text_page.h"
#include "stream/blocks.h"
#include "stream/color_table.h"
#include "stream/cursor.h"
#include "stream/interlace.h"
#include "stream/scan.h"
#include "stream/subblocks.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

constexpr uint32_t kBitmapControlFlags = FLT_BITMAP_TRANSPARENT | FLT_BITMAP_USER_INPUT;
constexpr uint32_t kRowBufferBytesPerPixel = 4;

// The graphic control extension of a page, as read.
struct Control {
    bool present;
    uint8_t packed;
    uint16_t delay; // hundredths of a second
    uint8_t transparentIndex;
};

// One call's page: what the driver holds while it decodes.
struct Page {
    LoadParams* params;
    BitmapDescriptor* bitmap;
    int32_t file;
    GifScanCursor* cursor;
    bool interlaced;
    bool collected; // rows gathered in the bitmap's storage, delivered top-down
};

int32_t readControl(int32_t file, uint32_t offset, Control& control)
{
    uint8_t blockSize = 0;
    uint8_t block[kControlBlockBytes];
    if (!gifSeekTo(file, offset) || gifReadByte(file, &blockSize) != FLT_OK)
        return FLT_READ_FAILED;
    if (blockSize != kControlBlockBytes)
        return FLT_BAD_FORMAT;
    if (gifReadExact(file, block, kControlBlockBytes) != FLT_OK)
        return FLT_READ_FAILED;
    control = Control{true, block[0], readLittle16(block + 1), block[3]};
    return FLT_OK;
}

void applyControl(const Control& control, BitmapDescriptor& bitmap)
{
    bitmap.Flags &= ~kBitmapControlFlags;
    if (control.packed & kControlTransparent)
        bitmap.Flags |= FLT_BITMAP_TRANSPARENT;
    if (control.packed & kControlUserInput)
        bitmap.Flags |= FLT_BITMAP_USER_INPUT;
    bitmap.TransparentColor = FLT_PALETTE_INDEX + control.transparentIndex;
    bitmap.Delay = int32_t(control.delay) * 10;
    bitmap.DisposalMethod = (control.packed >> kControlDisposalShift) & kControlDisposalMask;
}

// 2^bits evenly spaced greys from black to white; the depth is clamped to
// what a palette can hold.
uint32_t greyRamp(int32_t bitsPerPixel, PaletteEntry* palette)
{
    uint32_t n = 1u << std::clamp(bitsPerPixel, 1, 8);
    for (uint32_t i = 0; i < n; ++i) {
        auto v = uint8_t(i * 255 / (n - 1));
        palette[i] = PaletteEntry{v, v, v, 0};
    }
    return n;
}

// The page's palette: its local colour table (read from the file, which is
// positioned on it), else the global one, else a grey ramp. Returns the
// number of entries, or FLT_READ_FAILED.
int32_t buildPalette(const Page& page, PaletteEntry* palette)
{
    const GifScanCursor& c = *page.cursor;
    if (c.ImageFlags & kColorTableFlag) {
        uint32_t n = colorTableEntries(c.ImageFlags);
        std::memset(palette, 0, 256 * sizeof(PaletteEntry));
        if (gifReadColorTable(page.file, n, palette) != FLT_OK)
            return FLT_READ_FAILED;
        return int32_t(n);
    }
    if (c.ScreenFlags & kColorTableFlag) {
        std::memcpy(palette, c.GlobalPalette, 256 * sizeof(PaletteEntry));
        return int32_t(colorTableEntries(c.ScreenFlags));
    }
    return int32_t(greyRamp(page.bitmap->BitsPerPixel, palette));
}

// The page's facts into the host's bitmap; FLT_NO_MEMORY when no palette
// handle can be made.
int32_t describeBitmap(const Page& page, const Control& control, const PaletteEntry* palette,
                       int32_t colors)
{
    BitmapDescriptor& b = *page.bitmap;
    b.ColorsUsed = colors;
    if (control.present && (control.packed & kControlTransparent) &&
        control.transparentIndex >= colors)
        b.TransparentColor = FLT_PALETTE_INDEX;
    b.PageLeft = int16_t(page.cursor->ImageLeft);
    b.PageTop = int16_t(page.cursor->ImageTop);
    b.Palette = krnCreatePaletteHandle(palette, colors);
    b.RowOrder = FLT_ROW_ORDER_TOP_DOWN;
    b.Reserved = 0;
    return b.Palette ? FLT_OK : FLT_NO_MEMORY;
}

uint32_t rowFlags(int32_t row, int32_t callsLeft)
{
    return FLT_ROW_ALWAYS | (row == 0 ? FLT_ROW_FIRST : 0) | (callsLeft == 0 ? FLT_ROW_LAST : 0);
}

int32_t deliverRow(const Page& page, uint8_t* row, int32_t rowNumber, int32_t callsLeft)
{
    LoadParams& p = *page.params;
    return p.Callback(p.FileInfo, p.Bitmap, row, rowFlags(rowNumber, callsLeft), rowNumber, 1,
                      p.UserData);
}

// Rows in the file's order: top-down, or GIF's four interlace passes.
struct RowOrder {
    bool interlaced;
    int32_t row;
    int pass;
};

bool nextRow(RowOrder& order, int32_t height)
{
    if (!order.interlaced)
        return ++order.row < height;
    order.row += kInterlaceStep[order.pass];
    while (order.row >= height) {
        if (++order.pass == kInterlacePasses)
            return false;
        order.row = kInterlaceFirstRow[order.pass];
    }
    return true;
}

// Bytes enough for the decoder's longest row and the host's line;
// 0 when no 32-bit size holds them.
uint32_t rowBufferBytes(const BitmapDescriptor& bitmap, uint32_t imageWidth)
{
    uint64_t width = uint64_t(std::max<int64_t>({bitmap.Width, imageWidth, 0}));
    uint64_t bytes = std::max<uint64_t>(kRowBufferBytesPerPixel * width,
                                        uint64_t(std::max(bitmap.BytesPerLine, 0)));
    return bytes > UINT32_MAX ? 0 : uint32_t(std::max<uint64_t>(bytes, 1));
}

// Decodes Height rows in the file's order into the row buffer, packs each
// and hands it on: into the bitmap's storage, or to the callback.
int32_t decodeRows(const Page& page, LzwDecoder& decoder, uint8_t* row)
{
    BitmapDescriptor& b = *page.bitmap;
    uint32_t width = uint32_t(std::max(b.Width, 0));
    int32_t callsLeft = b.Height - 1;
    int32_t result = FLT_OK;
    if (b.Height <= 0)
        return result;
    RowOrder order{page.interlaced, 0, 0};
    do {
        int32_t decoded = lzwDecodeRow(&decoder, page.file, row, width);
        if (decoded < 0)
            return decoded;
        packRow(row, width, b.BitsPerPixel);
        if (page.collected) {
            krnPutBitmapRow(&b, row, order.row, uint32_t(b.BytesPerLine));
            result = FLT_OK;
        } else {
            result = deliverRow(page, row, order.row, callsLeft);
            callsLeft -= 1;
        }
        bool goesOn = result == FLT_ROW_CONTINUE ||
                      (result == FLT_ROW_END_UNLESS_INTERLACED && page.interlaced);
        if (!goesOn)
            return result;
    } while (nextRow(order, b.Height));
    return result;
}

// The collected rows of an interlaced page, top-down.
int32_t deliverCollected(const Page& page)
{
    BitmapDescriptor& b = *page.bitmap;
    auto* line = static_cast<uint8_t*>(krnMemAlloc(uint32_t(b.BytesPerLine)));
    if (!line)
        return FLT_NO_MEMORY;
    int32_t result = FLT_OK;
    krnAccessBitmap(&b);
    for (int32_t y = 0; y < b.Height && result == FLT_OK; ++y) {
        krnGetBitmapRow(&b, line, y, uint32_t(b.BytesPerLine));
        result = deliverRow(page, line, y, b.Height - 1 - y);
    }
    krnReleaseBitmap(&b);
    krnMemFree(line);
    return result;
}

// An image page from its minimum code size byte on; the file is positioned
// on that byte.
int32_t loadImage(const Page& page)
{
    uint8_t minCodeSize = 0;
    if (gifReadByte(page.file, &minCodeSize) != FLT_OK)
        return FLT_READ_FAILED;
    uint32_t rowBytes = rowBufferBytes(*page.bitmap, page.cursor->ImageWidth);
    auto* row = static_cast<uint8_t*>(rowBytes ? krnMemAllocZeroed(rowBytes, 1) : nullptr);
    if (!row)
        return FLT_NO_MEMORY;
    void* table = krnMemAlloc(kLzwTableBytes);
    if (!table) {
        krnMemFree(row);
        return FLT_NO_MEMORY;
    }
    void* stack = krnMemAlloc(kLzwStackBytes);
    if (!stack) {
        krnMemFree(table);
        krnMemFree(row);
        return FLT_NO_MEMORY;
    }

    LzwDecoder decoder{};
    int32_t result = lzwSetupDecoder(&decoder, minCodeSize, table, stack);
    if (result == FLT_OK)
        result = decodeRows(page, decoder, row);
    // What is left of the data is skipped; the position after it is kept for
    // the next walk only when the data were read to their terminator, since
    // a position inside them, after a read that failed, would send that walk
    // astray (a terminator taken for the trailer ends the file early).
    bool passed = decoder.terminatorRead ||
                  (result != FLT_READ_FAILED && lzwSkipRemainingData(&decoder, page.file) == FLT_OK);
    page.cursor->NextOffset = passed ? krnFileSeek(page.file, 0, KRN_SEEK_CUR) : 0;
    krnMemFree(table);
    krnMemFree(stack);
    krnMemFree(row);
    return result;
}

// From the page's graphic control extension to its last row; the file is
// open and the cursor describes the page.
int32_t loadPage(Page& page)
{
    Control control{};
    if (page.cursor->ControlOffset != 0) {
        int32_t result = readControl(page.file, page.cursor->ControlOffset, control);
        if (result != FLT_OK)
            return result;
        applyControl(control, *page.bitmap);
    }
    if (!gifSeekTo(page.file, page.cursor->DataOffset))
        return FLT_READ_FAILED;
    PaletteEntry palette[256];
    int32_t colors = buildPalette(page, palette);
    if (colors < 0)
        return colors;

    page.interlaced = (page.cursor->ImageFlags & kInterlaceFlag) != 0;
    page.collected = page.interlaced && page.params->AnyRowOrder == 0 && page.bitmap->Height > 0;
    if (page.collected) {
        int32_t result = krnAllocateBitmapStorage(page.bitmap, 1);
        if (result != 1)
            return result;
        krnAccessBitmap(page.bitmap);
    }
    int32_t result = describeBitmap(page, control, palette, colors);
    if (result == FLT_OK && page.cursor->PageKind != 0) {
        result = gifLoadTextPage(page.file, page.cursor, page.params);
        // The text may have been read only in part.
        bool passed = result != FLT_READ_FAILED && result != FLT_NO_MEMORY;
        page.cursor->NextOffset = passed ? krnFileSeek(page.file, 0, KRN_SEEK_CUR) : 0;
    } else if (result == FLT_OK) {
        result = loadImage(page);
    }
    if (page.collected) {
        krnReleaseBitmap(page.bitmap);
        if (result == FLT_OK)
            result = deliverCollected(page);
        krnFreeBitmap(page.bitmap);
    }
    return result;
}

} // namespace

int32_t gifLoadPage(LoadParams* params)
{
    int32_t file = krnFileOpen(params->FileName, KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return FLT_OPEN_FAILED;
    // Without a StreamState of the host's, the cursor lives for this call.
    StreamState ownState{};
    StreamState* state = params->State ? params->State : &ownState;
    int32_t result = FLT_OK;
    if (!state->Cursor)
        result = gifScanStream(file, &params->Options, params->FileInfo, state);
    if (result == FLT_OK) {
        Page page{params, params->Bitmap, file, state->Cursor, false, false};
        result = loadPage(page);
    }
    if (state == &ownState && ownState.Cursor)
        krnFreeBlock(ownState.Cursor);
    krnFileClose(file);
    return result;
}
