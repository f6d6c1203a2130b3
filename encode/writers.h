// Writers of data sub-blocks and of the looping and graphic control extensions.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Each returns 1, or FLT_WRITE_FAILED at the first short write.
int32_t gifWriteSubBlocks(int32_t file, const uint8_t* data, uint32_t length, int32_t terminate);
int32_t gifWriteLoopExtension(int32_t file, const SaveParams* params);
int32_t gifWriteControlExtension(int32_t file, const BitmapDescriptor* saveBitmap,
                                 const PaletteInfo* palette);
