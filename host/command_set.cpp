// zxgif set FILE... [--pages RANGE] [--delay MS] [--disposal M]
//     [--transparent INDEX|none] [--input yes|no] [--loop N|none]
//     [--comment TEXT|none] [--jobs N]
//
// Changes metadata in place through the tool's metadata editor (edit/
// metadata.h), which walks, plans and moves the file's bytes once.
#include <optional>
#include <string>
#include <vector>

#include "edit/metadata.h"
#include "host/command_line.h"
#include "host/edit_lock.h"
#include "host/errors.h"
#include "host/gif_read.h"
#include "host/jobs.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

// The edit stores a delay as a 16-bit count of hundredths, so this limit is what lets takeDelay
// narrow the value without loss: 655350 / 10 = 65535, the highest a uint16_t holds.
constexpr long kMaxDelayMs = 655350; // 65535 hundredths

// The options that name page fields, which --pages chooses the pages of.
const char* const kPageOptions[] = {"--delay", "--disposal", "--transparent", "--input", "--comment"};

// What the command line asks, checked before any file is touched.
struct SetRequest {
    // Starts value-initialised; requestFrom then fills in just the fields whose options were
    // given.
    GifMetadataEdit edit{};
    std::vector<GifPageRange> ranges;
    std::string comment;
};

// Parses the spans of --pages as the metadata editor takes them; both stand
// for the file's last page with -1.
static_assert(PageRange::kLastPage == FLT_PAGE_LAST);

std::vector<GifPageRange> parsePages(const std::string& text)
{
    std::vector<GifPageRange> ranges;
    // Spans are copied unresolved, because no file is open yet and the page count is unknown; a -1
    // passes through unchanged, as the assertion above allows.
    for (const PageRange::Span& span : parsePageRange("--pages", text).spans)
        ranges.push_back({span.first, span.last});
    return ranges;
}

bool isNone(const Arguments& args, const char* name) { return args.value(name) == "none"; }

void takeDelay(const Arguments& args, GifMetadataEdit& e)
{
    const long ms = parseNumber("--delay", args.value("--delay"), 0, kMaxDelayMs);
    // The division below would otherwise drop the remainder silently: 40 ms is stored as 4, while
    // 45 ms leaves 5 and is refused.
    if (ms % 10 != 0)
        throw UsageError("--delay: " + args.value("--delay") +
                         " ms is not a whole number of hundredths of a second, the unit of GIF delays");
    e.delay = GifChange::set;
    e.delayHundredths = uint16_t(ms / 10);
}

void takeTransparency(const Arguments& args, GifMetadataEdit& e)
{
    e.transparency = isNone(args, "--transparent") ? GifChange::remove : GifChange::set;
    // 0 to 255 only ensures that the index fits its byte. Whether a page's palette has that entry
    // depends on the file, so checkTransparentIndex tests it later.
    if (e.transparency == GifChange::set)
        e.transparentIndex = uint8_t(parseNumber("--transparent", args.value("--transparent"), 0, 255));
}

void takeUserInput(const Arguments& args, GifMetadataEdit& e)
{
    const std::string& value = args.value("--input");
    if (value != "yes" && value != "no")
        throw UsageError("--input: \"" + value + "\" is neither yes nor no");
    // Both answers count as a set: "no" writes the flag as false rather than asking for a removal.
    e.userInput = GifChange::set;
    e.userInputWanted = value == "yes";
}

void takeLoop(const Arguments& args, GifMetadataEdit& e)
{
    // A count of 0 is still a set, meaning loop for ever, and so differs from none, which removes
    // the loop count.
    e.loop = isNone(args, "--loop") ? GifChange::remove : GifChange::set;
    if (e.loop == GifChange::set)
        e.loopCount = uint16_t(parseNumber("--loop", args.value("--loop"), 0, 65535));
}

void takeComment(const Arguments& args, SetRequest& r)
{
    r.comment = args.value("--comment");
    if (r.comment.empty())
        throw UsageError("--comment: an empty comment; --comment none takes comments out");
    // The match is exact, so "none" cannot itself be written as a comment, while "None" is taken
    // as text.
    r.edit.comment = r.comment == "none" ? GifChange::remove : GifChange::set;
    r.edit.commentText = reinterpret_cast<const uint8_t*>(r.comment.data());
    r.edit.commentLength = uint32_t(r.comment.size());
}

// Both the nothing-to-set check and the --pages check rely on this answer. --loop is left out of
// the list because it belongs to the whole file.
bool namesPageFields(const Arguments& args)
{
    for (const char* name : kPageOptions)
        if (args.has(name))
            return true;
    return false;
}

void takePages(const Arguments& args, SetRequest& r)
{
    if (!args.has("--pages"))
        return;
    // One page option is enough to pass: "--pages 2 --loop 3" is refused, but adding "--delay 50"
    // makes it valid, with the range applying to the delay and the loop count still to the file.
    if (!namesPageFields(args))
        throw UsageError("--pages chooses pages for --delay, --disposal, --transparent, --input or "
                         "--comment; the loop count is the file's");
    r.ranges = parsePages(args.value("--pages"));
}

