// Reading files back through the filter, the way a host does: fltInfo to
// count and size the pages, fltLoad at 8 bits per pixel, fltComment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

struct ReadBackPage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indices; // top row first
    std::vector<uint8_t> rgb;     // the page's palette, ColorsUsed entries
    int delayMs = 0, disposal = 0;
    int transparent = -1;
    bool userInput = false;
    bool hasComment = false;
    std::string comment;
};

struct LoadedFile {
    int32_t result = 0; // 1 when every page loaded
    int screenWidth = 0, screenHeight = 0;
    bool looping = false;
    uint32_t loopCount = 0;
    std::vector<ReadBackPage> pages;
};

LoadedFile loadAllPages(const std::string& path);

} // namespace zxtest
