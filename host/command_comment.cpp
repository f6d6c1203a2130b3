// zxgif comment FILE [--page N | --pages RANGE]
#include <cstdio>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_read.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

// The pages asked for in a file whose pages the cursor walks: a single
// number needs the walk only up to that page.
std::vector<int> pagesAsked(GifSource& source, const PageRange& range)
{
    const PageRange::Span& first = range.spans.front();
    bool onePage = range.spans.size() == 1 && first.first == first.last && first.first != PageRange::kLastPage;
    if (!onePage)
        return resolvePages(range, int(source.listPages().size()));
    if (!source.seekPage(first.first))
        throw HostError(noSuchPage(first.first, source.pageFacts().number));
    return {first.first};
}

void printComment(const std::optional<std::string>& comment)
{
    if (comment)
        std::fwrite(comment->data(), 1, comment->size(), stdout);
}

// One page's comment is written as its bytes are; several are each headed
// by "==> page N <==" and end with a newline, one blank line between them.
void printComments(const InputFile& input, const std::vector<int>& pages)
{
    if (pages.size() == 1)
        return printComment(readPageComment(input.path(), pages.front()));
    for (size_t k = 0; k < pages.size(); ++k) {
        std::optional<std::string> comment = readPageComment(input.path(), pages[k]);
        std::printf("%s==> page %d <==\n", k ? "\n" : "", pages[k]);
        printComment(comment);
        if (comment && !comment->empty() && comment->back() != '\n')
            std::fputc('\n', stdout);
    }
}

int runComment(const Arguments& args)
{
    const std::string& file = args.files[0];
    PageRange range = args.has("--pages") ? parsePageRange("--pages", args.value("--pages"))
                                          : parseOnePage("--page", args.has("--page") ? args.value("--page") : "1");
    try {
        InputFile input(file);
        GifSource source(input.path());
        printComments(input, pagesAsked(source, range));
        return 0;
    } catch (const HostError& error) {
        printFailure(file, error.what());
        return 1;
    }
}

} // namespace

const Command& commentCommand()
{
    static const Command command{
        {"comment",
         "FILE [--page N | --pages RANGE]",
         "Writes the comment of a page of FILE (- for standard input) to stdout, its bytes as they are.",
         {{"--page", "", "N", "the page, from 1, or last (default 1)"},
          {"--pages", "", "RANGE", "several pages, such as 1,3-5,last, each comment under a line \"==> page N <==\""}},
         1,
         1,
         {{"--page", "--pages"}}},
        runComment};
    return command;
}

} // namespace zxgif
