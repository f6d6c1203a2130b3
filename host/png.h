// PNG files read and written with libpng.
#pragma once

#include <string>

#include "host/images.h"

namespace zxgif {

// Throws HostError ("not a PNG file", libpng's reason for a damaged one).
Picture readPng(const std::string& path);

// A paletted PNG holding the image's palette, with a tRNS chunk that makes
// its transparent index transparent. Throws HostError naming path.
void writeIndexedPng(const std::string& path, const IndexedImage& image);
void writeRgbaPng(const std::string& path, const RgbaImage& image);

} // namespace zxgif
