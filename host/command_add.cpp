// zxgif add IMAGE.png -o OUT.gif [--before N | --replace N] [page and file options]
#include <cstdint>
#include <optional>

#include "host/command_line.h"
#include "host/edit_lock.h"
#include "host/errors.h"
#include "host/gif_blocks.h"
#include "host/gif_read.h"
#include "host/gif_write.h"
#include "host/images.h"
#include "host/output_file.h"
#include "host/png.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

constexpr long kMaxGifNumber = 0xFFFF;
constexpr long kMaxDelayMs = kMaxGifNumber * 10; // stored in hundredths of a second
constexpr int kNewFileColors = 256;

// What the command line asks for, checked before any file is touched. The
// page's facts that were not given stay unset: a new page takes 0 for them,
// a replacing one the replaced page's.
struct AddRequest {
    std::string image;
    std::string output;
    std::optional<int> before, replace;
    std::optional<int> transparent;
    std::optional<long> loopCount;
    std::optional<std::pair<long, long>> screen;
    std::optional<int> delayMs, disposal;
    std::optional<std::pair<int, int>> position;
    bool interlaced = false;
    std::optional<std::string> comment;
    uint64_t maxMemory = 0;
};

std::optional<long> numberOption(const Arguments& args, const std::string& name, long low, long high)
{
    if (!args.has(name))
        return std::nullopt;
    return parseNumber(name, args.value(name), low, high);
}

std::optional<int> intOption(const Arguments& args, const std::string& name, long low, long high)
{
    std::optional<long> number = numberOption(args, name, low, high);
    return number ? std::optional<int>(int(*number)) : std::nullopt;
}

AddRequest requestFrom(const Arguments& args)
{
    AddRequest request;
    request.image = args.files[0];
    if (!args.has("--output"))
        throw UsageError("no output given (-o OUT.gif)");
    request.output = args.value("--output");
    request.before = intOption(args, "--before", 1, INT32_MAX);
    request.replace = intOption(args, "--replace", 1, INT32_MAX);
    if (isStandardStream(request.output) && (request.before || request.replace))
        throw UsageError("-o - makes a new file; --before and --replace need an existing one");
    request.transparent = intOption(args, "--transparent", 0, 255);
    request.loopCount = numberOption(args, "--loop", 0, kMaxGifNumber);
    if (args.has("--screen"))
        request.screen = parsePair("--screen", args.value("--screen"), 1, kMaxGifNumber);
    request.delayMs = intOption(args, "--delay", 0, kMaxDelayMs);
    request.disposal = intOption(args, "--disposal", 0, 7);
    request.interlaced = args.has("--interlace");
    if (args.has("--comment"))
        request.comment = args.value("--comment");
    if (args.has("--position")) {
        auto [x, y] = parsePair("--position", args.value("--position"), 0, kMaxGifNumber);
        request.position = {int(x), int(y)};
    }
    request.maxMemory = maxMemoryOf(args);
    return request;
}

// The existing file as adding finds it: its facts, where the page goes,
// and, for a replace, the replaced page.
struct Existing {
    FileFacts facts;
    SavePlacement placement;
    std::optional<LoadedPage> replaced;
    std::string replacedUnreadable; // why the replaced page could not be read
};

Existing examineExisting(const AddRequest& request)
{
    checkReadableFile(request.output);
    GifSource source(request.output);
    std::vector<PageFacts> pages = source.listPages();
    Existing existing;
    existing.facts = source.fileFacts();
    if (existing.facts.globalBits == 0)
        throw HostError("has no global colour table; pages can be added only to a file with one");
    if (request.loopCount || request.screen)
        throw HostError("--loop and --screen apply only to a new file");
    SavePlacement& placement = existing.placement;
    placement.bitsPerPixel = existing.facts.globalBits;
    if (request.before || request.replace)
        checkNewPageMovesAlone(pages);
    if (request.before) {
        placement.kind = SavePlacement::InsertBefore;
        placement.image = imageToInsertBefore(pages, *request.before);
    } else if (request.replace) {
        placement.kind = SavePlacement::Replace;
        placement.image = imageToRemove(pages, *request.replace);
        source.seekPage(*request.replace);
        try {
            existing.replaced = source.loadFacts();
        } catch (const HostError& error) {
            existing.replacedUnreadable = error.what(); // a damaged page can still be replaced
        }
    } else {
        placement.kind = SavePlacement::Append;
    }
    return existing;
}

