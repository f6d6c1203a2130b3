// Reads one GIF file through the filter, as the tool does: the kernel
// handle for the information call, the StreamState with its page cursor,
// loads of the page the cursor describes, and the pages' comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zxgif/filter.h"

namespace zxgif {

// What the information call and a load tell about one page.
struct PageFacts {
    int number = 0;
    bool text = false; // a plain text extension rather than an image
    int width = 0, height = 0;
    int bitsPerPixel = 0;
    bool interlaced = false;
    // From a load:
    int left = 0, top = 0;
    int colors = 0;
    int delayMs = 0;
    int disposal = 0;
    int transparentIndex = -1; // -1 when the page has no transparency
    bool userInput = false;
};

// What the header and the information call tell about the whole file.
struct FileFacts {
    std::string version; // the three bytes after "GIF"
    int screenWidth = 0, screenHeight = 0;
    int globalColors = 0;                    // entries of the global colour table, 0 for none
    int globalBits = 0;                      // its size in bits, 0 for none
    std::vector<PaletteEntry> globalPalette; // globalColors entries
    int background = -1;                     // background index, -1 without a global table
    long loopCount = -1;                     // -1 without a looping extension
};

struct LoadedPage {
    PageFacts facts;
    std::vector<PaletteEntry> palette; // facts.colors entries
    std::vector<uint8_t> indices;      // width × height, top row first; empty for a facts-only load
};

class GifSource {
public:
    // Opens the file through the kernel; throws HostError when it cannot.
    explicit GifSource(std::string path);
    ~GifSource();
    GifSource(const GifSource&) = delete;
    GifSource& operator=(const GifSource&) = delete;

    const std::string& path() const { return path_; }

    // Moves the cursor to page n (from 1). False when the file has fewer
    // pages; throws HostError when the file cannot be read, and the facts
    // of the page reached before stay.
    bool seekPage(int n);
    // Returns the information call's facts of the page seekPage reached.
    PageFacts pageFacts() const;
    // Returns the file's facts as the last successful seekPage found them;
    // it needs one to have succeeded.
    FileFacts fileFacts();
    // Loads the page seekPage reached, only as far as the facts that a load
    // gives (it stops after the first row).
    LoadedPage loadFacts();
    // Loads every row of the page seekPage reached; a page whose indices
    // would take more than maxMemory is refused before they are allocated.
    LoadedPage loadAll(uint64_t maxMemory);

    // Returns the information call's facts of every page, from the first.
    std::vector<PageFacts> listPages();

private:
    bool startsWithGifSignature();
    LoadedPage load(bool allRows, uint64_t maxMemory);

    std::string path_;
    int32_t file_ = -1;
    StreamState state_{};
    FileInfo info_{};
    int current_ = 0;
};

// Reads the comment of page n as the filter ties comments to pages; returns
// nullopt for none (or an empty one). A page number past the last page gives the file's
// last comment. Throws HostError.
std::optional<std::string> readPageComment(const std::string& path, int page);

// Tells whether any comment extension with text stands anywhere in the
// file. It takes one walk, which spares a walk per page for the many files
// without comments.
bool fileHasComments(const std::string& path);

} // namespace zxgif
