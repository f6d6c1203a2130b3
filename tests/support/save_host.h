// A host for fltSave in tests: a page of palette indices held at any depth,
// the three save callbacks, and counts of how they were called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zxgif/filter.h"

namespace zxtest {

// One page as a host hands it to fltSave.
struct Page {
    int width = 1, height = 1;
    int bits = 8;                      // depth of the save bitmap's rows
    std::vector<uint8_t> indices;      // width × height, top row first
    std::vector<uint8_t> rgb;          // the page's colours, red, green, blue each
    int left = 0, top = 0;
    int delayMs = 0, disposal = 0;
    int transparent = -1;              // index, -1 for none
    bool userInput = false;
};

// Returns count colours, colour k being (k, 255 - k, 3 k).
std::vector<uint8_t> rampColors(int count);
// Returns a page of width × height indices that cycle through colors
// colours, held at bits bits per pixel.
Page gradientPage(int width, int height, int colors, int bits);

struct SaveHost {
    Page page;
    BitmapDescriptor host{};
    BitmapDescriptor save{};
    PaletteInfo palette{};
    CommentRecord comment{};
    SaveParams params{};
    std::vector<uint8_t> rows;         // the save bitmap's stored rows, packed at page.bits

    int32_t prepareResult = 1;         // what the prepare callback answers
    int failRow = -1;                  // row index whose fetch fails with rowFailure
    int32_t rowFailure = -3;
    int prepareCalls = 0, releaseCalls = 0, releasesAfterFailedPrepare = 0;
    std::vector<int> rowsAsked;

    // Sets up host and save bitmaps, palette and parameters for the page;
    // the GIF flags, page number and screen stay the caller's to set.
    explicit SaveHost(const Page& p, bool bottomUp = false);
    void setComment(const std::string& text);
    int32_t saveTo(const std::string& path);

private:
    std::string commentText_;
    std::string path_;
};

} // namespace zxtest
