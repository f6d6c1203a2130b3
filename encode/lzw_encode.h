// The LZW encoder and its code packer: one page's pixels as GIF image data,
// in sub-blocks of 254 bytes.
#pragma once

#include <cstdint>

#include "encode/output_buffer.h"
#include "zxgif/filter.h"

constexpr int32_t kLzwHashSize = 5003;
constexpr int32_t kLzwStringSlots = 16384;
constexpr int32_t kLzwCodes = 4096;
// A sub-block's 254 bytes, and room for the packer's 8-byte stores past them.
constexpr int32_t kLzwBlockBytes = 256 + 16;

struct LzwEncoder {
    int32_t codeSize;
    int32_t maxBits; // 12, set by the save driver
    int32_t maxCode;
    int32_t codeCeiling; // 4096, set by the save driver
    int32_t hashSize;    // 5003, set by the save driver
    int32_t nextCode;
    int32_t clearPending;
    int32_t initCodeSize;
    OutputBuffer* out; // where the sub-blocks go
    int32_t clearCode;
    int32_t endCode;
    uint32_t bitBuffer; // 0, set by the save driver
    int32_t bitCount;   // 0, set by the save driver
    int32_t blockLength;
    uint8_t block[kLzwBlockBytes];
};

// The encoder's tables, the save driver's (one block per page): the string
// table of the encoder's own, after it the pair table, which holds for
// each code the code of the string two pixels longer that followed it last,
// and the run table, which holds for each code the code of the string that
// a run of one pixel made of it last. They answer for as long as they give
// the same answers as the hash of (prefix, pixel) keys that fixes the
// output; from then on to the next clear code the hash, with the codes of
// its keys in a parallel table, takes over the memory of the first two.
constexpr int32_t kLzwTableWords = kLzwStringSlots + 2 * kLzwCodes;
struct LzwTables {
    uint32_t words[kLzwTableWords];
};
static_assert(2 * kLzwHashSize <= kLzwTableWords);

// Pulls the host bitmap's rows through params->RowCallback (interlaced with
// FLT_GIF_INTERLACED), converts each to one byte per pixel, compresses, and
// puts the data sub-blocks into out. Returns 1, the row callback's failing
// result, or FLT_WRITE_FAILED once a write of out came up short.
int32_t lzwEncodeImage(SaveParams* params, LzwEncoder* encoder, int32_t initCodeSize,
                       OutputBuffer* out, BitmapDescriptor* hostBitmap, BitmapDescriptor* saveBitmap,
                       uint8_t* rowBuffer, uint32_t saveFlags, uintptr_t data1, uintptr_t data2,
                       LzwTables* tables, PaletteInfo* palette);

// Appends one code at the encoder's width, with the width rules after it;
// whole sub-blocks go to encoder->out, and the end code sends the rest.
void lzwPutCode(LzwEncoder* encoder, int32_t code);
