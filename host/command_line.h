// The tool's command line: each command declares its options once, and the
// parser and the help text both come from that declaration.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zxgif {

struct OptionSyntax {
    std::string name;      // "--page"
    std::string shortName; // "-o", or empty
    std::string valueName; // "N"; empty for a flag
    std::string help;
    bool isPath = false; // the value names a file, so it may not be empty
};

struct CommandSyntax {
    std::string name;     // "info"
    std::string synopsis; // the arguments after "zxgif info"
    std::string summary;  // one line: what the command does
    std::vector<OptionSyntax> options;
    int minFiles = 1;
    int maxFiles = 1; // -1: any number
    // Groups of options of which a command line may give one at most, by
    // their long names.
    std::vector<std::vector<std::string>> exclusive = {};
};

struct Arguments {
    std::vector<std::string> files;
    std::map<std::string, std::string> values; // by long name; "" for a flag

    bool has(const std::string& name) const { return values.count(name) != 0; }
    const std::string& value(const std::string& name) const { return values.at(name); }
};

// One command of the tool: its declared command line and the function that
// runs it with the parsed arguments, returning the exit status. Each command
// is defined in its own file, host/command_NAME.cpp; main.cpp lists them.
struct Command {
    CommandSyntax syntax;
    int (*run)(const Arguments& args);
};

// Parses argv[first..argc) against the command's options: "--name VALUE",
// "--name=VALUE", "-o VALUE", flags, "--" ending the options; a lone "-"
// is a file, standard input or output. Throws UsageError for an unknown
// option, one given twice, two that exclude each other, an empty file name
// and a count of files outside the command's range.
Arguments parseArguments(const CommandSyntax& syntax, int argc, char** argv, int first);

// Parse the numbers of options and check them against their range. They
// throw UsageError, whose message names the option.
long parseNumber(const std::string& option, const std::string& text, long low, long high);
// Parses a size in bytes: a number with K, M, G or T (powers of 1024) after
// it, as in 512M. Throws UsageError.
uint64_t parseSize(const std::string& option, const std::string& text);
// Parses "X,Y" as two numbers within [low, high].
std::pair<long, long> parsePair(const std::string& option, const std::string& text, long low,
                                long high);

// Pages named on the command line, such as "1,3-5,last" or "2-last": a list
// of spans, each from its first page to its last, kLastPage standing for the
// file's last page until a file's page count resolves it.
struct PageRange {
    static constexpr int kLastPage = -1;
    struct Span {
        int first, last;
    };
    std::vector<Span> spans;
};

// Parses a page range: numbers from 1, "last", spans "N-M" and "N-last",
// separated by commas. A span that runs backwards is refused. Throws
// UsageError naming the option.
PageRange parsePageRange(const std::string& option, const std::string& text);
// Parses one page: a number from 1 or "last". Throws UsageError.
PageRange parseOnePage(const std::string& option, const std::string& text);
// Returns the pages of the range in a file of pageCount pages, ascending,
// each once. Throws HostError for a page the file does not have.
std::vector<int> resolvePages(const PageRange& range, int pageCount);

// Writes the help: "Usage: zxgif NAME SYNOPSIS", the summary and the list of
// options.
std::string commandHelp(const CommandSyntax& syntax);

} // namespace zxgif
