// Writes pages through the filter: a page saved as a new file, added to a
// file, or put before or in place of one of its pages; and finds the
// filter's image numbers for such edits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/gif_read.h"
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
    enum Kind {
        NewFile,
        Append,
        InsertBefore,
        Replace
    } kind = NewFile;
    int image = 0;        // the filter's image number for InsertBefore and Replace
    int bitsPerPixel = 8; // a file's page depth: the existing file's global table size
    // A new file only:
    std::optional<long> loopCount;
    int screenWidth = 0, screenHeight = 0; // 0: the page's extent
    // The global colour table, of 2, 4 ... 256 entries, and its background
    // index; none: the page's palette padded to 256 entries, background 0.
    std::vector<PaletteEntry> globalPalette;
    int background = 0;
};

// Writes the page through fltSave with the three callbacks that hand the
// filter its bitmap and palette. Throws HostError with the filter's failure
// in words.
void savePage(const std::string& path, const PageToSave& page, const SavePlacement& placement);

// The tool numbers pages as `info` shows them, text pages included; the
// filter's in-place edits count image pages only, and the range of image k
// runs from the end of image k-1, so that text pages before it go with it.
// These turn a tool page number into the filter's, or refuse an edit that
// would move or remove a page the user did not name.
//
// Returns the image number of page `page` for removing it (delete,
// replace). Throws HostError when the page is missing, is a text page, or
// follows one.
int imageToRemove(const std::vector<PageFacts>& pages, int page);

// Returns the image numbers of the pages asked for removal, ascending. A
// plain-text page may be asked for together with the image page after it,
// which takes it along. Throws HostError as imageToRemove does.
std::vector<int> imagesToRemove(const std::vector<PageFacts>& pages, const std::vector<int>& asked);

// Returns the image number before which a new page goes so that it becomes
// page `page`. Throws HostError when that page is missing, is a text page,
// or follows one.
int imageToInsertBefore(const std::vector<PageFacts>& pages, int page);

// The filter writes a new page at the end of the file before moving it to
// its place, and its range starts at the end of the last image: a text page
// at the end of the file would move with it. Throws HostError then.
void checkNewPageMovesAlone(const std::vector<PageFacts>& pages);

} // namespace zxgif
