// The stream scanner: walks a GIF file to the page asked for, keeps what it
// learned in the page cursor and fills the host's FileInfo.
#include "stream/scan.h"

#include <algorithm>
#include <cstring>

#include "stream/block_iterator.h"
#include "stream/blocks.h"
#include "stream/cursor.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

// One walk of the blocks. pageCount is the number of the page the cursor
// holds (pages met, counted from where the walk started); pendingControl is
// the graphic control extension waiting for the next page.
struct Walk {
    int32_t file;
    GifScanCursor* cursor;
    int32_t wantedPage;
    int64_t pageCount;
    uint32_t pendingControl;
};

// A page has been met: it takes the pending graphic control extension, and
// the first page of a walk from the top is remembered for rewinding.
// Returns whether it is the page asked for.
bool meetPage(Walk& w, uint32_t pageOffset, uint32_t dataOffset, uint32_t kind)
{
    GifScanCursor& c = *w.cursor;
    c.PageOffset = pageOffset;
    c.DataOffset = dataOffset;
    c.ControlOffset = w.pendingControl;
    if (w.pageCount == 0) {
        c.FirstPageOffset = pageOffset;
        c.FirstControlOffset = c.ControlOffset;
    }
    c.PageKind = kind;
    w.pendingControl = 0;
    w.pageCount += 1;
    return w.wantedPage <= w.pageCount;
}

void takeScreen(GifScanCursor& c, const uint8_t h[kHeaderBytes])
{
    std::memcpy(c.Signature, h, 3);
    std::memcpy(c.Version, h + 3, 3);
    c.ScreenWidth = readLittle16(h + 6);
    c.ScreenHeight = readLittle16(h + 8);
    c.ScreenFlags = h[10];
    c.BackgroundIndex = h[11];
    c.AspectRatio = h[12];
}

// Reads the header, the logical screen descriptor and the global colour
// table into a fresh cursor.
int32_t readScreen(int32_t file, GifScanCursor& c)
{
    uint8_t header[kHeaderBytes];
    int32_t result = gifReadHead(file, header, c.GlobalPalette);
    if (result == FLT_OK)
        takeScreen(c, header);
    return result;
}

// A walk that reuses the cursor starts where the cursor allows: after its
// page when a load told where that page ends and the next one is wanted, at
// the first page for an earlier one, else at the cursor's page again, which
// keeps its own graphic control extension. FLT_READ_FAILED when the file
// cannot be positioned there.
int32_t resumeWalk(Walk& w, const StreamState& state)
{
    GifScanCursor& c = *w.cursor;
    int64_t cursorPage = state.CursorPage;
    int64_t wanted = state.WantedPage;
    uint32_t start;
    if (c.NextOffset != 0 && wanted - cursorPage == 1) {
        start = c.NextOffset;
        w.pageCount = cursorPage;
    } else if (wanted < cursorPage) {
        start = c.FirstPageOffset;
        w.pageCount = 0;
        c.ControlOffset = c.FirstControlOffset;
        w.pendingControl = c.FirstControlOffset;
    } else {
        start = c.PageOffset;
        w.pageCount = cursorPage - 1;
        w.pendingControl = c.ControlOffset;
    }
    return gifSeekTo(w.file, start) ? FLT_OK : FLT_READ_FAILED;
}

// The information walk reads the plain text header and the application
// identifiers, and fails on a byte that is no label.
constexpr GifBlockRules kScanRules{.textPages = true, .readApplications = true, .lenientEnd = false};

void takeImage(GifScanCursor& c, const uint8_t d[kImageDescriptorBytes])
{
    c.ImageLeft = readLittle16(d);
    c.ImageTop = readLittle16(d + 2);
    c.ImageWidth = readLittle16(d + 4);
    c.ImageHeight = readLittle16(d + 6);
    c.ImageFlags = d[8];
}

// A plain text page gets an image rectangle too: its text grid.
void takePlainText(GifScanCursor& c, const uint8_t h[kPlainTextHeaderBytes])
{
    c.TextGridLeft = c.ImageLeft = readLittle16(h);
    c.TextGridTop = c.ImageTop = readLittle16(h + 2);
    c.TextGridWidth = c.ImageWidth = readLittle16(h + 4);
    c.TextGridHeight = c.ImageHeight = readLittle16(h + 6);
    c.CellWidth = h[8];
    c.CellHeight = h[9];
    c.TextForeground = h[10];
    c.TextBackground = h[11];
    c.ImageFlags = 0;
}

void takeLoop(GifScanCursor& c, const uint8_t loop[kLoopSubBlockBytes])
{
    c.LoopBlockId = loop[0];
    c.LoopCount = readLittle16(loop + 1);
    c.LoopPresent = 1;
}

