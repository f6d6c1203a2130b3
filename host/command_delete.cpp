// zxgif delete FILE... --page N|last | --pages RANGE [--jobs N]
#include "edit/delete_pages.h"
#include "host/command_line.h"
#include "host/edit_lock.h"
#include "host/errors.h"
#include "host/gif_blocks.h"
#include "host/gif_read.h"
#include "host/gif_write.h"
#include "host/jobs.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

PageRange pagesFrom(const Arguments& args)
{
    if (args.has("--pages"))
        return parsePageRange("--pages", args.value("--pages"));
    if (!args.has("--page"))
        throw UsageError("which page? (--page N or --page last, or --pages RANGE)");
    return parseOnePage("--page", args.value("--page"));
}

std::string deleteFailure(const std::string& file, int32_t result, int32_t image,
                          const std::vector<int>& images, const std::vector<int>& imagePages)
{
    std::string reason = describeResult(result, ResultSource::Delete);
    if (result == FLT_FILE_OPEN_FAILED)
        return whyUnwritable(file, reason);
    for (size_t k = 0; k < images.size(); ++k)
        if (result == FLT_PAGE_NOT_FOUND && images[k] == image)
            return "page " + std::to_string(imagePages[k]) + ": " + reason;
    return reason;
}

// The editor cuts every page in one pass, in place and under the undo
// journal, moving each stretch of bytes that stays once; a failure leaves
// the file as it was. What stood after the trailer is cut off after.
void deletePages(const std::string& file, const PageRange& range, FileOutcome& outcome)
{
    checkReadableFile(file);
    std::vector<int> images, imagePages;
    int pagesLeft = 0;
    readBeforeEdit(file, [&] {
        GifSource source(file); // closed before the file changes
        std::vector<PageFacts> pages = source.listPages();
        std::vector<int> asked = resolvePages(range, int(pages.size()));
        images = imagesToRemove(pages, asked);
        for (int page : asked)
            if (!pages[size_t(page) - 1].text)
                imagePages.push_back(page); // the pages of images, in the same order
        if (asked.size() == pages.size())
            throw HostError(pages.size() == 1 ? "cannot delete the only page: a GIF file needs one"
                                              : "cannot delete every page: a GIF file needs one");
        pagesLeft = int(pages.size() - asked.size());
    });
    std::vector<int32_t> numbers(images.begin(), images.end());
    int32_t failed = 0;
    forgetFileReport();
    const int32_t result = gifDeletePages(file.c_str(), numbers.data(), uint32_t(numbers.size()), &failed);
    if (result != FLT_OK)
        throw HostError(deleteFailure(file, result, failed, images, imagePages));
    // What the kernel tells of the edit's journal, before other opens of
    // the file tell of theirs.
    std::optional<std::string> warning = journalWarning(file);
    // Bytes that stood after the trailer moved down with it; no file the
    // tool edits keeps them.
    cutAfterTrailer(file, pagesLeft);
    if (warning)
        outcome.warn(*warning);
}

int runDelete(const Arguments& args)
{
    PageRange range = pagesFrom(args);
    for (const std::string& file : args.files)
        if (isStandardStream(file))
            throw UsageError("delete edits files in place; standard input cannot be edited");
    return runJobs(args.files, jobCount(args),
                   [&](const std::string& file, FileOutcome& outcome) { deletePages(file, range, outcome); });
}

} // namespace

const Command& deleteCommand()
{
    static const Command command{
        {"delete",
         "FILE... --page N|last | --pages RANGE [--jobs N]",
         "Cuts pages out of each FILE in place; the rest of the file stays as it was.",
         {{"--page", "", "N|last", "the page to delete, from 1, or the last page"},
          {"--pages", "", "RANGE", "the pages to delete, such as 1,3-5,last"},
          jobsOption()},
         1,
         -1,
         {{"--page", "--pages"}}},
        runDelete};
    return command;
}

} // namespace zxgif
