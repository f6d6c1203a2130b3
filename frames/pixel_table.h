// The pixel each palette index of a page is drawn as, in the decoder's
// pixel format.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

namespace zxframes {

struct PixelTable {
    uint8_t pixel[256][4];
    int32_t transparent; // the index that is not drawn, -1 for none
};

// The table of the page a load describes in bitmap: its palette handle's
// colours with alpha 255, opaque black past them, alpha 0 for the
// transparent index.
void pixelTableOf(const BitmapDescriptor& bitmap, int32_t pixelFormat, PixelTable& table);

} // namespace zxframes