// Stores in the cursor what one block tells, and returns whether the block
// is the page asked for. A page that is reached leaves the file after its
// fixed part: an image's descriptor, or a plain text page's header.
bool takeBlock(Walk& w, const GifBlock& b)
{
    GifScanCursor& c = *w.cursor;
    if (b.kind == GifBlockKind::image) {
        takeImage(c, b.fixed);
        return meetPage(w, b.offset, b.offset + 1 + kImageDescriptorBytes, 0);
    }
    if (b.page) {
        takePlainText(c, b.fixed);
        return meetPage(w, b.offset, b.offset + 3 + kPlainTextHeaderBytes, 1);
    }
    if (b.label == kGraphicControlLabel) {
        // Only pending: a page before it keeps its own extension when no
        // page follows.
        w.pendingControl = b.offset + 2;
    } else if (b.looping) {
        takeLoop(c, b.loop);
    }
    return false;
}

// The trailer ends the walk on the last page met.
int32_t endAtTrailer(const Walk& w, StreamState* state)
{
    if (w.pageCount == 0)
        return FLT_BAD_FORMAT;
    if (state)
        state->PageCount = int32_t(w.pageCount);
    return FLT_OK;
}

// Walks block by block until the page asked for or the trailer.
int32_t walkBlocks(Walk& w, StreamState* state)
{
    for (;;) {
        GifBlock b;
        int32_t result = gifNextBlock(w.file, kScanRules, &b);
        if (result != FLT_OK)
            return result;
        if (b.kind == GifBlockKind::trailer)
            return endAtTrailer(w, state);
        if (takeBlock(w, b))
            return FLT_OK;
        result = gifPassBlock(w.file, b);
        if (result != FLT_OK)
            return result;
    }
}

// Returns the bytes of a page stored as a bitmap with rows padded to 4
// bytes. The product wraps at 32 bits, as FileInfo.ImageSize is defined.
uint32_t paddedImageSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    uint32_t rowBytes = ((width * bitsPerPixel + 31) >> 3) & ~3u;
    return rowBytes * height;
}

void fillFileInfo(const GifScanCursor& c, int32_t page, int32_t totalPages, FileInfo* info)
{
    int32_t bits = 1 + std::max(c.ImageFlags & kColorTableSizeMask, c.ScreenFlags & kColorTableSizeMask);
    info->Format = FLT_FORMAT_GIF;
    info->Width = c.ImageWidth;
    info->Height = c.ImageHeight;
    info->BitsPerPixel = bits;
    info->Reserved1 = 0;
    info->Reserved2 = 0;
    info->ImageSize = paddedImageSize(c.ImageWidth, c.ImageHeight, uint32_t(bits));
    const char* compression = c.PageKind ? "None" : "LZW";
    std::memcpy(info->Compression, compression, std::strlen(compression) + 1);
    info->PageNumber = page;
    if (totalPages != 0)
        info->TotalPages = totalPages;
    if (c.LoopPresent) {
        info->Flags |= FLT_INFO_LOOPING;
        info->LoopCount = c.LoopCount;
    }
    info->ScreenWidth = c.ScreenWidth;
    info->ScreenHeight = c.ScreenHeight;
    if (c.ScreenFlags & kColorTableFlag) {
        info->Flags |= FLT_INFO_GLOBAL_PALETTE;
        std::memcpy(info->Palette, c.GlobalPalette, sizeof info->Palette);
        info->BackgroundColor = FLT_PALETTE_INDEX | c.BackgroundIndex;
    }
    if (c.ImageFlags & kInterlaceFlag)
        info->Flags |= FLT_INFO_INTERLACED;
}

// Counts the file's pages with a scan of its own, which stops at the cap.
// Returns 0 when that scan fails.
int32_t countPages(int32_t file)
{
    FileOptions all{FLT_COUNTED_PAGES_MAX};
    FileInfo scratch{};
    return gifScanStream(file, &all, &scratch, nullptr) == FLT_OK ? scratch.PageNumber : 0;
}

int32_t dropCursor(GifScanCursor* cursor, StreamState* state, int32_t result)
{
    krnFreeBlock(cursor);
    if (state)
        state->Cursor = nullptr;
    return result;
}

} // namespace

int32_t gifScanStream(int32_t file, FileOptions* options, FileInfo* info, StreamState* state)
{
    bool counting = state && (state->Flags & FLT_STATE_COUNT_PAGES);
    int32_t totalPages = counting ? countPages(file) : 0;

    GifScanCursor* cursor = state ? state->Cursor : nullptr;
    Walk w{file, cursor, options->PageNumber, 0, 0};
    if (cursor && state->WantedPage == state->CursorPage) {
        w.pageCount = state->CursorPage; // already there: no file access
    } else {
        int32_t result = FLT_OK;
        if (cursor) {
            result = resumeWalk(w, *state);
        } else {
            cursor = static_cast<GifScanCursor*>(krnAllocBlock(sizeof(GifScanCursor), 1));
            if (!cursor)
                return FLT_NO_MEMORY;
            w.cursor = cursor;
            result = readScreen(file, *cursor);
        }
        if (result == FLT_OK)
            result = walkBlocks(w, state);
        if (result != FLT_OK)
            return dropCursor(cursor, state, result);
    }

    cursor->NextOffset = 0;
    fillFileInfo(*cursor, int32_t(w.pageCount), totalPages, info);
    if (state)
        state->Cursor = cursor;
    else
        krnFreeBlock(cursor);
    return FLT_OK;
}
