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

// Reads the block size byte and the block in one read. A size other than
// 4 is refused even when the file ends within the 4 bytes after it.
int32_t readControl(int32_t file, uint32_t offset, Control& control)
{
    uint8_t sizeAndBlock[1 + kControlBlockBytes];
    if (!gifSeekTo(file, offset))
        return FLT_READ_FAILED;
    int32_t got = krnFileRead(file, sizeAndBlock, sizeof sizeAndBlock);
    if (got < 1)
        return FLT_READ_FAILED;
    if (sizeAndBlock[0] != kControlBlockBytes)
        return FLT_BAD_FORMAT;
    if (got != int32_t(sizeof sizeAndBlock))
        return FLT_READ_FAILED;
    const uint8_t* block = sizeAndBlock + 1;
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

// What an image page's data start with, read in one go from the file's
// position on them: the local colour table when the page has one, the LZW
// minimum code size and the count byte of the first sub-block. A page then
// costs one read before its data, rather than three.
struct ImageStart {
    uint32_t tableBytes = 0; // the local colour table's, 0 without one
    uint32_t got = 0;        // the bytes that came
    uint8_t bytes[3 * 256 + 2];
};

int32_t readImageStart(int32_t file, uint8_t imageFlags, ImageStart& start)
{
    bool local = imageFlags & kColorTableFlag;
    start.tableBytes = local ? 3 * colorTableEntries(imageFlags) : 0;
    int32_t got = krnFileRead(file, start.bytes, start.tableBytes + 2);
    start.got = uint32_t(std::max(got, 0));
    return start.got < start.tableBytes ? FLT_READ_FAILED : FLT_OK;
}

// The page's palette: its local colour table (from the image's start),
// else the global one, else a grey ramp written into ramp. Returns the
// entries and their number.
struct Palette {
    const PaletteEntry* entries;
    int32_t colors;
};

Palette choosePalette(const Page& page, const ImageStart& start, PaletteEntry* ramp)
{
    const GifScanCursor& c = *page.cursor;
    if (start.tableBytes != 0) {
        uint32_t n = start.tableBytes / 3;
        gifColorTableFromBytes(start.bytes, n, ramp);
        return {ramp, int32_t(n)};
    }
    if (c.ScreenFlags & kColorTableFlag)
        return {c.GlobalPalette, int32_t(colorTableEntries(c.ScreenFlags))};
    return {ramp, int32_t(greyRamp(page.bitmap->BitsPerPixel, ramp))};
}

// The page's facts into the host's bitmap; FLT_NO_MEMORY when no palette
// handle can be made.
int32_t describeBitmap(const Page& page, const Control& control, const Palette& palette)
{
    BitmapDescriptor& b = *page.bitmap;
    b.ColorsUsed = palette.colors;
    if (control.present && (control.packed & kControlTransparent) &&
        control.transparentIndex >= palette.colors)
        b.TransparentColor = FLT_PALETTE_INDEX;
    b.PageLeft = int16_t(page.cursor->ImageLeft);
    b.PageTop = int16_t(page.cursor->ImageTop);
    b.Palette = krnCreatePaletteHandle(palette.entries, palette.colors);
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

// Where rows are decoded. Narrow rows are decoded a strip at a time: as
// many rows as fit in kStripBytes in one call of the decoder, which then
// crosses their ends inside its loop instead of returning at each. A row
// is copied from the strip into the row buffer before it is packed and
// handed on, so that the host sees the very bytes that a row decoded alone
// leaves there. A strip of one row is the row buffer itself.
constexpr uint32_t kStripBytes = 4096;

struct RowMemory {
    uint8_t* row;
    uint8_t* strip;
    uint32_t stripRows;
};

uint32_t rowsPerStrip(uint32_t width) { return width == 0 ? 1 : std::max(1u, kStripBytes / width); }

// Packs one row and hands it on: into the bitmap's storage, or to the
// callback. Returns FLT_OK or the callback's result.
int32_t handOnRow(const Page& page, uint8_t* row, uint32_t width, int32_t rowNumber,
                  int32_t& callsLeft)
{
    BitmapDescriptor& b = *page.bitmap;
    packRow(row, width, b.BitsPerPixel);
    if (page.collected) {
        krnPutBitmapRow(&b, row, rowNumber, uint32_t(b.BytesPerLine));
        return FLT_OK;
    }
    return deliverRow(page, row, rowNumber, callsLeft--);
}

bool pageGoesOn(const Page& page, int32_t result)
{
    return result == FLT_ROW_CONTINUE || (result == FLT_ROW_END_UNLESS_INTERLACED && page.interlaced);
}

// Decodes Height rows in the file's order, a strip at a time, and hands
// each on. The rows of a strip that came whole before a failure of the
// decoder are handed on first; the failure ends the page unless the host
// ended it at one of them. decoderResult receives the decoder's failure,
// or FLT_OK.
int32_t decodeRows(const Page& page, LzwDecoder& decoder, const RowMemory& memory,
                   int32_t& decoderResult)
{
    BitmapDescriptor& b = *page.bitmap;
    decoderResult = FLT_OK;
    if (b.Height <= 0)
        return FLT_OK;
    uint32_t width = uint32_t(std::max(b.Width, 0));
    int32_t callsLeft = b.Height - 1;
    uint32_t rowsLeft = uint32_t(b.Height);
    RowOrder order{page.interlaced, 0, 0};
    int32_t result = FLT_OK;
    for (;;) {
        uint32_t rows = std::min(memory.stripRows, rowsLeft);
        uint32_t decoded = 0;
        int32_t failure = lzwDecodeRow(&decoder, page.file, memory.strip, rows * width, &decoded);
        decoderResult = failure == 0 ? FLT_OK : failure;
        uint32_t whole = failure == 0 ? rows : decoded / width;
        for (uint32_t k = 0; k < whole; ++k) {
            if (memory.strip != memory.row)
                std::memcpy(memory.row, memory.strip + k * width, width);
            result = handOnRow(page, memory.row, width, order.row, callsLeft);
            if (!pageGoesOn(page, result) || !nextRow(order, b.Height))
                return result;
        }
        if (failure != 0)
            return failure;
        rowsLeft -= rows;
    }
}

// The collected rows of an interlaced page, top-down, through line, which
// holds BytesPerLine bytes.
int32_t deliverCollected(const Page& page, uint8_t* line)
{
    BitmapDescriptor& b = *page.bitmap;
    int32_t result = FLT_OK;
    krnAccessBitmap(&b);
    for (int32_t y = 0; y < b.Height && result == FLT_OK; ++y) {
        krnGetBitmapRow(&b, line, y, uint32_t(b.BytesPerLine));
        result = deliverRow(page, line, y, b.Height - 1 - y);
    }
    krnReleaseBitmap(&b);
    return result;
}

// A page's working memory is one block, so that a page costs one
// allocation: the decoder's table, its stack, the row buffer, then the
// strip when it holds more than one row, each part on a 16-byte boundary.
constexpr uint64_t alignedTo16(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }
constexpr uint32_t kStackAt = uint32_t(alignedTo16(kLzwTableBytes));
constexpr uint32_t kRowAt = kStackAt + uint32_t(alignedTo16(kLzwStackBytes));

// The block for the page's rows, with its row buffer cleared, and where
// its parts are; NULL when it cannot be had or no 32-bit size holds it.
uint8_t* allocatePageMemory(const Page& page, RowMemory& memory)
{
    uint32_t rowBytes = rowBufferBytes(*page.bitmap, page.cursor->ImageWidth);
    uint32_t width = uint32_t(std::max(page.bitmap->Width, 0));
    memory.stripRows = rowsPerStrip(width);
    uint64_t stripAt = kRowAt + alignedTo16(rowBytes);
    uint64_t bytes = memory.stripRows > 1 ? stripAt + memory.stripRows * width : kRowAt + rowBytes;
    auto* block = static_cast<uint8_t*>(rowBytes && bytes <= UINT32_MAX ? krnMemAlloc(uint32_t(bytes))
                                                                        : nullptr);
    if (!block)
        return nullptr;
    memory.row = block + kRowAt;
    memory.strip = memory.stripRows > 1 ? block + stripAt : memory.row;
    std::memset(memory.row, 0, rowBytes);
    return block;
}

// An image page from its minimum code size byte on, which start holds with
// the count of the first sub-block; the file is positioned after them.
// The rows of a collected page are delivered from the bitmap's storage
// once all are decoded.
int32_t loadImage(const Page& page, const ImageStart& start)
{
    if (start.got <= start.tableBytes)
        return FLT_READ_FAILED; // no minimum code size
    uint8_t minCodeSize = start.bytes[start.tableBytes];
    int32_t firstCount =
        start.got > start.tableBytes + 1 ? start.bytes[start.tableBytes + 1] : kLzwCountUnreadable;
    RowMemory rows{};
    uint8_t* memory = allocatePageMemory(page, rows);
    if (!memory)
        return FLT_NO_MEMORY;

    LzwDecoder decoder{};
    int32_t result = lzwSetupDecoder(&decoder, minCodeSize, memory, memory + kStackAt, firstCount);
    int32_t decoderResult = result;
    if (page.collected)
        krnAccessBitmap(page.bitmap);
    if (result == FLT_OK)
        result = decodeRows(page, decoder, rows, decoderResult);
    // What is left of the data is skipped; the position after it is kept for
    // the next walk only when the data were read to their terminator, since
    // a position inside them, after a read that failed, would send that walk
    // astray (a terminator taken for the trailer ends the file early). The
    // decoder may have failed a read ahead of a row that ended the page.
    bool readFailed = result == FLT_READ_FAILED || decoderResult == FLT_READ_FAILED;
    bool passed = decoder.terminatorRead ||
                  (!readFailed && lzwSkipRemainingData(&decoder, page.file) == FLT_OK);
    page.cursor->NextOffset = passed ? krnFileSeek(page.file, 0, KRN_SEEK_CUR) : 0;
    if (page.collected) {
        krnReleaseBitmap(page.bitmap);
        // The row buffer holds BytesPerLine bytes and is free now.
        if (result == FLT_OK)
            result = deliverCollected(page, rows.row);
    }
    krnMemFree(memory);
    return result;
}

// A plain text page from its first text sub-block on.
int32_t loadText(const Page& page)
{
    int32_t result = gifLoadTextPage(page.file, page.cursor, page.params);
    // The text may have been read only in part.
    bool passed = result != FLT_READ_FAILED && result != FLT_NO_MEMORY;
    page.cursor->NextOffset = passed ? krnFileSeek(page.file, 0, KRN_SEEK_CUR) : 0;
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
    bool text = page.cursor->PageKind != 0;
    ImageStart start;
    if (!text && readImageStart(page.file, page.cursor->ImageFlags, start) != FLT_OK)
        return FLT_READ_FAILED;
    PaletteEntry ramp[256];
    Palette palette = choosePalette(page, start, ramp);

    page.interlaced = (page.cursor->ImageFlags & kInterlaceFlag) != 0;
    page.collected = page.interlaced && page.params->AnyRowOrder == 0 && page.bitmap->Height > 0;
    if (page.collected) {
        int32_t result = krnAllocateBitmapStorage(page.bitmap, 1);
        if (result != 1)
            return result;
    }
    int32_t result = describeBitmap(page, control, palette);
    if (result == FLT_OK)
        result = text ? loadText(page) : loadImage(page, start);
    if (page.collected)
        krnFreeBitmap(page.bitmap);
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
