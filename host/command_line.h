// The tool's command line: each command declares its options once, and the
// parser and the help text both come from that declaration.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zxgif {

struct OptionSpec {
    std::string name;      // "--page"
    std::string shortName; // "-o", or empty
    std::string valueName; // "N"; empty for a flag
    std::string help;
};

struct CommandSpec {
    std::string name;     // "info"
    std::string synopsis; // the arguments after "zxgif info"
    std::string summary;  // one line: what the command does
    std::vector<OptionSpec> options;
    int minFiles = 1;
    int maxFiles = 1; // -1: any number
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
    CommandSpec spec;
    int (*run)(const Arguments& args);
};

// Parses argv[first..argc) against the command's options: "--name VALUE",
// "--name=VALUE", "-o VALUE", flags, "--" ending the options. A repeated
// option keeps its last value. Throws UsageError.
Arguments parseArguments(const CommandSpec& spec, int argc, char** argv, int first);

// Numbers of options, checked against their range; the message names the
// option. Throw UsageError.
long parseNumber(const std::string& option, const std::string& text, long low, long high);
// "X,Y" as two numbers within [low, high].
std::pair<long, long> parsePair(const std::string& option, const std::string& text, long low,
                                long high);

// "Usage: zxgif NAME SYNOPSIS", the summary and the list of options.
std::string commandHelp(const CommandSpec& spec);

} // namespace zxgif
