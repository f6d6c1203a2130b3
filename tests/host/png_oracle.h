// PNG files for the tool's tests, through libpng's plain reading and
// writing interface: what any PNG reader sees.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

struct PngContent {
    int width = 0, height = 0;
    int colorType = 0, bitDepth = 0;
    std::vector<std::array<uint8_t, 3>> palette; // PLTE
    std::vector<uint8_t> alphas;                  // tRNS of a paletted file
    std::vector<uint8_t> samples;                 // one byte a sample, rows top first
};

PngContent readPngFile(const std::string& path);

// RGBA, 8 bits a sample.
void writeRgbaPngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
// Paletted, 8 bits an index; alphas empty for no tRNS.
void writePalettedPngFile(const std::string& path, int width, int height,
                          const std::vector<std::array<uint8_t, 3>>& palette,
                          const std::vector<uint8_t>& alphas, const std::vector<uint8_t>& indices);

} // namespace zxtest
