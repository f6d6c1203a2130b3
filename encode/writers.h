// Writers of data sub-blocks and of the looping and graphic control
// extensions, into the page's output buffer.
#pragma once

#include <cstdint>

#include "encode/output_buffer.h"
#include "zxgif/filter.h"

// Puts length bytes of data as sub-blocks of blockSize bytes (1 to 255),
// the last one holding the rest; no terminator. The comment's text goes in
// sub-blocks of 255 bytes, the image data in sub-blocks of 254.
void gifPutSubBlocks(OutputBuffer& out, const uint8_t* data, uint32_t length, uint32_t blockSize);

// Each returns 1, or FLT_WRITE_FAILED once a write of the buffer came up
// short; nothing more reaches the file after that.
//
// The data in sub-blocks of 255 bytes, then the zero-length terminator when
// terminate is nonzero.
int32_t gifWriteSubBlocks(OutputBuffer& out, const uint8_t* data, uint32_t length,
                          int32_t terminate);
// The looping extension, only when params->GifFlags has FLT_GIF_LOOPING.
int32_t gifWriteLoopExtension(OutputBuffer& out, const SaveParams* params);
int32_t gifWriteControlExtension(OutputBuffer& out, const BitmapDescriptor* saveBitmap,
                                 const PaletteInfo* palette);
