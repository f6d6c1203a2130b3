// What `info` tells about files: the facts of a file and of every page,
// printed as a table for people or as JSON for programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/gif_read.h"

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

std::string formatInfoTable(const FileReport& report);
// One JSON object; indent is the nesting level it starts at.
std::string formatInfoJson(const FileReport& report, int indent);

} // namespace zxgif
