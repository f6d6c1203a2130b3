// One page written through fltSave: the host bitmap, its save bitmap and
// palette, and the three callbacks that hand them to the filter.
#pragma once

#include <optional>
#include <string>

#include "host/images.h"

namespace zxgif {

struct PageToSave {
    IndexedImage image;
    int left = 0, top = 0;
    int delayMs = 0;
    int disposal = 0;
    bool userInput = false;
    bool interlaced = false;
    std::optional<std::string> comment;
};

struct SavePlacement {
    enum Kind { NewFile, Append, InsertBefore, Replace } kind = NewFile;
    int image = 0;       // the filter's image number for InsertBefore and Replace
    int bitsPerPixel = 8; // a file's page depth: the existing file's global table size
    // A new file only:
    std::optional<long> loopCount;
    int screenWidth = 0, screenHeight = 0; // 0: the page's extent
};

// Throws HostError with the filter's failure in words.
void savePage(const std::string& path, const PageToSave& page, const SavePlacement& placement);

} // namespace zxgif
