// Frames as a browser shows an animation: each page drawn on a screen-sized
// canvas over what the pages before it left there.
#pragma once

#include "host/gif_source.h"
#include "host/images.h"

namespace zxgif {

class Compositor {
public:
    // A canvas of the logical screen's size, fully transparent. Throws
    // HostError when the screen is too large to hold.
    Compositor(int screenWidth, int screenHeight);

    // Draws the page at its offset, clipped to the screen, skipping its
    // transparent index; returns the frame as it is shown. Afterwards the
    // page's disposal applies: 2 clears its rectangle to transparent, 3 puts
    // back the canvas as it was before the page.
    RgbaImage show(const LoadedPage& page);

private:
    void draw(const LoadedPage& page);
    void clear(const PageFacts& facts);

    RgbaImage canvas_;
};

} // namespace zxgif
