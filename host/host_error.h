// A failure of one file's work, told in words: the tool prints it as
// "zxgif: FILE: MESSAGE" and goes on with the next file.
#pragma once

#include <stdexcept>
#include <string>

namespace zxgif {

struct HostError : std::runtime_error {
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
    // A failure that belongs to another file than the one being worked on,
    // such as an output file that cannot be written.
    HostError(std::string file, const std::string& message)
        : std::runtime_error(message), file(std::move(file))
    {
    }
    std::string file; // empty: the file being worked on
};

// A mistake on the command line: printed with a hint, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace zxgif
