// The decoder behind a ZxgifDecoder handle: the open file, one page cursor
// for the frames and one for single pages, the canvas and the buffers it
// keeps between calls. Every block comes from the kernel.
#pragma once

#include <cstdint>

#include "frames/canvas.h"
#include "zxgif/filter.h"
#include "zxgif/frames.h"

struct ZxgifDecoder {
    int32_t pixelFormat;
    char* name;     // what fltLoad opens: the file's path, or the memory file's /proc name
    int32_t file;   // the kernel handle that fltInfo reads
    int memoryFile; // the memory file's descriptor, -1 for a named file
    int32_t screenWidth;
    int32_t screenHeight;

    // Frames: the cursor of their walk, the page shown next, and the result
    // that ended them (ZXGIF_OK while they go on).
    StreamState frameState;
    int32_t nextPage;
    int32_t framesEnded;
    zxframes::Canvas canvas;

    // zxgifLoadPage: a cursor of its own, so that it never moves the frames,
    // and the index buffer it keeps when the caller gives none.
    StreamState pageState;
    uint8_t* indices;
    uint32_t indicesCapacity;

    // The walk to the end of the file, once it has succeeded.
    bool walkedToEnd;
    int32_t pageCount;
    int32_t loopCount;
};