SavePlacement placementInNew(const AddRequest& request)
{
    if (request.before || request.replace)
        throw HostError("no such file");
    SavePlacement placement;
    placement.loopCount = request.loopCount;
    if (request.screen) {
        placement.screenWidth = int(request.screen->first);
        placement.screenHeight = int(request.screen->second);
    }
    return placement;
}

// A replacing page keeps the replaced page's transparent index when the new
// picture brings no transparency of its own and has the same colour at that
// index, as a page extracted, edited and put back does: the colour that was
// transparent stays so. Any other picture keeps its own pixels opaque.
bool keepsTransparencyOf(const LoadedPage& replaced, bool paletted, const IndexedImage& image)
{
    int index = replaced.facts.transparentIndex;
    if (!paletted || image.transparentIndex >= 0 || index < 0)
        return false;
    if (size_t(index) >= image.palette.size() || size_t(index) >= replaced.palette.size())
        return false;
    const PaletteEntry& now = image.palette[size_t(index)];
    const PaletteEntry& before = replaced.palette[size_t(index)];
    return now.Red == before.Red && now.Green == before.Green && now.Blue == before.Blue;
}

// Settles the page's facts: each as given, else the replaced page's, else 0.
PageToSave pageFrom(const AddRequest& request, const std::optional<LoadedPage>& replaced)
{
    PageToSave page;
    const PageFacts* old = replaced ? &replaced->facts : nullptr;
    page.delayMs = request.delayMs.value_or(old ? old->delayMs : 0);
    page.disposal = request.disposal.value_or(old ? old->disposal : 0);
    page.userInput = old && old->userInput;
    if (request.position)
        page.left = request.position->first, page.top = request.position->second;
    else if (old)
        page.left = old->left, page.top = old->top;
    page.interlaced = request.interlaced;
    page.comment = request.comment;
    return page;
}

void checkFits(const AddRequest& request, const PageToSave& page, int maxColors)
{
    if (page.left + page.image.width > kMaxGifNumber + 1 || page.top + page.image.height > kMaxGifNumber + 1)
        throw HostError(request.output, "the page does not fit a GIF screen at that position");
    if (request.transparent && *request.transparent >= maxColors)
        throw HostError(request.output, "--transparent " + std::to_string(*request.transparent) +
                                            " is past the file's " + std::to_string(maxColors) + " colours");
}

// Warns about what viewers will not show as the picture was, such as a page
// that reaches past the screen and is clipped.
void warnPastTheScreen(const AddRequest& request, const PageToSave& page, int screenWidth, int screenHeight)
{
    if (page.left + page.image.width <= screenWidth && page.top + page.image.height <= screenHeight)
        return;
    printFailure(request.output, "the page (" + std::to_string(page.image.width) + " x " +
                                     std::to_string(page.image.height) + " at " + std::to_string(page.left) +
                                     "," + std::to_string(page.top) + ") reaches past the screen (" +
                                     std::to_string(screenWidth) + " x " + std::to_string(screenHeight) +
                                     "); viewers cut it off there");
}

void writeNewFile(const AddRequest& request, const PageToSave& page, const SavePlacement& placement)
{
    if (isStandardStream(request.output)) {
        PrivateFile file;
        savePage(file.path(), page, placement);
        file.copyToStandardOutput();
        return;
    }
    writeWhole(request.output, [&](const std::string& temporary) { savePage(temporary, page, placement); });
}

// Examines the file the page goes into: an existing file's facts and the
// page it replaces, or the placement in a new file. Its failures name the
// file.
Existing examineOutput(const AddRequest& request, bool exists)
{
    Existing existing;
    try {
        if (exists)
            readBeforeEdit(request.output, [&] { existing = examineExisting(request); });
        else
            existing.placement = placementInNew(request);
    } catch (const HostError& error) {
        throw HostError(request.output, error.what());
    }
    return existing;
}

// Makes the page to save from the picture, in at most maxColors colours;
// reduced tells whether the picture lost colours to them. The page keeps a
// replaced page's transparent index where its colour stays the same, and
// an existing file's pages take the file's global colours.
PageToSave pageOf(const AddRequest& request, Picture picture, const Existing& existing, bool exists,
                  int maxColors, bool& reduced)
{
    PageToSave page = pageFrom(request, existing.replaced);
    bool paletted = picture.paletted;
    page.image = toIndexed(std::move(picture), maxColors, &reduced);
    checkFits(request, page, maxColors);
    if (request.transparent)
        page.image.transparentIndex = *request.transparent;
    else if (existing.replaced && keepsTransparencyOf(*existing.replaced, paletted, page.image))
        page.image.transparentIndex = existing.replaced->facts.transparentIndex;
    if (exists && !request.transparent)
        useGlobalPalette(page.image, existing.facts.globalPalette);
    return page;
}

