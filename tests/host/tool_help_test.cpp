// zxgif --help, COMMAND --help and --version; every option a help text
// lists is exercised by a test of the tool, named in the table below.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <set>
#include <sstream>

#include "tool_runner.h"

namespace zxtest {
namespace {

// Option -> the test that exercises it.
const std::map<std::string, std::map<std::string, std::string>> kExercised{
    {"info", {{"--json", "ToolInfo.JsonShapeOfABuiltFile"},
              {"--jobs", "ToolInfo.ManyFilesGiveAJsonArrayInTheirOrderAndNameEachFailure"}}},
    {"comment", {{"--page", "ToolComment.BytesOfEachPagesComment"},
                 {"--pages", "ToolComment.SeveralPagesAndStandardInput"}}},
    {"extract", {{"--page", "ToolExtract.OnePageToAFile"},
                 {"--pages", "ToolExtract.PagesOfARangeIntoAFolder"},
                 {"--max-memory", "ToolExtract.CanvasLargerThanTheLimitIsRefused"},
                 {"--all", "ToolExtract.EveryCorpusPageAsPngAndRawMatchesGiflib"},
                 {"--composite", "ToolExtract.CompositeFramesFollowOffsetsTransparencyAndDisposal"},
                 {"--format", "ToolExtract.EveryCorpusPageAsPngAndRawMatchesGiflib"},
                 {"--output", "ToolExtract.EveryCorpusPageAsPngAndRawMatchesGiflib"},
                 {"--jobs", "ToolExtract.ManyFilesIntoAFolderAreTheSameWithOneJobOrMany"}}},
    {"add", {{"--output", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--before", "ToolAdd.BeforeAndReplacePlaceThePage"},
             {"--replace", "ToolAdd.BeforeAndReplacePlaceThePage"},
             {"--comment", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--loop", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--delay", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--disposal", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--transparent", "ToolAdd.PalettedPngKeepsItsIndicesAndTransparency"},
             {"--position", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--interlace", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--screen", "ToolAdd.NewFileWithEveryNewFileOption"},
             {"--max-memory", "ToolAdd.PngLargerThanTheLimitIsRefusedFromItsHeader"}}},
    {"delete", {{"--page", "ToolDelete.PagesByNumberAndLast"},
                {"--pages", "ToolDelete.PageRanges"},
                {"--jobs", "ToolDelete.ManyFilesAtOnce"}}},
    {"set", {{"--pages", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--delay", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--disposal", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--transparent", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--input", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--loop", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--comment", "ToolSet.EachCommandLineGivesTheFileGiflibWritesTheLongWay"},
             {"--jobs", "ToolSet.EditsEveryFileGivenAndCutsWhatStandsAfterTheTrailer"}}},
    {"optimize", {{"--output", "ToolOptimize.EveryCorpusAnimationAndFixtureKeepsEveryFrame"},
                  {"--max-memory", "ToolOptimize.FilesItCannotTakeAreRefusedAndLeftAsTheyWere"}}},
};

// Reads only what follows the Options heading, so dashes in the usage line or the prose above it
// are not taken for options. A help text without that heading gives an empty set, which the
// caller's comparison then reports. A set, so that the order of the lines does not matter.
std::set<std::string> optionsIn(const std::string& help)
{
    std::set<std::string> options;
    size_t start = help.find("\nOptions:\n");
    // find gives npos when the heading is absent, and substr would throw on that position, so an
    // empty text is read instead.
    std::istringstream lines(start == std::string::npos ? "" : help.substr(start));
    for (std::string line; std::getline(lines, line);) {
        // "  --name VALUE  help" or "  -o, --name VALUE  help"
        size_t name = line.find("--");
        // The name starts at column 2 in "  --name" and at column 6 in "  -o, --name", hence the
        // limit of 6. Wrapped help lines are indented deeper and fail the prefix test, even if
        // they mention an option.
        bool optionLine = line.rfind("  -", 0) == 0 && name != std::string::npos && name <= 6;
        // The name ends at a space or an equals sign, so "--jobs N" gives "--jobs". A line that
        // ends with the name has neither, and substr then takes the rest of it.
        if (optionLine)
            options.insert(line.substr(name, line.find_first_of(" =", name) - name));
    }
    return options;
}

// The sets must be equal, so this fails both for an option added to a help text but not to the
// table and for one left in the table after the help dropped it. The test names in the table are
// text for the reader; only the option names are compared.
TEST(ToolHelp, EveryCommandsOptionsAreListedAndExercised)
{
    ToolRun tool = runTool({"--help"});
    ASSERT_EQ(tool.status, 0);
    for (const auto& [command, exercised] : kExercised) {
        SCOPED_TRACE(command);
        // The newline and two spaces before the name and the space after it tie the match to an
        // entry of the command list, not to the same word in a sentence.
        EXPECT_NE(tool.out.find("\n  " + command + " "), std::string::npos) << "listed in zxgif --help";
        ToolRun help = runTool({command, "--help"});
        ASSERT_EQ(help.status, 0);
        // rfind with position 0 can match only at the very start, so this is a prefix test: it
        // gives 0 or npos.
        EXPECT_EQ(help.out.rfind("Usage: zxgif " + command + " ", 0), 0u);
        std::set<std::string> listed = optionsIn(help.out);
        std::set<std::string> covered;
        for (const auto& [option, test] : exercised)
            covered.insert(option);
        EXPECT_EQ(listed, covered);
        // The short form has to print the same text to the byte.
        EXPECT_EQ(runTool({command, "-h"}).out, help.out);
    }
}

TEST(ToolHelp, ManPageDescribesEveryOption)
{
    std::ifstream in(std::string(ZXGIF_SOURCE_DIR) + "/host/zxgif.1");
    // The extra parentheses round the first iterator keep the line from being parsed as a function
    // declaration.
    std::string man((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A man page that cannot be opened reads as an empty string, so this stops the test before
    // each search fails in turn.
    ASSERT_FALSE(man.empty());
    for (const auto& [command, exercised] : kExercised) {
        EXPECT_NE(man.find(".B zxgif " + command), std::string::npos) << command;
        for (const auto& [option, test] : exercised) {
            std::string roff;
            // The roff source writes a literal hyphen as a backslash and a hyphen, so --max-memory
            // is looked for as \-\-max\-memory.
            for (char c : option)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(man.find(roff), std::string::npos) << option;
        }
    }
}

TEST(ToolHelp, VersionAndHelpOfTheTool)
{
    ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // Pins the major version only, so minor releases need no change here.
    EXPECT_EQ(version.out.rfind("zxgif 1.", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
    EXPECT_EQ(runTool({"-h"}).out, runTool({"--help"}).out);
    EXPECT_EQ(runTool({"info", "--", "--help"}).err.find("Usage"), std::string::npos)
        << "after -- a word is a file name";
}

} // namespace
} // namespace zxtest
