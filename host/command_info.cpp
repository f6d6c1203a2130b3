// zxgif info FILE... [--json] [--jobs N]
#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_blocks.h"
#include "host/info_output.h"
#include "host/jobs.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

// Describes a file without a page, which the filter refuses, from its head
// as the walk read it.
FileFacts factsOfHead(const HeadFacts& head)
{
    FileFacts facts;
    facts.version = head.version;
    facts.screenWidth = head.screenWidth;
    facts.screenHeight = head.screenHeight;
    facts.globalBits = head.globalBits;
    facts.globalColors = head.globalBits ? 1 << head.globalBits : 0;
    facts.background = head.background;
    facts.loopCount = head.loopCount;
    return facts;
}

// Walks every page with the cursor; each page is loaded up to its first row
// for the facts only a load gives, and the comments come from one walk of
// the blocks, so the whole costs time linear in the file. A page whose load
// fails is named and left out; a fault in the file's blocks ends the list
// at the pages before it. Throws HostError when not even the head is read.
FileReport readFileReport(const InputFile& input, FileOutcome& outcome)
{
    FileReport report;
    report.path = input.name();
    BlockWalk walk = walkBlocks(input.path());
    if (walk.complete && walk.pages == 0) {
        report.file = factsOfHead(walk.head);
        return report;
    }
    GifSource source(input.path());
    std::vector<std::string> failures;
    int found = 0; // pages the cursor reached, which gives the file's facts
    for (int n = 1;; ++n) {
        try {
            if (!source.seekPage(n))
                break;
            found = n;
        } catch (const HostError& error) {
            failures.push_back(whereFilterStopped(walk, n, error.what()));
            break;
        }
        try {
            report.pages.push_back({source.loadFacts().facts, commentOfPage(walk, n)});
        } catch (const HostError& error) {
            failures.push_back("page " + std::to_string(n) + ": " + error.what());
        }
    }
    if (found == 0)
        throw HostError(failures.empty() ? "damaged GIF file" : failures.front());
    for (const std::string& failure : failures)
        outcome.fail(failure);
    if (!failures.empty())
        report.damaged = failures.front();
    // The last call walked to the end: a looping extension anywhere counts.
    report.file = source.fileFacts();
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
    return runJobs(
        args.files, jobCount(args), [&](const std::string& file, FileOutcome& outcome) {
            FileReport report = readFileReport(InputFile(file), outcome);
            outcome.output = json ? formatInfoJson(report, many ? 1 : 0) : formatInfoTable(report);
        },
        join);
}

} // namespace

const Command& infoCommand()
{
    static const Command command{
        {"info",
         "FILE... [--json] [--jobs N]",
         "Prints the facts of every page of each FILE (- for standard input): a table, or JSON with --json.",
         {{"--json", "", "", "print JSON: one object per file (an array of them for several files)"},
          jobsOption()},
         1,
         -1},
        runInfo};
    return command;
}

} // namespace zxgif
