// The colour-table reader. The whole table comes in one read, so that a
// table costs one call to the kernel however many entries it has.
#include "stream/color_table.h"

#include "stream/walk.h"

void gifColorTableFromBytes(const uint8_t* rgb, uint32_t entries, PaletteEntry* palette)
{
    for (uint32_t k = 0; k < entries; ++k)
        palette[k] = PaletteEntry{rgb[3 * k + 2], rgb[3 * k + 1], rgb[3 * k], 0};
}

int32_t gifReadColorTable(int32_t file, uint32_t entries, PaletteEntry* palette)
{
    uint8_t rgb[3 * 256];
    if (gifReadExact(file, rgb, 3 * entries) != FLT_OK)
        return FLT_READ_FAILED;
    gifColorTableFromBytes(rgb, entries, palette);
    return FLT_OK;
}
