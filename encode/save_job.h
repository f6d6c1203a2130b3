// What one fltSave call works with, handed between the pieces of the save
// driver.
#pragma once

#include <cstdint>

#include "encode/lzw_encode.h"
#include "zxgif/filter.h"

constexpr uint32_t kCopyBufferBytes = 10240;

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

struct SaveJob {
    SaveParams* params;
    BitmapDescriptor* saveBitmap; // made by the prepare callback
    PaletteInfo* palette;         // made by the prepare callback
    uint32_t saveFlags;           // SaveParams.SaveFlags once the prepare callback has run

    // Working memory, all taken before the file is touched.
    uint8_t* rowBuffer;
    LzwTables* tables;
    uint8_t* copyBuffer; // only when the page may have to move

    int32_t file;
    bool adding;          // the page goes into an existing file, at point
    AppendPoint point;
    int32_t globalBits;   // size of the file's global colour table
    PaletteEntry globalPalette[256];
};
