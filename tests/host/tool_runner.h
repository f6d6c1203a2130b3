// Runs the built zxgif binary as a user would and captures what it says.
#pragma once

#include <string>
#include <vector>

namespace zxtest {

struct ToolRun {
    int status = -1; // exit status
    std::string out;
    std::string err;
};

// zxgif with these arguments, stdin empty.
ToolRun runTool(const std::vector<std::string>& args);

} // namespace zxtest
