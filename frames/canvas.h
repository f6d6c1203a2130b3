// The screen-sized canvas that frames are composited on, and what the page
// shown last leaves to do before the next one is drawn.
#pragma once

#include <cstdint>

#include "frames/pixel_table.h"

namespace zxframes {

// A rectangle of the screen: columns x0 to x1 and rows y0 to y1, ends
// excluded.
struct Rect {
    int32_t x0, y0, x1, y1;
    int32_t width() const { return x1 - x0; }
    int32_t height() const { return y1 - y0; }
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Returns the part of a page's rectangle that lies on a screen of the given
// size.
Rect clipToScreen(int64_t left, int64_t top, int64_t width, int64_t height, int32_t screenWidth,
                  int32_t screenHeight);

struct Canvas {
    uint8_t* pixels; // width × height × 4 bytes; NULL until the first frame
    int32_t width;
    int32_t height;
    // The disposal that the page shown last asks for, over its rectangle on
    // the screen.
    int32_t pendingDisposal;
    Rect pendingRect;
    // The canvas under the page shown last, row after row of pendingRect,
    // when it has disposal 3 and drew something.
    uint8_t* saved;
    uint32_t savedCapacity;
    bool savedValid;
};

// Allocates a fully transparent canvas of width × height the first time it
// is called. Returns ZXGIF_OK, ZXGIF_TOO_LARGE or ZXGIF_NO_MEMORY.
int32_t prepareCanvas(Canvas& canvas, int32_t width, int32_t height);
// Makes every pixel transparent again and drops any pending disposal.
void clearCanvas(Canvas& canvas);
// Carries out the pending disposal.
void disposePending(Canvas& canvas);
// Keeps the pixels of rect for a later disposal 3. Returns ZXGIF_OK or
// ZXGIF_NO_MEMORY.
int32_t saveUnder(Canvas& canvas, const Rect& rect);
// Draws the columns of clip of one row of a page's indices onto canvas row
// y; indices[0] is at column left.
void drawRow(Canvas& canvas, const uint8_t* indices, int32_t y, int32_t left, const Rect& clip,
             const PixelTable& table);
void freeCanvas(Canvas& canvas);

} // namespace zxframes
