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

// A mistake on the command line. The tool prints it with a hint and exits
// with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Prints "zxgif: FILE: MESSAGE" on stderr.
void printFailure(const std::string& file, const std::string& message);

// Names the call that gave a result, because the same code means different
// things to a reader of the file's blocks, a decoder of its pixels and a
// writer.
enum class ResultSource {
    Stream,
    Load,
    Save,
    Delete
};

// For a failure to open the file, the kernel's report of this thread's
// opens says why (kernel.h, krnFileReport): a file being edited, an edit
// that cannot be rolled back, a FIFO.
std::string describeResult(int32_t result, ResultSource source);

// Puts a kernel open's failure (a KRN_FILE_* result) into words, with the
// reason the kernel reported; a plain refusal gives plain.
std::string describeOpenFailure(int32_t failure, const char* reason, const std::string& plain);

// Forgets what this thread's opens reported, before a filter call whose
// failure describeResult may explain.
void forgetFileReport();

// Returns, after an edit of file, one line that warns that the edit went
// without an undo journal and why, or nothing when it kept one.
std::optional<std::string> journalWarning(const std::string& file);

// Words a missing page: "no page 5 (the file has 3 pages)"
std::string noSuchPage(int page, int pageCount);

// Explains why the kernel would not open a file for reading, failure being
// its result: "is being edited by another process" and the other reasons
// of the kernel's report, else the system's reason as whyUnreadable gives
// it.
std::string openFailure(const std::string& path, int32_t failure);

// Does the same for an open for update that the kernel refused.
std::string openForUpdateFailure(const std::string& path, int32_t failure);

// Explains in the system's terms why a file cannot be opened for reading:
// "no such file", "is a folder, not a file", "permission denied", "a loop
// of symbolic links", or the system's own words for its reason.
std::string whyUnreadable(const std::string& path);
// Explains why an existing file cannot be opened for writing: "not
// writable: permission denied", "busy", "not writable: read-only file
// system" and so on. Returns fallback when the system reports no reason.
std::string whyUnwritable(const std::string& path, const std::string& fallback);

// Throws HostError unless path names a regular file: a FIFO, a socket or a
// device is refused before anything opens it, in the words the kernel uses
// when it refuses one ("is a FIFO, not a file"), since a GIF is read page
// by page and must give the same bytes each time it is opened.
void checkReadableFile(const std::string& path);

// Throws HostError naming path when path names a FIFO, a socket or a
// device, links followed ("is a device, not a file"): an output is renamed
// over its target, which would put a file in the place of /dev/null or of
// a pipe rather than write to it. Nothing at path, a file, a folder or a
// dangling link passes.
void checkOutputTarget(const std::string& path);

// Tells whether a file is there: false when nothing is at path. Throws
// HostError when the system cannot tell for any other reason, such as a
// loop of symbolic links or a folder of the path that may not be read.
bool fileExists(const std::string& path);

} // namespace zxgif
