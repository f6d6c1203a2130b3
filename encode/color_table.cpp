#include "encode/color_table.h"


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
