// An existing GIF file as the save driver adds a page to it: the check that
// it can take one, and the way back when adding fails.
#pragma once

#include <cstdint>

#include "encode/save_job.h"

// Reads the file's head and walks its blocks to the trailer. 1 with the
// append point, the global colour table's size in *globalBits (0 without
// one) and its entries in palette; FLT_BAD_FORMAT when the file is not a
// GIF whose blocks can all be read.
int32_t gifFindAppendPoint(int32_t file, AppendPoint* point, int32_t* globalBits,
                           PaletteEntry palette[256]);

// Puts the file back as it was before a page was written at the append
// point: cut to its former length, the trailer byte restored.
void gifRestoreAppendPoint(int32_t file, const AppendPoint& point);
