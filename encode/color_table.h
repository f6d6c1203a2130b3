// Colour tables as the save driver writes them: sized from the colours a
// page uses, stored as red, green, blue triples; and colour values turned
// into the index of a table entry.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// The bits of the smallest colour table that holds this many colours (1 to 8).
constexpr int32_t gifBitsFor(int32_t colors)
{
    int32_t bits = 1;
    while (bits < 8 && colors > (1 << bits))
        ++bits;
    return bits;
}

// Whether the first 2^bits entries of the two palettes have the same colours
// (the reserved bytes do not count).
bool gifSameColors(const PaletteEntry* a, const PaletteEntry* b, int32_t bits);

// Puts the first 2^bits entries of palette at out, red, green, blue each;
// returns the bytes put (at most 768).
uint32_t gifPutColorTable(uint8_t* out, const PaletteEntry* palette, int32_t bits);

// The palette index that a colour value names: its low byte when it is
// FLT_PALETTE_INDEX with an index, else the entry nearest to its red, green
// and blue among the first 2^bitsPerPixel entries of palette (all 256 for
// a depth above 8, one for a depth below 1).
uint8_t gifColorIndex(uint32_t color, const PaletteEntry* palette, int32_t bitsPerPixel);
