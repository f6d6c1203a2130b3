// A small GIF byte builder for fixtures: each call appends one piece of a
// GIF stream, so a test shows the bytes that matter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zxtest {

using Bytes = std::vector<uint8_t>;

// Compresses the indices as a straightforward GIF encoder does, at a minimum
// code size of 2 to 11: a clear code first, another whenever all 4096 codes
// are taken, and the end code last, packed least significant bit first. The
// result is not yet cut into sub-blocks.
Bytes lzwCompress(const Bytes& indices, int minCodeSize);

// Packs codes least significant bit first, each at its own width, so that a
// test can write a code stream by hand, a damaged one too.
Bytes packCodes(const std::vector<std::pair<int, int>>& codesAndWidths);

struct GifBuilder {
    Bytes bytes;

    // Appends "GIF", the version and the logical screen descriptor.
    GifBuilder& header(uint16_t width, uint16_t height, uint8_t packed, uint8_t background = 0,
                       const char* version = "89a");
    // Appends a colour table of entries red, green, blue triples; entry k is
    // (k, 255 - k, k * 7) unless the bytes are given.
    GifBuilder& colorTable(int entries);
    GifBuilder& colorTable(const Bytes& rgb);
    GifBuilder& raw(std::initializer_list<uint8_t> b);
    GifBuilder& raw(const Bytes& b);
    GifBuilder& raw(const std::string& s);
    // Appends the data as sub-blocks of at most chunk bytes, then the
    // terminator.
    GifBuilder& subBlocks(const Bytes& data, int chunk = 255);
    GifBuilder& graphicControl(uint8_t packed, uint16_t delay, uint8_t transparentIndex);
    GifBuilder& comment(const std::string& text);
    GifBuilder& loop(uint16_t count);
    GifBuilder& imageDescriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                uint8_t packed);
    // Appends the minimum code size byte and the LZW data of the indices in
    // sub-blocks.
    GifBuilder& imageData(int minCodeSize, const Bytes& indices, int chunk = 255);
    // Appends a whole image: its descriptor (with the packed byte given, but
    // no local table) and its data.
    GifBuilder& image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                      const Bytes& indices, int minCodeSize = 8, uint8_t packed = 0);
    GifBuilder& plainText(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                          uint8_t cellWidth, uint8_t cellHeight, uint8_t foreground,
                          uint8_t background, const std::string& text);
    GifBuilder& trailer();

    // Writes the bytes to a fresh temporary file and returns its path.
    std::string write(const std::string& tag) const;
};

// Returns width × height indices 0, 1, 2 ... that cycle through colors.
Bytes gradientIndices(int width, int height, int colors);

} // namespace zxtest
