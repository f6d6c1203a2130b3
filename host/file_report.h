// What `info` tells about one file: the file's facts and every page's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/gif_source.h"

namespace zxgif {

struct PageReport {
    PageFacts facts;
    std::optional<std::string> comment;
};

struct FileReport {
    std::string path;
    FileFacts file;
    std::vector<PageReport> pages;
};

// Walks every page with the cursor; each page is loaded up to its first row
// for the facts only a load gives. Throws HostError.
FileReport readFileReport(const std::string& path);

} // namespace zxgif
