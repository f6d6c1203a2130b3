// A failure of one file's work, told in words: the tool prints it as
// "zxgif: FILE: MESSAGE" and goes on with the next file.
#pragma once

#include <stdexcept>
#include <string>

namespace zxgif {

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A mistake on the command line: printed with a hint, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace zxgif
