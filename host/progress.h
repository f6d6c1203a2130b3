// A progress line on stderr for work on many files: shown only when stderr
// is a terminal and the work has taken more than a moment.
#pragma once

#include <chrono>
#include <cstddef>

namespace zxgif {

class Progress {
public:
    explicit Progress(size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(size_t done);
    // Takes the line away before other output goes to the terminal.
    void clear();

private:
    size_t total_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace zxgif
