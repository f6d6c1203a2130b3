// `info` output: a table for people, JSON for programs.
#pragma once

#include <string>

#include "host/file_report.h"

namespace zxgif {

std::string formatInfoTable(const FileReport& report);
// One JSON object; indent is the nesting level it starts at.
std::string formatInfoJson(const FileReport& report, int indent);

} // namespace zxgif