SetRequest requestFrom(const Arguments& args)
{
    SetRequest r;
    // --pages does not count as a change, so giving it alone ends here.
    if (!namesPageFields(args) && !args.has("--loop"))
        throw UsageError("nothing to set: give --delay, --disposal, --transparent, --input, --loop "
                         "or --comment");
    if (args.has("--delay"))
        takeDelay(args, r.edit);
    if (args.has("--disposal")) {
        r.edit.disposal = GifChange::set;
        // The disposal method is a three-bit field in a GIF graphic control extension, hence the
        // upper limit of 7.
        r.edit.disposalMethod = uint8_t(parseNumber("--disposal", args.value("--disposal"), 0, 7));
    }
    if (args.has("--transparent"))
        takeTransparency(args, r.edit);
    if (args.has("--input"))
        takeUserInput(args, r.edit);
    if (args.has("--loop"))
        takeLoop(args, r.edit);
    if (args.has("--comment"))
        takeComment(args, r);
    takePages(args, r);
    return r;
}

// Returns the pages chosen, ascending, as the page count resolves them:
// every page when --pages is not given. Throws HostError for a page the file does not have.
std::vector<int> chosenPages(const SetRequest& r, int pageCount)
{
    PageRange range;
    for (const GifPageRange& span : r.ranges)
        range.spans.push_back({span.first, span.last});
    // No spans means that --pages was not given, so one span from page 1 to the last page stands
    // in for it.
    if (range.spans.empty())
        range.spans.push_back({1, PageRange::kLastPage});
    return resolvePages(range, pageCount);
}

// Refuses a transparent index that a page's palette does not hold, which
// would make index 0 transparent for the filter and nothing for other
// readers.
void checkTransparentIndex(GifSource& source, const std::vector<int>& pages, int index)
{
    for (int page : pages) {
        source.seekPage(page);
        const int colors = source.loadFacts().facts.colors;
        // Indices count from 0, so one equal to the colour count is already outside: with 16
        // colours, 15 passes and 16 is refused. The first page that fails stops the check.
        if (index >= colors)
            throw HostError("page " + std::to_string(page) + " has " + std::to_string(colors) +
                            " colours: --transparent " + std::to_string(index) + " is none of them");
    }
}

void checkFile(const std::string& file, const SetRequest& r)
{
    GifSource source(file); // closed before the file changes
    // The pages are resolved even when no transparent index is set, because this is where a page
    // the file lacks raises its error before the edit.
    const std::vector<int> pages = chosenPages(r, int(source.listPages().size()));
    if (r.edit.transparency == GifChange::set)
        checkTransparentIndex(source, pages, r.edit.transparentIndex);
}

// Turns the editor's result into the message shown to the user. The page number matters only for
// the comment conflict, where the page before it is named as well; other results ignore it.
std::string editFailure(const std::string& file, int32_t result, int32_t page)
{
    if (result == kGifEarlierCommentShows)
        return "page " + std::to_string(page) + " cannot go without a comment while page " +
               std::to_string(page - 1) + " has one: a GIF comment holds for the pages after it, "
                                          "so take it out of page " +
               std::to_string(page - 1) + " too";
    if (result == FLT_BAD_FORMAT)
        return "damaged GIF file: a block cannot be read, or a page's graphic control extension is "
               "not of 4 bytes";
    const std::string reason = describeResult(result, ResultSource::Delete);
    return result == FLT_FILE_OPEN_FAILED ? whyUnwritable(file, reason) : reason;
}

void setMetadata(const std::string& file, const SetRequest& r)
{
    // An exception from the checks leaves this function before gifEditMetadata is called, so a
    // refused request changes nothing in this file.
    readBeforeEdit(file, [&] { checkFile(file, r); });
    // The request is shared by the jobs for all files, so each call completes its own copy and
    // leaves the shared one untouched.
    GifMetadataEdit edit = r.edit;
    // The edit only borrows this array; r owns it and outlives the call. Without --pages the count
    // is 0.
    edit.pages = r.ranges.data();
    edit.pageRanges = uint32_t(r.ranges.size());
    int32_t page = 0;
    forgetFileReport();
    const int32_t result = gifEditMetadata(file.c_str(), edit, &page);
    if (result != FLT_OK)
        throw HostError(editFailure(file, result, page));
    // The edit has succeeded by this point, so a journal warning is reported without making the
    // file count as failed.
    if (std::optional<std::string> warning = journalWarning(file))
        warnAboutFile(*warning);
}

int runSet(const Arguments& args)
{
    const SetRequest request = requestFrom(args);
    // Every name is checked before the first job starts, so a "-" at the end of the list stops the
    // command before any file is edited.
    for (const std::string& file : args.files)
        if (isStandardStream(file))
            throw UsageError("set edits files in place; standard input cannot be edited");
    return runJobs(args.files, jobCount(args),
                   [&](const std::string& file, FileOutcome&) { setMetadata(file, request); });
}

} // namespace

const Command& setCommand()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const Command command{
        {"set",
         "FILE... [--pages RANGE] [--delay MS] [--disposal M] [--transparent INDEX|none]\n"
         "       [--input yes|no] [--loop N|none] [--comment TEXT|none] [--jobs N]",
         "Changes pages' timing, disposal, transparency and comments, and the loop count, in place.",
         {{"--pages", "", "RANGE", "the pages to change, such as 1,3-5,last (default: every page)"},
          {"--delay", "", "MS", "show the pages this many milliseconds, in steps of 10"},
          {"--disposal", "", "M", "after a page: 0 or 1 keep it, 2 clear its area, 3 restore what was there"},
          {"--transparent", "", "INDEX|none", "the palette index shown as transparent, or none"},
          {"--input", "", "yes|no", "whether a viewer waits for the user after the pages"},
          {"--loop", "", "N|none", "the file loops N times (0: for ever); none plays it once"},
          {"--comment", "", "TEXT|none", "the pages' comment; pages after them without one read it too"},
          jobsOption()},
         1,
         -1},
        runSet};
    return command;
}

} // namespace zxgif
