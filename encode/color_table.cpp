#include "encode/color_table.h"

#include "encode/write_bytes.h"

bool gifSameColors(const PaletteEntry* a, const PaletteEntry* b, int32_t bits)
{
    for (int32_t k = 0; k < (1 << bits); ++k)
        if (a[k].Red != b[k].Red || a[k].Green != b[k].Green || a[k].Blue != b[k].Blue)
            return false;
    return true;
}

int32_t gifWriteColorTable(int32_t file, const PaletteEntry* palette, int32_t bits)
{
    uint8_t rgb[3 * 256];
    const int32_t entries = 1 << bits;
    for (int32_t k = 0; k < entries; ++k) {
        rgb[3 * k] = palette[k].Red;
        rgb[3 * k + 1] = palette[k].Green;
        rgb[3 * k + 2] = palette[k].Blue;
    }
    return gifWriteExact(file, rgb, uint32_t(3 * entries));
}
