// Help texts, made from the commands' declared options.
#pragma once

#include <string>

#include "host/command_line.h"

namespace zxgif {

extern const char* const kToolVersion;

std::string toolHelp();
std::string commandHelp(const CommandSpec& spec);

} // namespace zxgif
