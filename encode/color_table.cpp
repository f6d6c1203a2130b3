#include "encode/color_table.h"

#include "zxgif/kernel.h"

bool gifSameColors(const PaletteEntry* a, const PaletteEntry* b, int32_t bits)
{
    for (int32_t k = 0; k < (1 << bits); ++k)
        if (a[k].Red != b[k].Red || a[k].Green != b[k].Green || a[k].Blue != b[k].Blue)
            return false;
    return true;
}

uint32_t gifPutColorTable(uint8_t* out, const PaletteEntry* palette, int32_t bits)
{
    const int32_t entries = 1 << bits;
    for (int32_t k = 0; k < entries; ++k) {
        out[3 * k] = palette[k].Red;
        out[3 * k + 1] = palette[k].Green;
        out[3 * k + 2] = palette[k].Blue;
    }
    return uint32_t(3 * entries);
}

uint8_t gifColorIndex(uint32_t color, const PaletteEntry* palette, int32_t bitsPerPixel)
{
    if ((color & FLT_COLOR_TAG_MASK) == FLT_PALETTE_INDEX)
        return uint8_t(color);
    const int32_t entries = bitsPerPixel < 1   ? 1
                            : bitsPerPixel > 8 ? 256
                                               : 1 << bitsPerPixel;
    return uint8_t(krnNearestPaletteIndex(palette, entries, int32_t(color & 0xFF),
                                          int32_t((color >> 8) & 0xFF),
                                          int32_t((color >> 16) & 0xFF)));
}
