// giflib (Debian's libgif) as the oracle: it tells what another decoder
// sees in a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

struct GiflibImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int localColors = 0;           // entries of the local colour table, 0 for none
    std::vector<uint8_t> palette;  // rgb triples of the table the image uses (local, else global)
    std::vector<uint8_t> indices;  // width × height, top row first, de-interlaced
    int delayCs = 0;               // from its graphic control block, 0 without
    int disposal = 0;
    int transparent = -1;          // transparent index, -1 for none
    bool userInput = false;
    bool hasControl = false;
};

struct GiflibFile {
    bool ok = false;
    int error = 0;                 // giflib's error code when !ok
    std::string version;           // "87a" or "89a" as giflib reports it
    int screenWidth = 0, screenHeight = 0; // also when !ok, once the header was read
    int background = 0;
    int globalColors = 0;
    std::vector<uint8_t> globalPalette; // rgb triples
    int loopCount = -1;            // NETSCAPE2.0 loop count, -1 without
    std::vector<std::string> comments; // every comment extension, in file order
    std::vector<GiflibImage> images;
};

// Reads the whole file with giflib; ok is false, with giflib's error, when
// giflib refuses it.
GiflibFile giflibRead(const std::string& path);

} // namespace zxtest
