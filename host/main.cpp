// zxgif: the command-line host of the GIF filter. This file finds the
// command that argv names, answers --help and --version, and turns a
// command's exceptions into its exit status.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "host/command_line.h"
#include "host/errors.h"

namespace zxgif {

// Every command, in the order the help lists them. A command is one file,
// host/command_NAME.cpp, that defines `const Command& NAMECommand()`: its
// options, its help and the function that runs it (command_comment.cpp is
// a short one to copy). Adding a command is writing that file, adding its
// line here, and adding the file to the tool's sources in CMakeLists.txt.
#define ZXGIF_EACH_COMMAND(COMMAND) \
    COMMAND(infoCommand)            \
    COMMAND(commentCommand)         \
    COMMAND(extractCommand)         \
    COMMAND(addCommand)             \
    COMMAND(deleteCommand)          \
    COMMAND(setCommand)             \
    COMMAND(optimizeCommand)

#define ZXGIF_DECLARE_COMMAND(name) const Command& name();
ZXGIF_EACH_COMMAND(ZXGIF_DECLARE_COMMAND)
#undef ZXGIF_DECLARE_COMMAND

namespace {

const char* const kToolVersion = "1.0.0";

const std::vector<const Command*>& allCommands()
{
#define ZXGIF_LIST_COMMAND(name) &name(),
    static const std::vector<const Command*> commands{ZXGIF_EACH_COMMAND(ZXGIF_LIST_COMMAND)};
#undef ZXGIF_LIST_COMMAND
    return commands;
}

const Command* findCommand(const std::string& name)
{
    for (const Command* command : allCommands())
        if (command->syntax.name == name)
            return command;
    return nullptr;
}

std::string toolHelp()
{
    std::string text = "Usage: zxgif COMMAND [ARGUMENTS]\n\n"
                       "Inspects, extracts and edits GIF files in place.\n\nCommands:\n";
    for (const Command* command : allCommands()) {
        std::string name = "  " + command->syntax.name;
        name.resize(std::max<size_t>(name.size() + 2, 12), ' ');
        text += name + command->syntax.summary + "\n";
    }
    text += "\n  zxgif --help       this text\n"
            "  zxgif --version    the version\n"
            "  zxgif COMMAND --help   the command's arguments and options\n\n"
            "Errors are one line each, \"zxgif: FILE: MESSAGE\"; the exit status is 0 when\n"
            "all went well, 1 when a file failed, 2 for a mistake on the command line.\n";
    return text;
}

// Tells whether "--help" or "-h" stands anywhere before a "--".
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
} // namespace zxgif

int main(int argc, char** argv)
{
    using namespace zxgif;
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
        std::fputs(commandHelp(command->syntax).c_str(), stdout);
        return 0;
    }
    try {
        Arguments args = parseArguments(command->syntax, argc, argv, 2);
        return command->run(args);
    } catch (const UsageError& error) {
        return usageFailure(first + ": " + error.what(), "zxgif " + first);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zxgif: %s\n", error.what());
        return 1;
    }
}
