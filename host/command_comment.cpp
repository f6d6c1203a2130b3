// zxgif comment FILE [--page N | --pages RANGE]
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_blocks.h"
#include "host/gif_read.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

struct PagesAsked {
    std::vector<int> pages;
    int pageCount = 0; // the pages of the file, when the walk counted them; else 0
};

// Resolves the pages asked for in a file whose pages the cursor walks; a
// single number needs the walk only up to that page.
PagesAsked pagesAsked(GifSource& source, const PageRange& range)
{
    const PageRange::Span& first = range.spans.front();
    bool onePage = range.spans.size() == 1 && first.first == first.last && first.first != PageRange::kLastPage;
    if (!onePage) {
        const int count = int(source.listPages().size());
        return {resolvePages(range, count), count};
    }
    if (!source.seekPage(first.first))
        throw HostError(noSuchPage(first.first, source.pageFacts().number));
    return {{first.first}};
}

void printComment(const std::optional<std::string>& comment)
{
    if (comment)
        std::fwrite(comment->data(), 1, comment->size(), stdout);
}

// The comments of several pages from one walk of the file's blocks, which
// ties each page to its comment, so that the whole costs time linear in the
// file where the filter's comment call walks from the start for each page.
// Where the walk and the filter count the file's pages differently (a
// damaged file), the filter answers for each page.
class PageComments {
public:
    PageComments(const std::string& path, int pageCount) : path_(path), walk_(walkBlocks(path))
    {
        walkAgrees_ = walk_.complete && walk_.pages == pageCount;
    }
    std::optional<std::string> of(int page) const
    {
        if (!walkAgrees_)
            return readPageComment(path_, page);
        std::optional<CommentHead> head = commentOfPage(walk_, page);
        if (!head)
            return std::nullopt;
        return readComment(path_, *head);
    }

private:
    std::string path_;
    BlockWalk walk_;
    bool walkAgrees_ = false;
};

// One page's comment is written as its bytes are; several are each headed
// by "==> page N <==" and end with a newline, one blank line between them.
void printComments(const InputFile& input, const PagesAsked& asked)
{
    const std::vector<int>& pages = asked.pages;
    if (pages.size() == 1)
        return printComment(readPageComment(input.path(), pages.front()));
    const PageComments comments(input.path(), asked.pageCount);
    for (size_t k = 0; k < pages.size(); ++k) {
        std::optional<std::string> comment = comments.of(pages[k]);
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
