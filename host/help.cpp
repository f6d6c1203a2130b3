/*
 * Builds the help texts as strings and leaves printing to the caller. toolHelp lists the commands
 * that allCommands returns, and commandHelp describes one CommandSpec, so both follow the
 * declarations.
 */
#include "host/help.h"

#include <algorithm>

#include "host/commands.h"

namespace zxgif {

const char* const kToolVersion = "1.0.0";

namespace {

std::string optionLabel(const OptionSpec& option)
{
    std::string label = option.shortName.empty() ? option.name : option.shortName + ", " + option.name;
    if (!option.valueName.empty())
        label += " " + option.valueName;
    return label;
}

} // namespace

std::string toolHelp()
{
    std::string text = "Usage: zxgif COMMAND [ARGUMENTS]\n\n"
                       "Inspects, extracts and edits GIF files in place.\n\nCommands:\n";
    for (const Command* command : allCommands()) {
        std::string name = "  " + command->spec.name;
        // Pads to 12 columns, but keeps two spaces after a longer name: "  info" grows from 6 to
        // 12.
        name.resize(std::max<size_t>(name.size() + 2, 12), ' ');
        text += name + command->spec.summary + "\n";
    }
    text += "\n  zxgif --help       this text\n"
            "  zxgif --version    the version\n"
            "  zxgif COMMAND --help   the command's arguments and options\n\n"
            "Errors are one line each, \"zxgif: FILE: MESSAGE\"; the exit status is 0 when\n"
            "all went well, 1 when a file failed, 2 for a mistake on the command line.\n";
    return text;
}

std::string commandHelp(const CommandSpec& spec)
{
    std::string text = "Usage: zxgif " + spec.name + " " + spec.synopsis + "\n\n" + spec.summary + "\n";
    if (spec.options.empty())
        return text;
    // The widest label is measured first, so that the padding below lines up the help texts and
    // cuts no label.
    size_t width = 0;
    for (const OptionSpec& option : spec.options)
        width = std::max(width, optionLabel(option).size());
    text += "\nOptions:\n";
    for (const OptionSpec& option : spec.options) {
        std::string label = optionLabel(option);
        label.resize(width + 2, ' ');
        text += "  " + label + option.help + "\n";
    }
    return text;
}

} // namespace zxgif
