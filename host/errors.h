// How the tool tells of failures: a failure of one file's work, a mistake
// on the command line, the filter's result codes in words, and the line
// "zxgif: FILE: MESSAGE" that stands for each failure on stderr.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zxgif {

// A failure of one file's work, told in words: the tool prints it as
// "zxgif: FILE: MESSAGE" and goes on with the next file.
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

// Prints "zxgif: FILE: MESSAGE" on stderr.
void printFailure(const std::string& file, const std::string& message);

// Which call gave the result: the same code means different things to a
// reader of the file's blocks, a decoder of its pixels and a writer.
enum class ResultSource { Stream, Load, Save, Delete };

std::string describeResult(int32_t result, ResultSource source);

// "no page 5 (the file has 3 pages)"
std::string noSuchPage(int page, int pageCount);

// Why a file cannot be opened for reading: "no such file", "is a folder,
// not a file", "permission denied" or "cannot open file".
std::string openFailure(const std::string& path);

} // namespace zxgif
