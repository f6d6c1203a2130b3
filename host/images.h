// Pictures as the tool moves them between GIF pages and PNG files.
#pragma once

#include <cstdint>
#include <vector>

#include "zxgif/filter.h"

namespace zxgif {

// One index a byte, top row first.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<PaletteEntry> palette;
    int transparentIndex = -1; // -1: none
    std::vector<uint8_t> indices;
};

// Four bytes a pixel, red, green, blue, alpha; top row first.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A bound on the pixels of one picture the tool holds in memory: a GIF's
// 16-bit sizes allow pictures of 4 gigapixels that a damaged header claims
// and no machine holds.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

} // namespace zxgif
