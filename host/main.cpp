// zxgif: the command-line host of the GIF filter.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "host/commands.h"
#include "host/help.h"
#include "host/host_error.h"

namespace {

using namespace zxgif;

const Command* findCommand(const std::string& name)
{
    for (const Command* command : allCommands())
        if (command->spec.name == name)
            return command;
    return nullptr;
}

// "--help" or "-h" anywhere before a "--".
bool asksForHelp(int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

int usageFailure(const std::string& message, const std::string& helpHint)
{
    std::fprintf(stderr, "zxgif: %s\nTry '%s --help'.\n", message.c_str(), helpHint.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usageFailure("no command given", "zxgif");
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        std::fputs(toolHelp().c_str(), stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("zxgif %s\n", kToolVersion);
        return 0;
    }
    const Command* command = findCommand(first);
    if (!command)
        return usageFailure("unknown command '" + first + "'", "zxgif");
    if (asksForHelp(argc, argv, 2)) {
        std::fputs(commandHelp(command->spec).c_str(), stdout);
        return 0;
    }
    try {
        Arguments args = parseArguments(command->spec, argc, argv, 2);
        return command->run(args);
    } catch (const UsageError& error) {
        return usageFailure(first + ": " + error.what(), "zxgif " + first);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zxgif: %s\n", error.what());
        return 1;
    }
}
