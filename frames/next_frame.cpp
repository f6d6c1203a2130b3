// Frames: each page is composited on the canvas over what the pages before
// it left, row by row as the filter delivers them.
#include <cstring>

#include "frames/canvas.h"
#include "frames/decoder.h"
#include "frames/page_load.h"
#include "zxgif/frames.h"

namespace {

using zxframes::Canvas;
using zxframes::PixelTable;
using zxframes::Rect;

// One page being drawn. startDrawing sets it up from the load's facts at the
// page's first row.
struct PageDrawing {
    Canvas* canvas;
    int32_t pixelFormat;
    bool started;
    PixelTable table;
    int32_t left, top;
    Rect clip;
    int32_t rowsLeft; // rows of clip still to come
    bool stopEarly;   // the page has rows off the screen that need no decoding
};

// Sets up the drawing at the page's first row, by which time the load has
// told the page's offset, palette and disposal.
int32_t startDrawing(PageDrawing& d, const BitmapDescriptor& bitmap)
{
    d.started = true;
    zxframes::pixelTableOf(bitmap, d.pixelFormat, d.table);
    d.left = zxframes::pageLeft(bitmap);
    d.top = zxframes::pageTop(bitmap);
    d.clip = zxframes::clipToScreen(d.left, d.top, bitmap.Width, bitmap.Height, d.canvas->width,
                                    d.canvas->height);
    d.rowsLeft = d.clip.empty() ? 0 : d.clip.height();
    d.stopEarly = d.rowsLeft < bitmap.Height;
    constexpr int32_t kRestorePrevious = 3;
    if (bitmap.DisposalMethod == kRestorePrevious && !d.clip.empty())
        return zxframes::saveUnder(*d.canvas, d.clip);
    return ZXGIF_OK;
}

int32_t drawPageRow(FileInfo*, BitmapDescriptor* bitmap, uint8_t* row, uint32_t, int32_t rowNumber,
                    int32_t, uintptr_t userData)
{
    auto& d = *reinterpret_cast<PageDrawing*>(userData);
    if (!d.started) {
        int32_t result = startDrawing(d, *bitmap);
        if (result != ZXGIF_OK)
            return result;
    }
    int64_t y = int64_t(d.top) + rowNumber;
    if (y >= d.clip.y0 && y < d.clip.y1 && !d.clip.empty()) {
        zxframes::drawRow(*d.canvas, row, int32_t(y), d.left, d.clip, d.table);
        d.rowsLeft -= 1;
    }
    return d.stopEarly && d.rowsLeft == 0 ? zxframes::kEnoughRows : FLT_OK;
}

// Draws the next page and fills frame with its facts.
int32_t showNextPage(ZxgifDecoder& decoder, ZxgifFrame& frame)
{
    Canvas& canvas = decoder.canvas;
    int32_t result = zxframes::prepareCanvas(canvas, decoder.screenWidth, decoder.screenHeight);
    if (result != ZXGIF_OK)
        return result;
    FileInfo info;
    result = zxframes::seekPage(decoder, decoder.frameState, decoder.nextPage, info);
    if (result != ZXGIF_OK)
        return result;
    zxframes::disposePending(canvas);
    PageDrawing drawing{};
    drawing.canvas = &canvas;
    drawing.pixelFormat = decoder.pixelFormat;
    BitmapDescriptor bitmap;
    result = zxframes::loadPage(decoder, decoder.frameState, info, drawPageRow, &drawing, bitmap, nullptr);
    if (result != ZXGIF_OK)
        return result;
    canvas.pendingDisposal = bitmap.DisposalMethod;
    canvas.pendingRect = zxframes::clipToScreen(zxframes::pageLeft(bitmap), zxframes::pageTop(bitmap),
                                                bitmap.Width, bitmap.Height, canvas.width, canvas.height);
    frame.Pixels = canvas.pixels;
    frame.Width = canvas.width;
    frame.Height = canvas.height;
    frame.Page = decoder.nextPage;
    frame.DelayMs = bitmap.Delay;
    frame.IsText = zxframes::isTextPage(info);
    decoder.nextPage += 1;
    return ZXGIF_OK;
}

size_t frameBytes(const ZxgifDecoder& decoder)
{
    return size_t(decoder.screenWidth) * size_t(decoder.screenHeight) * 4;
}

} // namespace

extern "C" {

ZXGIF_FRAMES_API int32_t zxgifNextFrame(ZxgifDecoder* decoder, uint8_t* pixels, size_t size,
                                        ZxgifFrame* frame)
{
    if (!decoder || !frame)
        return ZXGIF_INVALID_ARGUMENT;
    if (decoder->framesEnded != ZXGIF_OK)
        return decoder->framesEnded;
    if (pixels && size < frameBytes(*decoder))
        return ZXGIF_BUFFER_TOO_SMALL;
    ZxgifFrame shown{};
    int32_t result = showNextPage(*decoder, shown);
    if (result != ZXGIF_OK) {
        decoder->framesEnded = result;
        return result;
    }
    if (pixels) {
        std::memcpy(pixels, shown.Pixels, frameBytes(*decoder));
        shown.Pixels = pixels;
    }
    *frame = shown;
    return ZXGIF_OK;
}

ZXGIF_FRAMES_API int32_t zxgifRewind(ZxgifDecoder* decoder)
{
    if (!decoder)
        return ZXGIF_INVALID_ARGUMENT;
    zxframes::clearCanvas(decoder->canvas);
    decoder->nextPage = 1;
    decoder->framesEnded = ZXGIF_OK;
    return ZXGIF_OK;
}
}
