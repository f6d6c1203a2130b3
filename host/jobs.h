// Works on many files at once: one file per thread, up to --jobs threads,
// with a progress line on stderr. The filter keeps no global state, so
// calls on different files may run side by side; each file's work owns its
// own StreamState.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace zxgif {

OptionSyntax jobsOption();
// Reads --jobs; 0 when it is not given, for as many jobs as the machine
// has cores.
int jobCount(const Arguments& args);

// How the outputs of the files are put together on stdout: before them,
// between two of them, after them.
struct OutputJoin {
    std::string before, between, after;
};

// What the work on one file tells: text for stdout, and lines for stderr.
// A file can fail in part and still give output, such as the pages of a
// damaged file that could be read.
class FileOutcome {
public:
    std::string output;

    // Records a failure, told as "zxgif: FILE: MESSAGE", FILE being the file
    // worked on unless another is named; the same failure twice in a row is
    // told once. The work may go on.
    void fail(const std::string& message, const std::string& file = "");
    // Records a warning, told as "zxgif: FILE: MESSAGE" as well; the exit
    // status stays 0.
    void warn(const std::string& message, const std::string& file = "");

    bool failed() const { return failed_; }

private:
    friend class OutcomePrinter;
    struct Line {
        std::string file; // empty: the file worked on
        std::string text;
    };
    std::vector<Line> lines_;
    bool failed_ = false;
};

using FileWork = std::function<void(const std::string& file, FileOutcome& outcome)>;

// Warns about the file being worked on, as FileOutcome::warn does, for code
// inside a file's work that is not handed its FileOutcome.
void warnAboutFile(const std::string& message);

// Runs work on every file, on up to jobs threads (0: one a core). Prints
// each file's output on stdout and its lines on stderr, in the order of
// files; a HostError that the work throws is one more failure of its file.
// Returns the exit status: 0, or 1 when any file failed.
int runJobs(const std::vector<std::string>& files, int jobs, const FileWork& work,
            const OutputJoin& join = {});

} // namespace zxgif
