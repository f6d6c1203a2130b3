// Reads and writes PNG files with libpng.
#pragma once

#include <cstdint>
#include <string>

#include "host/images.h"

namespace zxgif {

// Reads a PNG file, or standard input for "-". A picture that would take
// more than maxMemory to add is refused from its header, before its pixels
// are decoded. Throws HostError ("not a PNG file", libpng's reason for a
// damaged one, the limit).
Picture readPng(const std::string& path, uint64_t maxMemory);

// An RGBA picture that the writer reads one row at a time: rows of width * 4
// bytes from pixels, or, with pixels NULL, fully transparent.
struct RgbaRows {
    int width = 0, height = 0;
    const uint8_t* pixels = nullptr;
};

// Both write to path whole or not at all, or to standard output for "-".
// Throw HostError naming path.
//
// Writes a paletted PNG that holds the image's palette, with a tRNS chunk
// that makes its transparent index transparent.
void writeIndexedPng(const std::string& path, const IndexedImage& image);
// Writes an RGBA PNG row by row from the rows given.
void writeRgbaPng(const std::string& path, const RgbaRows& rows);

} // namespace zxgif
