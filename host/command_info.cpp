// zxgif info FILE... [--json] [--jobs N]
#include "host/command_line.h"
#include "host/info_output.h"
#include "host/jobs.h"

namespace zxgif {
namespace {

// Walks every page with the cursor; each page is loaded up to its first row
// for the facts only a load gives. Throws HostError.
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

int runInfo(const Arguments& args)
{
    bool json = args.has("--json");
    bool many = args.files.size() > 1;
    OutputJoin join;
    if (!json)
        join.between = "\n";
    else if (many)
        join = {"[\n", ",\n", "\n]\n"};
    else
        join.after = "\n";
    return runJobs(args.files, jobCount(args), [&](const std::string& file) {
        FileReport report = readFileReport(file);
        return json ? formatInfoJson(report, many ? 1 : 0) : formatInfoTable(report);
    }, join);
}

} // namespace

const Command& infoCommand()
{
    static const Command command{
        {"info",
         "FILE... [--json] [--jobs N]",
         "Prints the facts of every page of each FILE: a table, or JSON with --json.",
         {{"--json", "", "", "print JSON: one object per file (an array of them for several files)"},
          jobsOption()},
         1,
         -1},
        runInfo};
    return command;
}

} // namespace zxgif
