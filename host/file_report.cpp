#include "host/file_report.h"

#include "host/page_comment.h"

namespace zxgif {

FileReport readFileReport(const std::string& path)
{
    FileReport report;
    report.path = path;
    GifSource source(path);
    for (int n = 1; source.seekPage(n); ++n)
        report.pages.push_back({source.load(false).facts, std::nullopt});
    // The last call walked to the end: a looping extension anywhere counts.
    report.file = source.fileFacts();
    if (fileHasComments(path))
        for (PageReport& page : report.pages)
            page.comment = readPageComment(path, page.facts.number);
    return report;
}

} // namespace zxgif
