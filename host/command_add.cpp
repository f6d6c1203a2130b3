// zxgif add IMAGE.png -o OUT.gif [--before N | --replace N] [page and file options]
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_read.h"
#include "host/gif_write.h"
#include "host/images.h"
#include "host/output_file.h"
#include "host/png.h"

namespace zxgif {
namespace {

constexpr long kMaxGifNumber = 0xFFFF;
constexpr long kMaxDelayMs = kMaxGifNumber * 10; // stored in hundredths of a second
constexpr int kNewFileColors = 256;

// What the command line asks for, checked before any file is touched.
struct AddRequest {
    std::string image;
    std::string output;
    PageToSave page;
    std::optional<int> before, replace;
    std::optional<int> transparent;
    std::optional<long> loopCount;
    std::optional<std::pair<long, long>> screen;
};

std::optional<long> numberOption(const Arguments& args, const std::string& name, long low, long high)
{
    if (!args.has(name))
        return std::nullopt;
    return parseNumber(name, args.value(name), low, high);
}

AddRequest requestFrom(const Arguments& args)
{
    AddRequest request;
    request.image = args.files[0];
    if (!args.has("--output"))
        throw UsageError("no output given (-o OUT.gif)");
    request.output = args.value("--output");
    if (args.has("--before") && args.has("--replace"))
        throw UsageError("--before and --replace exclude each other");
    if (auto n = numberOption(args, "--before", 1, INT32_MAX))
        request.before = int(*n);
    if (auto n = numberOption(args, "--replace", 1, INT32_MAX))
        request.replace = int(*n);
    if (auto n = numberOption(args, "--transparent", 0, 255))
        request.transparent = int(*n);
    request.loopCount = numberOption(args, "--loop", 0, kMaxGifNumber);
    if (args.has("--screen"))
        request.screen = parsePair("--screen", args.value("--screen"), 1, kMaxGifNumber);
    PageToSave& page = request.page;
    page.delayMs = int(numberOption(args, "--delay", 0, kMaxDelayMs).value_or(0));
    page.disposal = int(numberOption(args, "--disposal", 0, 7).value_or(0));
    page.interlaced = args.has("--interlace");
    if (args.has("--comment"))
        page.comment = args.value("--comment");
    if (args.has("--position")) {
        auto [x, y] = parsePair("--position", args.value("--position"), 0, kMaxGifNumber);
        page.left = int(x), page.top = int(y);
    }
    return request;
}

// Where the page goes in an existing file, and the depth its pages have.
SavePlacement placementInExisting(const AddRequest& request, FileFacts& facts)
{
    GifSource source(request.output);
    std::vector<PageFacts> pages = source.listPages();
    facts = source.fileFacts();
    if (facts.globalBits == 0)
        throw HostError("has no global colour table; pages can be added only to a file with one");
    if (request.loopCount || request.screen)
        throw HostError("--loop and --screen apply only to a new file");
    SavePlacement placement;
    placement.bitsPerPixel = facts.globalBits;
    if (request.before || request.replace)
        checkNewPageMovesAlone(pages);
    if (request.before) {
        placement.kind = SavePlacement::InsertBefore;
        placement.image = imageToInsertBefore(pages, *request.before);
    } else if (request.replace) {
        placement.kind = SavePlacement::Replace;
        placement.image = imageToRemove(pages, *request.replace);
    } else {
        placement.kind = SavePlacement::Append;
    }
    return placement;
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

void checkFits(const AddRequest& request, const IndexedImage& image, int maxColors)
{
    const PageToSave& page = request.page;
    if (page.left + image.width > kMaxGifNumber + 1 || page.top + image.height > kMaxGifNumber + 1)
        throw HostError(request.output, "the page does not fit a GIF screen at that position");
    if (request.transparent && *request.transparent >= maxColors)
        throw HostError(request.output, "--transparent " + std::to_string(*request.transparent) +
                                            " is past the file's " + std::to_string(maxColors) + " colours");
}

void addPage(const AddRequest& request)
{
    Picture picture = readPng(request.image);
    bool exists = std::filesystem::exists(request.output);
    FileFacts facts;
    SavePlacement placement;
    try {
        placement = exists ? placementInExisting(request, facts) : placementInNew(request);
    } catch (const HostError& error) {
        throw HostError(request.output, error.what());
    }
    int maxColors = exists ? 1 << placement.bitsPerPixel : kNewFileColors;
    PageToSave page = request.page;
    page.image = toIndexed(picture, maxColors);
    checkFits(request, page.image, maxColors);
    if (request.transparent)
        page.image.transparentIndex = *request.transparent;
    else if (exists)
        useGlobalPalette(page.image, facts.globalPalette);

    try {
        if (!exists) {
            writeWhole(request.output, [&](const std::string& temporary) {
                savePage(temporary, page, placement);
            });
            return;
        }
        savePage(request.output, page, placement);
    } catch (const HostError& error) {
        throw HostError(request.output, error.what());
    }
    if (std::optional<std::string> warning = journalWarning(request.output))
        printFailure(request.output, *warning);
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
         "       [--disposal M] [--transparent INDEX] [--position X,Y] [--interlace] [--screen W,H]",
         "Adds a PNG as a page of OUT.gif: a new file, or at the end of an existing one, before page N "
         "or in its place.",
         {{"--output", "-o", "OUT.gif", "the GIF file to make or to add to"},
          {"--before", "", "N", "put the page before page N of OUT.gif"},
          {"--replace", "", "N", "put the page in place of page N of OUT.gif"},
          {"--comment", "", "TEXT", "a comment stored with the page"},
          {"--loop", "", "N", "a new file loops N times (0: for ever)"},
          {"--delay", "", "MS", "show the page this many milliseconds (kept in hundredths)"},
          {"--disposal", "", "M", "after the page: 0 or 1 keep it, 2 clear its area, 3 restore what was there"},
          {"--transparent", "", "INDEX", "this palette index is transparent (default: the PNG's transparency)"},
          {"--position", "", "X,Y", "the page's left and top on the screen (default 0,0)"},
          {"--interlace", "", "", "store the rows interlaced"},
          {"--screen", "", "W,H", "a new file's screen size (default: the page's extent)"}},
         1,
         1},
        runAdd};
    return command;
}

} // namespace zxgif
