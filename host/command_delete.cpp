// zxgif delete FILE... --page N|last [--jobs N]
#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_read.h"
#include "host/gif_write.h"
#include "host/jobs.h"

namespace zxgif {
namespace {

constexpr int kLastPage = -1;

int pageFrom(const Arguments& args)
{
    if (!args.has("--page"))
        throw UsageError("which page? (--page N or --page last)");
    const std::string& page = args.value("--page");
    return page == "last" ? kLastPage : int(parseNumber("--page", page, 1, INT32_MAX));
}

void deletePage(const std::string& file, int page)
{
    int image;
    {
        GifSource source(file); // closed before the file changes
        std::vector<PageFacts> pages = source.listPages();
        image = imageToRemove(pages, page == kLastPage ? int(pages.size()) : page);
        if (pages.size() == 1)
            throw HostError("cannot delete the only page: a GIF file needs one");
    }
    DeletePageParams params{file.c_str(), image};
    forgetFileReport();
    int32_t result = fltDeletePage(&params);
    if (result != FLT_OK)
        throw HostError(describeResult(result, ResultSource::Delete));
    if (std::optional<std::string> warning = journalWarning(file))
        warnAboutFile(*warning);
}

int runDelete(const Arguments& args)
{
    int page = pageFrom(args);
    return runJobs(args.files, jobCount(args), [&](const std::string& file) {
        deletePage(file, page);
        return std::string();
    });
}

} // namespace

const Command& deleteCommand()
{
    static const Command command{
        {"delete",
         "FILE... --page N|last [--jobs N]",
         "Cuts a page out of each FILE in place; the rest of the file stays as it was.",
         {{"--page", "", "N|last", "the page to delete, from 1, or the last page"}, jobsOption()},
         1,
         -1},
        runDelete};
    return command;
}

} // namespace zxgif
