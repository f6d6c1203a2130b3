/*
 * Composites pages onto one canvas of 4-byte pixels, which prepareCanvas must have allocated
 * before anything is drawn. For each page, disposePending first undoes what the last page asked
 * for, saveUnder then copies the pixels about to be covered if the page has disposal 3, and
 * drawRow paints the rows. The caller records the new disposal and rectangle afterwards. That
 * rectangle must equal the one given to saveUnder, because the saved rows are packed to its width.
 */
#include "frames/canvas.h"

#include <algorithm>
#include <cstring>

#include "zxgif/frames.h"
#include "zxgif/kernel.h"

namespace zxframes {
namespace {

constexpr int32_t kRestoreBackground = 2;
constexpr int32_t kRestorePrevious = 3;
constexpr size_t kBytesPerPixel = 4;

uint8_t* pixelAt(const Canvas& canvas, int32_t x, int32_t y)
{
    return canvas.pixels + (size_t(y) * size_t(canvas.width) + size_t(x)) * kBytesPerPixel;
}

void clearRect(Canvas& canvas, const Rect& rect)
{
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        std::memset(pixelAt(canvas, rect.x0, y), 0, size_t(rect.width()) * kBytesPerPixel);
}

void restoreSaved(Canvas& canvas, const Rect& rect)
{
    // Saved rows lie end to end, so the source moves by the rectangle's width while the target
    // moves by the canvas's.
    size_t rowBytes = size_t(rect.width()) * kBytesPerPixel;
    const uint8_t* from = canvas.saved;
    for (int32_t y = rect.y0; y < rect.y1; ++y, from += rowBytes)
        std::memcpy(pixelAt(canvas, rect.x0, y), from, rowBytes);
}

} // namespace

Rect clipToScreen(int64_t left, int64_t top, int64_t width, int64_t height, int32_t screenWidth,
                  int32_t screenHeight)
{
    // The sums are made in 64 bits, so left + width cannot wrap. On a screen 100 wide, left -10
    // and width 50 give columns 0 to 40; left 120 gives 100 to 100, which is empty.
    auto clamp = [](int64_t v, int32_t end) { return int32_t(std::clamp<int64_t>(v, 0, end)); };
    return {clamp(left, screenWidth), clamp(top, screenHeight), clamp(left + width, screenWidth),
            clamp(top + height, screenHeight)};
}

int32_t prepareCanvas(Canvas& canvas, int32_t width, int32_t height)
{
    if (canvas.pixels)
        return ZXGIF_OK;
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    // The limit is tested on the 64-bit count, before the byte count is narrowed to 32 bits.
    if (pixels > ZXGIF_MAX_PIXELS)
        return ZXGIF_TOO_LARGE;
    // A screen of no pixels still gets a block, so that a frame always has one.
    uint32_t bytes = uint32_t(std::max<uint64_t>(pixels * kBytesPerPixel, 1));
    canvas.pixels = static_cast<uint8_t*>(krnMemAllocZeroed(bytes, 1));
    if (!canvas.pixels)
        return ZXGIF_NO_MEMORY;
    canvas.width = width;
    canvas.height = height;
    return ZXGIF_OK;
}

void clearCanvas(Canvas& canvas)
{
    if (canvas.pixels)
        clearRect(canvas, Rect{0, 0, canvas.width, canvas.height});
    // Both blocks stay allocated for reuse; only the state left by the last page is dropped.
    canvas.pendingDisposal = 0;
    canvas.savedValid = false;
}

void disposePending(Canvas& canvas)
{
    // Disposal 3 without a valid copy, as for a page wholly off the screen, changes nothing, and
    // other values leave the page in place.
    if (canvas.pendingDisposal == kRestoreBackground)
        clearRect(canvas, canvas.pendingRect);
    else if (canvas.pendingDisposal == kRestorePrevious && canvas.savedValid)
        restoreSaved(canvas, canvas.pendingRect);
    canvas.pendingDisposal = 0;
    canvas.savedValid = false;
}

int32_t saveUnder(Canvas& canvas, const Rect& rect)
{
    // The rectangle lies on the canvas, so its bytes fit in 32 bits.
    uint32_t bytes = uint32_t(size_t(rect.width()) * size_t(rect.height()) * kBytesPerPixel);
    if (bytes > canvas.savedCapacity) {
        // The old bytes are of no further use, so a new block replaces the
        // old one without a copy.
        krnMemFree(canvas.saved);
        canvas.saved = static_cast<uint8_t*>(krnMemAlloc(bytes));
        // Capacity falls to 0 with a failed block, so the next call allocates again instead of
        // writing through NULL.
        canvas.savedCapacity = canvas.saved ? bytes : 0;
        if (!canvas.saved)
            return ZXGIF_NO_MEMORY;
    }
    size_t rowBytes = size_t(rect.width()) * kBytesPerPixel;
    uint8_t* to = canvas.saved;
    for (int32_t y = rect.y0; y < rect.y1; ++y, to += rowBytes)
        std::memcpy(to, pixelAt(canvas, rect.x0, y), rowBytes);
    canvas.savedValid = true;
    return ZXGIF_OK;
}

void drawRow(Canvas& canvas, const uint8_t* indices, int32_t y, int32_t left, const Rect& clip,
             const PixelTable& table)
{
    uint8_t* target = pixelAt(canvas, 0, y);
    for (int32_t x = clip.x0; x < clip.x1; ++x) {
        // The row starts at the page's own left edge, which may be off the screen: with left -10,
        // column 0 reads indices[10].
        uint8_t index = indices[x - left];
        if (index != table.transparent)
            std::memcpy(target + size_t(x) * kBytesPerPixel, table.pixel[index], kBytesPerPixel);
    }
}

void freeCanvas(Canvas& canvas)
{
    krnMemFree(canvas.pixels);
    krnMemFree(canvas.saved);
    canvas = Canvas{};
}

} // namespace zxframes
