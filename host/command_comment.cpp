// zxgif comment FILE [--page N]
#include <cstdint>
#include <cstdio>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_read.h"

namespace zxgif {
namespace {

int runComment(const Arguments& args)
{
    const std::string& file = args.files[0];
    int page = args.has("--page") ? int(parseNumber("--page", args.value("--page"), 1, INT32_MAX)) : 1;
    try {
        GifSource source(file);
        if (!source.seekPage(page))
            throw HostError(noSuchPage(page, source.pageFacts().number));
        std::optional<std::string> comment = readPageComment(file, page);
        if (comment)
            std::fwrite(comment->data(), 1, comment->size(), stdout);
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
         "FILE [--page N]",
         "Writes the comment of a page of FILE to stdout, its bytes as they are.",
         {{"--page", "", "N", "the page, from 1 (default 1)"}},
         1,
         1},
        runComment};
    return command;
}

} // namespace zxgif
