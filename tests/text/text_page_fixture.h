// Plain-text pages in tests: a file holding one, loaded through
// gifLoadTextPage with the file positioned as the page cursor says, and what
// the row callback saw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdi/testing.h"
#include "kernel/testing.h"
#include "support/gif_builder.h"

namespace texttest {

using zxtest::Bytes;

struct TextPageRecipe {
    uint16_t width = 40;
    uint16_t height = 8;
    uint8_t cellWidth = 8;
    uint8_t cellHeight = 8;
    uint8_t foreground = 1;
    uint8_t background = 0;
    std::string text;
    int chunk = 255; // bytes a text sub-block
};

// A GIF89a file whose only page is the plain text extension.
std::string writeTextGif(const TextPageRecipe& recipe);

struct LoadSetup {
    int32_t depth = 8;          // BitmapDescriptor.BitsPerPixel
    int32_t stopAtRow = -1;     // the callback returns stopResult on this row
    int32_t stopResult = 2;
    std::function<void()> arm;  // fault controls, armed just before the page is drawn
};

struct Delivery {
    int32_t result = 0;
    std::vector<Bytes> rows; // the packed bytes of each row delivered
    std::vector<uint32_t> flags;
    std::vector<int32_t> rowNumbers;
    bool argumentsPassedThrough = true; // FileInfo, Bitmap, row count and user data
    uint32_t dataOffset = 0;            // the first text sub-block
    uint32_t positionAfter = 0;         // the file position the page left
    KrnTestCounters kernel{};           // calls the page made
    GdiTestCounters gdi{};
};

// Scans the file to page 1, seeks to its first text sub-block and loads it.
Delivery loadTextPage(const std::string& path, const LoadSetup& setup = {});

// Renders recipe at 8 bits per pixel with foreground 1 and background 0:
// true where a glyph pixel is set.
using Ink = std::vector<std::vector<bool>>;
Ink inkOf(TextPageRecipe recipe);

// Whether any glyph pixel lies in the rectangle.
bool anyInk(const Ink& ink, int left, int top, int width, int height);

// Pixel i of a packed row (1 to 7 bits) or a byte row.
uint8_t pixelOf(const Bytes& row, int i, int depth);

} // namespace texttest
