/*
 * Turns a command's words into checked Arguments, and option values into numbers, sizes and page
 * spans, against the syntax table the command hands in. parseArguments sorts words into files and
 * options through addFile and addOption, then applies the checks that need the whole line. Page
 * ranges take two stages: parsePageRange checks the text alone and keeps "last" as a marker, and
 * resolvePages replaces it once a file's page count is known. Bad wording therefore ends in
 * UsageError before a file is opened, while a page that a file lacks ends in HostError. No state
 * is kept between calls.
 */
#include "host/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/errors.h"

namespace zxgif {
namespace {

// The pointer returned points into syntax.options, so the syntax must outlive its use. Null means
// that no option has the name.
const OptionSyntax* findOption(const CommandSyntax& syntax, const std::string& name)
{
    for (const OptionSyntax& option : syntax.options)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

void addFile(Arguments& args, const std::string& word)
{
    if (word.empty())
        throw UsageError("an empty file name");
    // Only "-" is refused a second time; an ordinary file name may be repeated here.
    if (word == "-" && std::count(args.files.begin(), args.files.end(), "-") > 0)
        throw UsageError("- (standard input) given twice");
    args.files.push_back(word);
}

// Adds the option that argv[i] names, as "--name=VALUE" or as "--name"
// with its value, if it takes one, in the next word; i then moves past that
// word.
void addOption(const CommandSyntax& syntax, Arguments& args, const std::string& word, int argc,
               char** argv, int& i)
{
    std::string name = word;
    std::string value;
    bool inlineValue = false;
    // Only words that start with "--" are split at "=", and at the first one, so "--output=a=b"
    // gives the value "a=b". "-o=x" stays whole and is then looked up as an option of that name.
    if (size_t equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos) {
        name = word.substr(0, equals);
        value = word.substr(equals + 1);
        inlineValue = true;
    }
    const OptionSyntax* option = findOption(syntax, name);
    if (!option)
        throw UsageError("unknown option " + name);
    if (option->valueName.empty()) {
        if (inlineValue)
            throw UsageError(option->name + " takes no value");
    } else if (!inlineValue) {
        if (i + 1 >= argc)
            throw UsageError(option->name + " needs a value (" + option->valueName + ")");
        // The next word is taken whatever it looks like, which lets "-o -" name standard output.
        // Advancing i keeps the caller's loop from reading the value again as a file or option.
        value = argv[++i];
    }
    if (option->isPath && value.empty())
        throw UsageError(option->name + " needs a file name, not an empty one");
    // Values are keyed by the long name even when the short one was typed, so "-o a --output b"
    // counts as given twice. emplace leaves the first value in place and reports the clash.
    if (!args.values.emplace(option->name, value).second)
        throw UsageError(option->name + " given twice");
}

void checkFileCount(const CommandSyntax& syntax, const Arguments& args)
{
    int count = int(args.files.size());
    if (count < syntax.minFiles)
        throw UsageError(syntax.minFiles == 1 ? "no file given" : "too few files given");
    if (syntax.maxFiles >= 0 && count > syntax.maxFiles)
        throw UsageError(syntax.maxFiles == 1 ? "one file at a time, " + std::to_string(count) +
                                                    " given"
                                              : "too many files given");
}

// Finds two options of one of the command's exclusive groups that were both
// given, if any.
void checkExclusive(const CommandSyntax& syntax, const Arguments& args)
{
    for (const std::vector<std::string>& group : syntax.exclusive) {
        std::vector<std::string> given;
        for (const std::string& name : group)
            if (args.has(name))
                given.push_back(name);
        if (given.size() > 1)
            throw UsageError(given[0] + " and " + given[1] + " exclude each other");
    }
}

std::string optionLabel(const OptionSyntax& option)
{
    std::string label = option.shortName.empty() ? option.name : option.shortName + ", " + option.name;
    if (!option.valueName.empty())
        label += " " + option.valueName;
    return label;
}

} // namespace

Arguments parseArguments(const CommandSyntax& syntax, int argc, char** argv, int first)
{
    Arguments args;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        // A lone "-" and an empty word are shorter than two characters and go to addFile, which
        // accepts the first and refuses the second. After "--" every word is a file, even another
        // "--".
        if (optionsEnded || word.size() < 2 || word[0] != '-')
            addFile(args, word);
        else if (word == "--")
            optionsEnded = true;
        else
            addOption(syntax, args, word, argc, argv, i);
    }
    // These checks wait until all words are read, so the order of options and files on the line
    // doesn't matter.
    checkExclusive(syntax, args);
    checkFileCount(syntax, args);
    return args;
}

long parseNumber(const std::string& option, const std::string& text, long low, long high)
{
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    // strtol reports overflow only through errno, hence the reset above. The end test refuses
    // trailing text such as "12x".
    bool whole = !text.empty() && end && *end == '\0' && errno == 0;
    if (!whole || number < low || number > high)
        throw UsageError(option + " expects a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return number;
}

uint64_t parseSize(const std::string& option, const std::string& text)
{
    static const std::string units = "KMGT";
    std::string digits = text;
    int shift = 0;
    if (!digits.empty()) {
        size_t unit = units.find(char(std::toupper(static_cast<unsigned char>(digits.back()))));
        if (unit != std::string::npos) {
            // The unit's place in "KMGT" gives the power of 1024: for "4G", G is at 2, so shift is
            // 30 and the result is 4 << 30 = 4294967296. Without a unit, shift stays 0.
            shift = 10 * int(unit + 1);
            digits.pop_back();
        }
    }
    errno = 0;
    char* end = nullptr;
    // strtoull would accept a minus sign and wrap the value round, so text that doesn't start with
    // a digit skips it. end then stays null, which the next test refuses.
    unsigned long long number = digits.empty() || digits[0] < '0' || digits[0] > '9'
                                    ? 0
                                    : std::strtoull(digits.c_str(), &end, 10);
    // Comparing with UINT64_MAX >> shift before shifting keeps high bits from being lost. Zero is
    // refused too.
    if (!end || *end != '\0' || errno != 0 || number == 0 || number > (UINT64_MAX >> shift))
        throw UsageError(option + " expects a size such as 512M or 4G, not '" + text + "'");
    return uint64_t(number) << shift;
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

namespace {

// Parses a page number from 1, or "last".
int pageOf(const std::string& option, const std::string& text, const std::string& range)
{
    if (text == "last")
        return PageRange::kLastPage;
    errno = 0;
    char* end = nullptr;
    // Demanding a leading digit keeps out signs, spaces and empty items, so typed text can't
    // produce kLastPage's value of -1. The range parameter serves only to quote the whole text in
    // the message.
    long number = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::strtol(text.c_str(), &end, 10);
    if (!end || *end != '\0' || errno != 0 || number < 1 || number > INT32_MAX)
        throw UsageError(option + " expects pages such as 1,3-5,last, not '" + range + "'");
    return int(number);
}

// Tells whether a span ends no sooner than it starts; "last" is the highest
// page.
bool runsForward(const PageRange::Span& span)
{
    if (span.last == PageRange::kLastPage)
        return true;
    // "last-3" is refused here, before a page count is known, while "last-last" has already passed
    // above.
    return span.first != PageRange::kLastPage && span.first <= span.last;
}

} // namespace

PageRange parsePageRange(const std::string& option, const std::string& text)
{
    PageRange range;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // "1,3-5,last" becomes the spans 1 to 1, 3 to 5 and last to last. An empty item, as in
        // "1,,3" or after a trailing comma, reaches pageOf as empty text and is refused.
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = item.find('-');
        PageRange::Span span{};
        span.first = pageOf(option, item.substr(0, dash), text);
        span.last = dash == std::string::npos ? span.first : pageOf(option, item.substr(dash + 1), text);
        if (!runsForward(span))
            throw UsageError(option + " has a span that runs backwards: '" + item + "'");
        range.spans.push_back(span);
        if (comma == std::string::npos)
            return range;
        start = comma + 1;
    }
}

PageRange parseOnePage(const std::string& option, const std::string& text)
{
    if (text != "last")
        parseNumber(option, text, 1, INT32_MAX);
    return parsePageRange(option, text);
}

std::vector<int> resolvePages(const PageRange& range, int pageCount)
{
    auto resolve = [&](int page) { return page == PageRange::kLastPage ? pageCount : page; };
    std::vector<int> pages;
    for (const PageRange::Span& span : range.spans) {
        // With 3 pages, "5-last" resolves to 5 and 3 and the message names page 5; "2-9" names
        // page 9. With no pages, "last" resolves to 0 and page 1 is named.
        int first = resolve(span.first), last = resolve(span.last);
        // "N-last" with N past the last page runs backwards once resolved.
        if (first < 1 || first > pageCount || last > pageCount)
            throw HostError(noSuchPage(first < 1           ? 1
                                       : first > pageCount ? first
                                                           : last,
                                       pageCount));
        for (int page = first; page <= last; ++page)
            pages.push_back(page);
    }
    // Spans may overlap or come in any order: "3-5,1,4" gives 3, 4, 5, 1, 4 and ends as 1, 3, 4,
    // 5. unique drops only neighbours, so the sort must come first.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

std::string commandHelp(const CommandSyntax& syntax)
{
    std::string text = "Usage: zxgif " + syntax.name + " " + syntax.synopsis + "\n\n" + syntax.summary + "\n";
    if (syntax.options.empty())
        return text;
    size_t width = 0;
    for (const OptionSyntax& option : syntax.options)
        width = std::max(width, optionLabel(option).size());
    text += "\nOptions:\n";
    for (const OptionSyntax& option : syntax.options) {
        std::string label = optionLabel(option);
        // width is the longest label, so resize only ever pads, and the help texts line up in one
        // column.
        label.resize(width + 2, ' ');
        text += "  " + label + option.help + "\n";
    }
    return text;
}

} // namespace zxgif
