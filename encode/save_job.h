// What one fltSave call works with, handed between the pieces of the save
// driver.
#pragma once

#include <cstdint>

#include "edit/append_point.h"
#include "encode/lzw_encode.h"
#include "encode/output_buffer.h"
#include "zxgif/filter.h"

struct SaveJob {
    SaveParams* params;
    BitmapDescriptor* saveBitmap; // made by the prepare callback
    PaletteInfo* palette;         // made by the prepare callback
    uint32_t saveFlags;           // SaveParams.SaveFlags once the prepare callback has run

    // Working memory, all taken before the file is touched.
    uint8_t* rowBuffer;
    LzwTables* tables;
    uint8_t* copyBuffer; // only when the page may have to move
    uint8_t* outputBytes;
    uint32_t outputCapacity;

    int32_t file;
    OutputBuffer out; // the page's bytes on their way to the file
    bool adding;      // the page goes into an existing file, at point
    AppendPoint point;
    int32_t globalBits; // size of the file's global colour table
    PaletteEntry globalPalette[256];
};