// Warns of what the page loses on its way into the file: the replaced
// page's timing and place when that page cannot be read, colours beyond
// the file's depth, and the part of it past the screen.
void warnOfLosses(const AddRequest& request, const Existing& existing, const PageToSave& page, bool exists,
                  int maxColors, bool reduced)
{
    if (!existing.replacedUnreadable.empty())
        printFailure(request.output, "page " + std::to_string(*request.replace) + " cannot be read (" +
                                         existing.replacedUnreadable +
                                         "), so the new page does not keep its timing and place");
    if (reduced && maxColors < kNewFileColors)
        printFailure(request.output, "the picture has more than the " + std::to_string(maxColors) +
                                         " colours that this file's pages can have, and is reduced to them: the "
                                         "pages of a GIF file share the depth of its global colour table");
    int screenWidth = exists ? existing.facts.screenWidth : existing.placement.screenWidth;
    int screenHeight = exists ? existing.facts.screenHeight : existing.placement.screenHeight;
    if (exists || request.screen)
        warnPastTheScreen(request, page, screenWidth, screenHeight);
}

// Writes the page: a new file whole, or into the existing file in place,
// and then cuts off the old copy that an insert or a replace leaves behind
// the new trailer. A failure names the file it concerns, or the output when
// it names none.
void saveInto(const AddRequest& request, const PageToSave& page, const Existing& existing, bool exists)
{
    try {
        if (!exists) {
            writeNewFile(request, page, existing.placement);
            return;
        }
        savePage(request.output, page, existing.placement);
        // What the kernel tells of the edit's journal, before other opens
        // of the file tell of theirs.
        std::optional<std::string> warning = journalWarning(request.output);
        // An insert or a replace moves the new page into place from the end
        // of the file and leaves its old copy behind the new trailer.
        cutAfterTrailer(request.output, int(GifSource(request.output).listPages().size()));
        if (warning)
            printFailure(request.output, *warning);
    } catch (const HostError& error) {
        throw HostError(error.file.empty() ? request.output : error.file, error.what());
    }
}

void addPage(const AddRequest& request)
{
    Picture picture = readPng(request.image, request.maxMemory);
    const bool exists = !isStandardStream(request.output) && fileExists(request.output);
    const Existing existing = examineOutput(request, exists);
    const int maxColors = exists ? 1 << existing.placement.bitsPerPixel : kNewFileColors;
    bool reduced = false;
    const PageToSave page = pageOf(request, std::move(picture), existing, exists, maxColors, reduced);
    warnOfLosses(request, existing, page, exists, maxColors, reduced);
    saveInto(request, page, existing, exists);
}

int runAdd(const Arguments& args)
{
    AddRequest request = requestFrom(args);
    try {
        addPage(request);
        return 0;
    } catch (const HostError& error) {
        printFailure(error.file.empty() ? request.image : error.file, error.what());
        return 1;
    }
}

} // namespace

const Command& addCommand()
{
    static const Command command{
        {"add",
         "IMAGE.png -o OUT.gif [--before N | --replace N] [--comment TEXT] [--loop N] [--delay MS]\n"
         "       [--disposal M] [--transparent INDEX] [--position X,Y] [--interlace] [--screen W,H]\n"
         "       [--max-memory SIZE]",
         "Adds a PNG (- for standard input) as a page of OUT.gif: a new file, or at the end of an existing one, "
         "before page N or in its place.",
         {{"--output", "-o", "OUT.gif", "the GIF file to make or to add to; - writes a new one to standard output",
           true},
          {"--before", "", "N", "put the page before page N of OUT.gif"},
          {"--replace", "", "N", "put the page in place of page N of OUT.gif, keeping its timing and place"},
          {"--comment", "", "TEXT", "a comment stored with the page"},
          {"--loop", "", "N", "a new file loops N times (0: for ever)"},
          {"--delay", "", "MS", "show the page this many milliseconds (kept in hundredths)"},
          {"--disposal", "", "M", "after the page: 0 or 1 keep it, 2 clear its area, 3 restore what was there"},
          {"--transparent", "", "INDEX", "this palette index is transparent (default: the PNG's transparency)"},
          {"--position", "", "X,Y", "the page's left and top on the screen (default 0,0)"},
          {"--interlace", "", "", "store the rows interlaced"},
          {"--screen", "", "W,H", "a new file's screen size (default: the page's extent)"},
          maxMemoryOption()},
         1,
         1,
         {{"--before", "--replace"}}},
        runAdd};
    return command;
}

} // namespace zxgif
