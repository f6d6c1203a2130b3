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

#include <unistd.h>

#include "host/errors.h"

namespace zxgif {
namespace {

constexpr long kMaxJobs = 1024;

// Work shorter than this shows no progress at all.
constexpr std::chrono::milliseconds kQuietPeriod{400};

// A progress line on stderr for work on many files: shown only when stderr
// is a terminal and the work has taken more than a moment.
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

struct Outcome {
    std::string output;
    std::string failedFile; // empty: success
    std::string error;
    std::vector<std::string> warnings;
};

// The warnings of the file the calling thread works on.
thread_local std::vector<std::string>* fileWarnings = nullptr;

Outcome tryOne(const std::string& file,
               const std::function<std::string(const std::string& file)>& work)
{
    try {
        return {work(file), "", "", {}};
    } catch (const HostError& error) {
        return {"", error.file.empty() ? file : error.file, error.what(), {}};
    } catch (const std::bad_alloc&) {
        return {"", file, "out of memory", {}};
    } catch (const std::exception& error) {
        return {"", file, error.what(), {}};
    }
}

Outcome runOne(const std::string& file,
               const std::function<std::string(const std::string& file)>& work)
{
    std::vector<std::string> warnings;
    fileWarnings = &warnings;
    Outcome outcome = tryOne(file, work);
    fileWarnings = nullptr;
    outcome.warnings = std::move(warnings);
    return outcome;
}

// Results land here from the workers; the main thread prints them in order.
struct Board {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<Outcome>> outcomes;
};

} // namespace

void warnAboutFile(const std::string& message)
{
    if (fileWarnings)
        fileWarnings->push_back(message);
}

OptionSpec jobsOption()
{
    return {"--jobs", "-j", "N", "work on up to N files at once (default: the number of cores)"};
}

int jobCount(const Arguments& args)
{
    if (args.has("--jobs"))
        return int(parseNumber("--jobs", args.value("--jobs"), 1, kMaxJobs));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int runJobs(const std::vector<std::string>& files, int jobs,
            const std::function<std::string(const std::string& file)>& work,
            const OutputJoin& join)
{
    Board board;
    board.outcomes.resize(files.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            Outcome outcome = runOne(files[i], work);
            std::lock_guard lock(board.mutex);
            board.outcomes[i] = std::move(outcome);
            board.ready.notify_one();
        }
    };
    // One file is worked on in this thread: starting a thread for it would
    // cost more than a small file takes.
    std::vector<std::thread> threads;
    size_t threadCount = files.size() == 1 ? 0 : std::min(files.size(), size_t(std::max(jobs, 1)));
    for (size_t t = 0; t < threadCount; ++t)
        threads.emplace_back(worker);
    if (threadCount == 0)
        worker();

    Progress progress(files.size());
    std::fputs(join.before.c_str(), stdout);
    bool anyFailed = false;
    bool anyPrinted = false;
    for (size_t i = 0; i < files.size(); ++i) {
        Outcome outcome;
        {
            std::unique_lock lock(board.mutex);
            while (!board.ready.wait_for(lock, std::chrono::milliseconds(200),
                                         [&] { return board.outcomes[i].has_value(); }))
                progress.update(i);
            outcome = std::move(*board.outcomes[i]);
            board.outcomes[i].reset();
        }
        if (!outcome.warnings.empty()) {
            progress.clear();
            std::fflush(stdout);
            for (const std::string& warning : outcome.warnings)
                printFailure(files[i], warning);
        }
        if (outcome.failedFile.empty()) {
            // The line stays up while nothing is printed beneath it.
            if (!outcome.output.empty() || (anyPrinted && !join.between.empty()))
                progress.clear();
            if (anyPrinted)
                std::fputs(join.between.c_str(), stdout);
            std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
            anyPrinted = true;
        } else {
            progress.clear();
            std::fflush(stdout);
            printFailure(outcome.failedFile, outcome.error);
            anyFailed = true;
        }
        progress.update(i + 1);
    }
    for (std::thread& thread : threads)
        thread.join();
    std::fputs(join.after.c_str(), stdout);
    std::fflush(stdout);
    return anyFailed ? 1 : 0;
}

} // namespace zxgif
