#include "encode/color_table.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "zxgif/kernel.h"

namespace {

static_assert(sizeof(PaletteEntry) == 4 && offsetof(PaletteEntry, Reserved) == 3);
static_assert(std::endian::native == std::endian::little, "the reserved byte is a word's top byte");

// An entry's colour as one word, its reserved byte left out.
uint32_t colorWord(const PaletteEntry& e)
{
    uint32_t word;
    std::memcpy(&word, &e, sizeof word);
    return word & 0x00FFFFFFu;
}

} // namespace

bool gifSameColors(const PaletteEntry* a, const PaletteEntry* b, int32_t bits)
{
    // Every entry is compared, without a branch, so that the loop takes
    // several entries a step; a page's save compares 256 on the way.
    uint32_t differ = 0;
    for (int32_t k = 0; k < (1 << bits); ++k)
        differ |= colorWord(a[k]) ^ colorWord(b[k]);
    return differ == 0;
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
