/*
 * Draws a single status line on stderr and redraws it in place. shown_ records whether a line is
 * on screen, so clear, which the destructor also calls, erases only what update drew.
 */
#include "host/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zxgif {
namespace {

// Work shorter than this shows no progress at all.
constexpr std::chrono::milliseconds kQuietPeriod{400};

} // namespace

Progress::Progress(size_t total)
    : total_(total), terminal_(total > 1 && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now())
{
}

Progress::~Progress() { clear(); }

void Progress::update(size_t done)
{
    if (!terminal_ || done >= total_ || std::chrono::steady_clock::now() - start_ < kQuietPeriod)
        return;
    // Returning to column 0 and erasing first keeps a shorter text from leaving old characters
    // behind.
    std::fprintf(stderr, "\r\033[Kzxgif: %zu of %zu files", done, total_);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace zxgif
