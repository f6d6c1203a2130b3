// Pictures as the tool moves them between GIF pages and PNG files, and the
// reduction of a picture to a GIF page's palette and indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/command_line.h"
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

// The most memory that one picture may take, --max-memory: a GIF's 16-bit
// sizes allow pages of 4 gigapixels, and a PNG of a few kilobytes may claim
// one, which would take all of a machine's memory (or a day of writing)
// before anything useful happened. The limit is checked against what the
// tool is about to allocate, before it allocates it.
constexpr uint64_t kDefaultMaxMemory = uint64_t(1) << 30;

// Declares --max-memory, and reads its value or the default.
OptionSyntax maxMemoryOption();
uint64_t maxMemoryOf(const Arguments& args);

// The bytes a pixel that the tool holds for one picture of a given size. An
// added PNG takes its RGBA pixels, their indices and what the colour
// reduction keeps (7.2 bytes a pixel measured for a 4000 x 3000 photo); an
// extracted page takes its indices; a composited frame takes its canvas
// and, for pages that restore what was under them, a copy of the part they
// cover.
constexpr uint64_t kBytesPerPixelToAdd = 7;
constexpr uint64_t kBytesPerPixelOfAPage = 1;
constexpr uint64_t kBytesPerPixelToComposite = 8;

// Throws HostError when width x height pixels at bytesPerPixel take more
// than limit bytes: "the picture (16000 x 16000) would take 1.4 GiB, more
// than the 1 GiB that --max-memory allows". what names the picture.
void checkMemory(const std::string& what, uint64_t width, uint64_t height, uint64_t bytesPerPixel,
                 uint64_t limit);

// Writes a size as the limit's messages do: "512 MiB", "1.4 GiB".
std::string sizeInWords(uint64_t bytes);

// Reduces a picture to at most maxColors entries (2 to 256). A paletted
// picture stays as it is when its indices fit; otherwise the palette is the
// picture's distinct colours exactly, when there are few enough, or else
// one that libimagequant chooses. libimagequant works on the picture's own
// pixels, so the picture is taken, not copied. Pixels less than half opaque
// become one transparent entry. reduced tells whether the
// picture had more colours than maxColors. Throws HostError.
IndexedImage toIndexed(Picture&& picture, int maxColors, bool* reduced = nullptr);

// Pages added to a file share its global colour table when they can: this
// rewrites the image to the global table's indices when each of its colours
// is there (and, for a transparent image, an entry is left over for
// transparency), so that no local table is written; returns whether it did.
bool useGlobalPalette(IndexedImage& image, const std::vector<PaletteEntry>& global);

} // namespace zxgif
