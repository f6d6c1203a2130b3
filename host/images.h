// Pictures as the tool moves them between GIF pages and PNG files, and the
// reduction of a picture to a GIF page's palette and indices.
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

// A picture as a file gave it: a paletted one keeps its palette and indices
// as they are, any other kind is 8-bit RGBA.
struct Picture {
    bool paletted = false; // indexed holds the file's palette and indices as they are
    IndexedImage indexed;  // paletted files; transparentIndex: the first fully transparent entry
    RgbaImage rgba;        // every other kind of picture, converted to 8-bit RGBA
};

// A bound on the pixels of one picture the tool holds in memory: a GIF's
// 16-bit sizes allow pictures of 4 gigapixels that a damaged header claims
// and no machine holds.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// At most maxColors entries (2 to 256): a paletted picture as it is when its
// indices fit; else the picture's distinct colours exactly when there are
// few enough; else a palette that libimagequant chooses. Pixels less than
// half opaque become one transparent entry. Throws HostError.
IndexedImage toIndexed(const Picture& picture, int maxColors);

// Pages added to a file share its global colour table when they can: this
// rewrites the image to the global table's indices when each of its colours
// is there (and, for a transparent image, an entry is left over for
// transparency), so that no local table is written; returns whether it did.
bool useGlobalPalette(IndexedImage& image, const std::vector<PaletteEntry>& global);

} // namespace zxgif
