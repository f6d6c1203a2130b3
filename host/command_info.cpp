// zxgif info FILE... [--json] [--jobs N]
#include "host/commands.h"
#include "host/file_report.h"
#include "host/info_format.h"
#include "host/jobs.h"

namespace zxgif {
namespace {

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
