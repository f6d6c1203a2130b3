/*
 * Builds the frames of an animation by painting palette pages onto one RGBA canvas that lives as
 * long as the compositor. Each show draws a page, copies the canvas out as the frame, then applies
 * the page's disposal, so the canvas is ready for the next page. Because every frame rests on what
 * earlier ones left, pages must be shown in file order, with none skipped.
 */
#include "host/composite.h"

#include <algorithm>

#include "host/host_error.h"

namespace zxgif {
namespace {

// The part of a page's rectangle that lies on the screen.
struct Clip {
    // Half-open: x1 and y1 lie one past the last column and row.
    int x0, y0, x1, y1;
};

// Clamps both edges separately, so a page wholly off the screen gives an empty range, not a
// negative one. On a screen 10 wide, left -5 and width 20 give columns 0 to 10; left 12 and width
// 4 give 10 to 10, and nothing is drawn.
Clip clipToScreen(const PageFacts& f, int screenWidth, int screenHeight)
{
    return {std::clamp(f.left, 0, screenWidth), std::clamp(f.top, 0, screenHeight),
            std::clamp(f.left + f.width, 0, screenWidth), std::clamp(f.top + f.height, 0, screenHeight)};
}

} // namespace

Compositor::Compositor(int screenWidth, int screenHeight)
{
    // Multiplied in 64 bits, since the product could overflow an int, and checked before the
    // canvas is allocated.
    if (uint64_t(screenWidth) * uint64_t(screenHeight) > kMaxPixels)
        throw HostError("the screen (" + std::to_string(screenWidth) + " x " +
                        std::to_string(screenHeight) + ") is too large to composite");
    canvas_.width = screenWidth;
    canvas_.height = screenHeight;
    canvas_.pixels.assign(size_t(screenWidth) * size_t(screenHeight) * 4, 0);
}

void Compositor::draw(const LoadedPage& page)
{
    const PageFacts& f = page.facts;
    Clip clip = clipToScreen(f, canvas_.width, canvas_.height);
    for (int y = clip.y0; y < clip.y1; ++y) {
        const uint8_t* source = page.indices.data() + size_t(y - f.top) * size_t(f.width);
        uint8_t* target = canvas_.pixels.data() + (size_t(y) * size_t(canvas_.width)) * 4;
        for (int x = clip.x0; x < clip.x1; ++x) {
            // Source columns count from the page's own left edge: with left -5, screen column 0
            // reads the page's column 5.
            uint8_t index = source[x - f.left];
            // Tested before the palette, so a transparent index past the palette's end leaves the
            // canvas alone and does not turn black.
            if (index == f.transparentIndex)
                continue;
            uint8_t* pixel = target + size_t(x) * 4;
            if (index < page.palette.size()) {
                const PaletteEntry& e = page.palette[index];
                pixel[0] = e.Red, pixel[1] = e.Green, pixel[2] = e.Blue;
            } else {
                pixel[0] = pixel[1] = pixel[2] = 0; // past the palette: black, as viewers show it
            }
            pixel[3] = 255;
        }
    }
}

void Compositor::clear(const PageFacts& facts)
{
    Clip clip = clipToScreen(facts, canvas_.width, canvas_.height);
    for (int y = clip.y0; y < clip.y1; ++y) {
        uint8_t* row = canvas_.pixels.data() + size_t(y) * size_t(canvas_.width) * 4;
        std::fill(row + size_t(clip.x0) * 4, row + size_t(clip.x1) * 4, uint8_t(0));
    }
}

RgbaImage Compositor::show(const LoadedPage& page)
{
    constexpr int kRestoreBackground = 2, kRestorePrevious = 3;
    // Copied only for disposal 3, which spares other pages a second screen-sized copy; it must be
    // taken before draw changes the canvas.
    RgbaImage before;
    if (page.facts.disposal == kRestorePrevious)
        before = canvas_;
    draw(page);
    // Taken before the disposal, which would otherwise wipe the page out of its own frame.
    RgbaImage frame = canvas_;
    if (page.facts.disposal == kRestoreBackground)
        clear(page.facts);
    else if (page.facts.disposal == kRestorePrevious)
        canvas_ = std::move(before);
    return frame;
}

} // namespace zxgif
