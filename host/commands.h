// The tool's commands: each is its declared command line and the function
// that runs it with the parsed arguments, returning the exit status.
#pragma once

#include <vector>

#include "host/command_line.h"

namespace zxgif {

struct Command {
    CommandSpec spec;
    int (*run)(const Arguments& args);
};

const Command& infoCommand();
const Command& commentCommand();
const Command& extractCommand();
const Command& addCommand();
const Command& deleteCommand();

// In the order the help lists them.
const std::vector<const Command*>& allCommands();

} // namespace zxgif
