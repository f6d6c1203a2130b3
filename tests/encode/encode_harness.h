// Drives lzwEncodeImage as the save driver does, with a host that serves the
// rows of an index image packed at a chosen depth, and captures the bytes it
// writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encode/lzw_encode.h"

namespace zxtest {

using Bytes = std::vector<uint8_t>;

struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 8; // depth of the rows the host delivers
    bool bottomUp = false;    // RowOrder 2: rowIndex counts from the bottom
    Bytes indices;            // width × height, top row first

    // Row callback behaviour and record.
    int32_t failOnFetch = -1; // the fetch (counted from 0) that fails
    int32_t failResult = -42;
    std::vector<int32_t> rowIndexes; // rowIndex of every fetch, in order
};

struct EncodeOutcome {
    int32_t result = 0;
    Bytes bytes; // what reached the file: sub-blocks, no terminator
};

// Compresses the image with the given LZW minimum code size into a fresh
// file opened through the kernel, through an output buffer of a few hundred
// bytes that is flushed at the end.
EncodeOutcome encodeImage(HostImage& image, int minCodeSize, bool interlaced);
// The same with the encoder's tables given, as they were left by whatever
// used them before: the save driver's memory is never cleared for it.
EncodeOutcome encodeImage(HostImage& image, int minCodeSize, bool interlaced, LzwTables& tables);

// The image data in a one-page GIF file that giflib can read: a global
// table of 2^depth entries, the descriptor, the data, terminator and
// trailer. Returns the file's path.
std::string wrapAsGif(const HostImage& image, int minCodeSize, bool interlaced,
                      const Bytes& imageData);

// Sub-block payloads joined; fails the test on a malformed sequence.
Bytes joinSubBlocks(const Bytes& blocks);
// Payloads cut into sub-blocks of at most chunk bytes (no terminator).
Bytes splitSubBlocks(const Bytes& data, size_t chunk);

// Pixels in which no two neighbour pairs are equal (a de Bruijn sequence of
// pairs over 256 symbols): an LZW encoder can match no string in them, so
// every pixel becomes a code of its own.
Bytes distinctPairPixels(size_t count);

} // namespace zxtest
