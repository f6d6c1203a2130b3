// PNG files read with libpng.
#pragma once

#include <string>

#include "host/images.h"

namespace zxgif {

struct PngPicture {
    bool paletted = false; // indexed holds the file's palette and indices as they are
    IndexedImage indexed;  // paletted files; transparentIndex: the first fully transparent entry
    RgbaImage rgba;        // every other kind of PNG, converted to 8-bit RGBA
};

// Throws HostError ("not a PNG file", libpng's reason for a damaged one).
PngPicture readPng(const std::string& path);

} // namespace zxgif
