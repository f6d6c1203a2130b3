// Fixtures for adding pages to files: small multi-page GIFs, the pages
// giflib sees in a file, and the byte layout that appending first and then
// moving bytes in the plain order gives (remove page N, then open the gap).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/save_host.h"

namespace zxtest {

using Bytes = std::vector<uint8_t>;

// The colours of GifBuilder::colorTable(count).
std::vector<uint8_t> builderColors(int count);

// A file of pages 4 × 3 images at 2 bits with a global table of 4 colours;
// image k (from 1) holds the index pattern patternOf(k). Each image has a
// graphic control extension; trailingComment puts a comment between the last
// image and the trailer.
std::string multiPageFile(int pages, bool trailingComment = false, const char* version = "89a");
Bytes patternOf(int k);
// The page a test adds: pattern 0.
Page newPage();

// The image indices giflib reads from a file, in page order; empty when
// giflib cannot read it.
std::vector<Bytes> pagesSeen(const std::string& path);

// The bytes of an insert (replace false) or a replace of page n, done on
// the appended file in the plain order: for a replace, page n is cut out
// first; then the gap opens before page n, the new page is copied into it
// and the trailer put after the last former page.
Bytes plainOrderPlacement(const Bytes& appended, int n, bool replace);

} // namespace zxtest
