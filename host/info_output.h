// Prints what `info` tells about files, the facts of a file and of every
// page, as a table for people or as JSON for programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/gif_blocks.h"
#include "host/gif_read.h"

namespace zxgif {

struct PageReport {
    PageFacts facts;
    std::optional<CommentHead> comment; // none for no comment or an empty one
};

// Every page of a file that could be read; damaged holds what stopped the
// rest, naming the page ("page 3: file ends early").
struct FileReport {
    std::string path;
    FileFacts file;
    std::vector<PageReport> pages;
    std::optional<std::string> damaged;
};

// Writes text as a JSON string: valid UTF-8 as it is, every byte that is
// not part of a valid UTF-8 sequence as the character U+00nn for byte n,
// and control characters, quotes and backslashes escaped. The table's cut
// uses it too.
std::string jsonString(const std::string& bytes);

std::string formatInfoTable(const FileReport& report);
// Writes one JSON object; indent is the nesting level it starts at.
std::string formatInfoJson(const FileReport& report, int indent);

} // namespace zxgif
