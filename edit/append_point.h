// The append point of an existing GIF file: where an added page goes. This
// file checks that the file can take a page, and puts the file back when
// adding fails.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Where an existing file is added to: the walk stopped on its trailer (or
// the zero byte standing for one) at offset, which held byte; the file was
// length bytes long and held pages image pages, the last of which ended
// right before afterLastImage.
struct AppendPoint {
    uint32_t offset;
    uint8_t byte;
    uint32_t length;
    int32_t pages;
    uint32_t afterLastImage;
};

// Reads the file's head and walks its blocks to the trailer. Returns 1 and
// stores the append point, the global colour table's size in *globalBits (0
// without one) and its entries in palette; returns FLT_BAD_FORMAT when the
// file is not a GIF whose blocks can all be read.
int32_t gifFindAppendPoint(int32_t file, AppendPoint* point, int32_t* globalBits,
                           PaletteEntry palette[256]);

// Puts the file back as it was before a page was written at the append
// point: cut to its former length, the trailer byte restored. It does what
// the file allows; there is nothing left to report a failure to.
void gifRestoreAppendPoint(int32_t file, const AppendPoint& point);
