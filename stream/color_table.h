// The colour-table reader: a GIF colour table as palette entries.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Reads a colour table of entries (2 to 256) red, green, blue triples from
// the file's position in one read and stores them in palette as blue,
// green, red, 0. Returns 1, or FLT_READ_FAILED when the file has fewer
// bytes; palette is then partly written.
int32_t gifReadColorTable(int32_t file, uint32_t entries, PaletteEntry* palette);

// Stores the entries red, green, blue triples at rgb in palette as blue,
// green, red, 0: a colour table that was read with the bytes after it.
void gifColorTableFromBytes(const uint8_t* rgb, uint32_t entries, PaletteEntry* palette);
