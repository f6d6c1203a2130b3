/*
 * Builds the 256-entry lookup from palette index to four-byte pixel, so any index byte finds an
 * entry however short the palette is.
 */
#include "frames/pixel_table.h"

#include <algorithm>
#include <cstring>

#include "zxgif/frames.h"
#include "zxgif/kernel.h"

namespace zxframes {

void pixelTableOf(const BitmapDescriptor& bitmap, int32_t pixelFormat, PixelTable& table)
{
    PaletteEntry entries[256];
    // A negative count becomes 0, which leaves the whole table black.
    int32_t colors = std::clamp(krnPaletteHandleEntries(bitmap.Palette, entries, 256), 0, 256);
    bool bgra = pixelFormat == ZXGIF_BGRA;
    for (int32_t i = 0; i < colors; ++i) {
        const PaletteEntry& e = entries[i];
        uint8_t* p = table.pixel[i];
        p[0] = bgra ? e.Blue : e.Red;
        p[1] = e.Green;
        p[2] = bgra ? e.Red : e.Blue;
        p[3] = 255;
    }
    // Indices past the palette are black, as viewers show them.
    for (int32_t i = colors; i < 256; ++i) {
        static constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};
        std::memcpy(table.pixel[i], kOpaqueBlack, 4);
    }
    table.transparent = (bitmap.Flags & FLT_BITMAP_TRANSPARENT) ? int32_t(bitmap.TransparentColor & 0xFF) : -1;
    // Comes last so that it also clears alpha past the palette, as for index 200 with 16 colours;
    // the colour bytes stay.
    if (table.transparent >= 0)
        table.pixel[table.transparent][3] = 0;
}

} // namespace zxframes
