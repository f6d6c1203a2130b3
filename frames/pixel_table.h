// Maps each palette index of a page to the pixel it is drawn as, in the
// decoder's pixel format.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

namespace zxframes {

struct PixelTable {
    uint8_t pixel[256][4];
    int32_t transparent; // the index that is not drawn, -1 for none
};

// Fills table for the page that a load describes in bitmap: the palette
// handle's colours with alpha 255, opaque black past them, and alpha 0 for
// the transparent index.
void pixelTableOf(const BitmapDescriptor& bitmap, int32_t pixelFormat, PixelTable& table);

} // namespace zxframes
