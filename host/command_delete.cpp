// zxgif delete FILE... --page N|last | --pages RANGE [--jobs N]
#include "host/command_line.h"
#include "host/errors.h"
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

std::string pageList(const std::vector<int>& pages)
{
    std::string list;
    for (int page : pages)
        list += (list.empty() ? "" : ", ") + std::to_string(page);
    return list;
}

// The filter cuts one page a call, each call in place and under the undo
// journal, moving the bytes after the page. The pages go from the last one
// asked for down: the page numbers still to come stay as they were, and no
// call moves the bytes of a page that a later call cuts. A call that fails
// leaves its file as it was before that call.
void deletePages(const std::string& file, const PageRange& range, FileOutcome& outcome)
{
    checkReadableFile(file);
    std::vector<int> images, imagePages;
    {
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
    }
    std::vector<int> deleted;
    for (size_t k = images.size(); k-- > 0;) {
        DeletePageParams params{file.c_str(), images[k]};
        forgetFileReport();
        int32_t result = fltDeletePage(&params);
        if (result == FLT_OK) {
            deleted.push_back(imagePages[k]);
            continue;
        }
        std::string reason = result == FLT_FILE_OPEN_FAILED
                                 ? whyUnwritable(file, describeResult(result, ResultSource::Delete))
                                 : describeResult(result, ResultSource::Delete);
        if (deleted.empty())
            throw HostError(reason);
        throw HostError("page " + std::to_string(imagePages[k]) + ": " + reason + "; " +
                        (deleted.size() == 1 ? "page " : "pages ") + pageList(deleted) +
                        (deleted.size() == 1 ? " is" : " are") + " deleted, and the pages before it stay");
    }
    if (std::optional<std::string> warning = journalWarning(file))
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
