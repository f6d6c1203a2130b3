// Runs the built zxgif binary as a user would and captures what it says.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zxtest {

struct ToolRun {
    int status = -1; // exit status; 128 + the signal when one ended it
    std::string out;
    std::string err;
    bool hung = false; // killed after the time allowed
};

struct ToolOptions {
    bool asNobody = false;          // as the user nobody (the runner must be root)
    int seconds = 30;               // then it is killed, and hung
    // Called with the child's process ID before it starts the tool: the
    // tool then runs with that process ID.
    std::function<void(pid_t)> beforeStart = {};
    std::vector<uint8_t> input = {}; // what the tool reads on stdin
    std::string inputFile = {};      // a file it reads on stdin instead, such as /dev/zero
};

// zxgif with these arguments. After a run that went well, the GIF files the
// command wrote or edited (add's output, the files of delete and set) must
// end with their trailer: a byte after it fails the running test.
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

} // namespace zxtest
