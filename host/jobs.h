// Work on many files at once: one file per thread, up to --jobs threads,
// with a progress line on stderr. The filter keeps no global state, so
// calls on different files may run side by side; each file's work owns its
// own StreamState.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace zxgif {

OptionSpec jobsOption();
// --jobs, or the number of cores.
int jobCount(const Arguments& args);

// How the outputs of the files are put together on stdout: before them,
// between two of them, after them.
struct OutputJoin {
    std::string before, between, after;
};

// From inside a file's work: a warning about the file, printed in the
// order of files as "zxgif: FILE: MESSAGE" on stderr; the work goes on.
void warnAboutFile(const std::string& message);

// Runs work on every file, on up to jobs threads. Prints what each file's
// work returns on stdout, and each failure (a thrown HostError) as one line
// "zxgif: FILE: MESSAGE" on stderr, both in the order of files. Returns the
// exit status: 0, or 1 when any file failed.
int runJobs(const std::vector<std::string>& files, int jobs,
            const std::function<std::string(const std::string& file)>& work,
            const OutputJoin& join = {});

} // namespace zxgif
