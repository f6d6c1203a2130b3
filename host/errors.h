// How the tool tells of failures: a failure of one file's work, a mistake
// on the command line, the filter's result codes in words, and the line
// "zxgif: FILE: MESSAGE" that stands for each failure on stderr.
#pragma once

#include <cstdint>
#include <optional>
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

// For a failure to open the file, the kernel's report of this thread's
// opens says why (kernel.h, krnFileReport): a file being edited, an edit
// that cannot be rolled back, a FIFO.
std::string describeResult(int32_t result, ResultSource source);

// A kernel open's failure (a KRN_FILE_* result) in words, with the reason
// the kernel reported; plain for a plain refusal.
std::string describeOpenFailure(int32_t failure, const char* reason, const std::string& plain);

// Forgets what this thread's opens reported, before a filter call whose
// failure describeResult may explain.
void forgetFileReport();

// After an edit of file: one line to warn that it went without an undo
// journal, and why, or nothing.
std::optional<std::string> journalWarning(const std::string& file);

// "no page 5 (the file has 3 pages)"
std::string noSuchPage(int page, int pageCount);

// Why the kernel would not open a file for reading (failure: its result):
// "is being edited by another process" and the other reasons of the
// kernel's report, else the system's reason as whyUnreadable gives it.
std::string openFailure(const std::string& path, int32_t failure);

// The same for an open for update that the kernel refused.
std::string openForUpdateFailure(const std::string& path, int32_t failure);

// Why a file cannot be opened for reading, in the system's terms: "no such
// file", "is a folder, not a file", "permission denied", "a loop of
// symbolic links", or the system's own words for its reason.
std::string whyUnreadable(const std::string& path);
// Why an existing file cannot be opened for writing: "not writable:
// permission denied", "busy", "not writable: read-only file system" ...;
// fallback when the system reports no reason.
std::string whyUnwritable(const std::string& path, const std::string& fallback);

// Throws HostError unless path names a regular file: a FIFO, a socket or a
// device is refused before anything opens it, in the words the kernel uses
// when it refuses one ("is a FIFO, not a file"), since a GIF is read page
// by page and must give the same bytes each time it is opened.
void checkReadableFile(const std::string& path);

// Whether a file is there: false when nothing is at path; throws HostError
// for any other reason the system cannot tell (a loop of symbolic links,
// permission denied on a folder of the path).
bool fileExists(const std::string& path);

} // namespace zxgif
