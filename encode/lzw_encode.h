// The LZW encoder and its code packer: one page's pixels as GIF image data,
// in sub-blocks of 254 bytes.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

struct LzwEncoder {
    int32_t codeSize;
    int32_t maxBits;     // 12, set by the save driver
    int32_t maxCode;
    int32_t codeCeiling; // 4096, set by the save driver
    int32_t hashSize;    // 5003, set by the save driver
    int32_t nextCode;
    int32_t clearPending;
    int32_t initCodeSize;
    int32_t file;
    int32_t clearCode;
    int32_t endCode;
    uint32_t bitBuffer;  // 0, set by the save driver
    int32_t bitCount;    // 0, set by the save driver
    int32_t blockLength;
    int32_t writeFailed; // 1 once a sub-block write came up short: nothing more is written
    uint8_t block[256];
};

constexpr int32_t kLzwHashSize = 5003;
constexpr int32_t kLzwStringSlots = 8192;
constexpr int32_t kLzwCodes = 4096;

// The encoder's tables, the save driver's (one block per page). The hash of
// (prefix, pixel) keys and their codes is the scheme that fixes the output;
// the string table holds the same strings in a form made for speed, and the
// keys in the order their codes were assigned, from which the hash can be
// built again at any moment.
struct LzwTables {
    int32_t hashTable[kLzwHashSize];  // keys, -1 for an empty slot
    uint32_t codeTable[kLzwHashSize]; // the code of the key in the same slot
    uint32_t strings[kLzwStringSlots];
    uint32_t keysByCode[kLzwCodes];
};

// Pulls the host bitmap's rows through params->RowCallback (interlaced with
// FLT_GIF_INTERLACED), converts each to one byte per pixel and compresses.
// Returns 1, the row callback's failing result, or FLT_WRITE_FAILED.
int32_t lzwEncodeImage(SaveParams* params, LzwEncoder* encoder, int32_t initCodeSize,
                       int32_t file, BitmapDescriptor* hostBitmap, BitmapDescriptor* saveBitmap,
                       uint8_t* rowBuffer, uint32_t saveFlags, uintptr_t data1, uintptr_t data2,
                       LzwTables* tables, PaletteInfo* palette);

void lzwPutCode(LzwEncoder* encoder, int32_t code);
