#include "host/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/errors.h"

namespace zxgif {
namespace {

const OptionSpec* findOption(const CommandSpec& spec, const std::string& name)
{
    for (const OptionSpec& option : spec.options)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

void checkFileCount(const CommandSpec& spec, const Arguments& args)
{
    int count = int(args.files.size());
    if (count < spec.minFiles)
        throw UsageError(spec.minFiles == 1 ? "no file given" : "too few files given");
    if (spec.maxFiles >= 0 && count > spec.maxFiles)
        throw UsageError(spec.maxFiles == 1 ? "one file at a time, " + std::to_string(count) +
                                                  " given"
                                            : "too many files given");
}

std::string optionLabel(const OptionSpec& option)
{
    std::string label = option.shortName.empty() ? option.name : option.shortName + ", " + option.name;
    if (!option.valueName.empty())
        label += " " + option.valueName;
    return label;
}

} // namespace

Arguments parseArguments(const CommandSpec& spec, int argc, char** argv, int first)
{
    Arguments args;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            args.files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::string value;
        bool inlineValue = false;
        if (size_t equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            inlineValue = true;
        }
        const OptionSpec* option = findOption(spec, name);
        if (!option)
            throw UsageError("unknown option " + name);
        if (option->valueName.empty()) {
            if (inlineValue)
                throw UsageError(option->name + " takes no value");
        } else if (!inlineValue) {
            if (i + 1 >= argc)
                throw UsageError(option->name + " needs a value (" + option->valueName + ")");
            value = argv[++i];
        }
        args.values[option->name] = value;
    }
    checkFileCount(spec, args);
    return args;
}

long parseNumber(const std::string& option, const std::string& text, long low, long high)
{
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    bool whole = !text.empty() && end && *end == '\0' && errno == 0;
    if (!whole || number < low || number > high)
        throw UsageError(option + " expects a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return number;
}

std::pair<long, long> parsePair(const std::string& option, const std::string& text, long low,
                                long high)
{
    size_t comma = text.find(',');
    if (comma == std::string::npos)
        throw UsageError(option + " expects two numbers as X,Y, not '" + text + "'");
    return {parseNumber(option, text.substr(0, comma), low, high),
            parseNumber(option, text.substr(comma + 1), low, high)};
}

std::string commandHelp(const CommandSpec& spec)
{
    std::string text = "Usage: zxgif " + spec.name + " " + spec.synopsis + "\n\n" + spec.summary + "\n";
    if (spec.options.empty())
        return text;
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
