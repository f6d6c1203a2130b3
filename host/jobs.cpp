#include "host/jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#include "host/errors.h"

namespace zxgif {
namespace {

constexpr long kMaxJobs = 1024;

// Work shorter than this shows no progress at all.
constexpr std::chrono::milliseconds kQuietPeriod{400};

// A progress line on stderr for work on many files. It shows only when
// stderr is a terminal and the work has taken more than a moment.
class Progress {
public:
    explicit Progress(size_t total)
        : total_(total), terminal_(total > 1 && isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now())
    {
    }
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(size_t done)
    {
        if (!terminal_ || done >= total_ || std::chrono::steady_clock::now() - start_ < kQuietPeriod)
            return;
        std::fprintf(stderr, "\r\033[Kzxgif: %zu of %zu files", done, total_);
        std::fflush(stderr);
        shown_ = true;
    }

    // Takes the line away before other output goes to the terminal.
    void clear()
    {
        if (!shown_)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    size_t total_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// The outcome of the file that the calling thread works on.
thread_local FileOutcome* currentOutcome = nullptr;

void runOne(const std::string& file, const FileWork& work, FileOutcome& outcome)
{
    currentOutcome = &outcome;
    try {
        work(file, outcome);
    } catch (const HostError& error) {
        outcome.fail(error.what(), error.file);
    } catch (const std::bad_alloc&) {
        outcome.fail("out of memory");
    } catch (const std::exception& error) {
        outcome.fail(error.what());
    }
    currentOutcome = nullptr;
}

// The workers leave their results here, and the main thread prints them in
// order. A worker wakes the main thread only for the file it waits for, and
// after letting the lock go, so that the main thread does not wake only to
// wait for the lock.
struct Board {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<FileOutcome>> outcomes;
    size_t awaited = 0; // the file the main thread prints next

    void post(size_t file, FileOutcome&& outcome)
    {
        bool awaitedNow;
        {
            std::lock_guard lock(mutex);
            outcomes[file] = std::move(outcome);
            awaitedNow = file == awaited;
        }
        if (awaitedNow)
            ready.notify_one();
    }
};

// Each worker's first allocation gives it a heap of its own. By default
// glibc maps a page's large blocks one by one and shrinks a heap when a
// few free megabytes lie at its top, and the next file grows it again:
// each map, unmap, grow and shrink changes the process's memory map, which
// holds up the page faults of all the other workers while it lasts. Kept,
// a worker's heap serves every file after its first without the system.
// Blocks above the threshold still come and go as maps; everything goes
// back when the process ends.
void keepWorkersHeaps()
{
    constexpr int kLargestKeptBlock = 32 << 20; // the most a worker's heap can serve
    constexpr int kHeapGrowth = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, kLargestKeptBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestKeptBlock);
    mallopt(M_TOP_PAD, kHeapGrowth);
}

// The threads to start. One file is worked on in the calling thread:
// starting a thread for it would cost more than a small file takes, and
// counting the cores reads a file of the system's.
size_t threadsFor(size_t files, int jobs)
{
    if (files == 1)
        return 0;
    size_t wanted = jobs > 0 ? size_t(jobs) : std::max(1u, std::thread::hardware_concurrency());
    return std::min(files, wanted);
}

} // namespace

void warnAboutFile(const std::string& message)
{
    if (currentOutcome)
        currentOutcome->warn(message);
}

OptionSyntax jobsOption()
{
    return {"--jobs", "-j", "N", "work on up to N files at once (default: the number of cores)"};
}

int jobCount(const Arguments& args)
{
    if (args.has("--jobs"))
        return int(parseNumber("--jobs", args.value("--jobs"), 1, kMaxJobs));
    return 0;
}

void FileOutcome::fail(const std::string& message, const std::string& file)
{
    failed_ = true;
    // A page cut short fails its own load and then ends the walk to the
    // pages after it: one line tells of both.
    if (!lines_.empty() && lines_.back().file == file && lines_.back().text == message)
        return;
    lines_.push_back({file, message});
}

void FileOutcome::warn(const std::string& message, const std::string& file)
{
    lines_.push_back({file, message});
}

// Prints the outcomes of the files in their order, the output of each
// joined to the one before, keeping the progress line out of their way.
class OutcomePrinter {
public:
    OutcomePrinter(size_t files, const OutputJoin& join) : progress_(files), join_(join)
    {
        std::fputs(join_.before.c_str(), stdout);
    }

    void print(const std::string& file, const FileOutcome& outcome)
    {
        bool printsOutput = !outcome.output.empty() || !outcome.failed();
        if (printsOutput) {
            // The line stays up while nothing is printed beneath it.
            if (!outcome.output.empty() || (anyPrinted_ && !join_.between.empty()))
                progress_.clear();
            if (anyPrinted_)
                std::fputs(join_.between.c_str(), stdout);
            std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
            anyPrinted_ = true;
        }
        if (!outcome.lines_.empty()) {
            progress_.clear();
            std::fflush(stdout);
            for (const FileOutcome::Line& line : outcome.lines_)
                printFailure(line.file.empty() ? file : line.file, line.text);
        }
        anyFailed_ = anyFailed_ || outcome.failed();
    }

    void update(size_t done) { progress_.update(done); }

    int finish()
    {
        std::fputs(join_.after.c_str(), stdout);
        std::fflush(stdout);
        return anyFailed_ ? 1 : 0;
    }

private:
    Progress progress_;
    const OutputJoin& join_;
    bool anyPrinted_ = false;
    bool anyFailed_ = false;
};

int runJobs(const std::vector<std::string>& files, int jobs, const FileWork& work,
            const OutputJoin& join)
{
    Board board;
    board.outcomes.resize(files.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            FileOutcome outcome;
            runOne(files[i], work, outcome);
            board.post(i, std::move(outcome));
        }
    };
    std::vector<std::thread> threads;
    size_t threadCount = threadsFor(files.size(), jobs);
    if (threadCount > 0)
        keepWorkersHeaps();
    for (size_t t = 0; t < threadCount; ++t)
        threads.emplace_back(worker);
    if (threadCount == 0)
        worker();

    OutcomePrinter printer(files.size(), join);
    for (size_t i = 0; i < files.size(); ++i) {
        FileOutcome outcome;
        {
            std::unique_lock lock(board.mutex);
            board.awaited = i;
            while (!board.ready.wait_for(lock, std::chrono::milliseconds(200),
                                         [&] { return board.outcomes[i].has_value(); }))
                printer.update(i);
            outcome = std::move(*board.outcomes[i]);
            board.outcomes[i].reset();
        }
        printer.print(files[i], outcome);
        printer.update(i + 1);
    }
    for (std::thread& thread : threads)
        thread.join();
    return printer.finish();
}

} // namespace zxgif
