// zxgif extract FILE... [--page N | --pages RANGE | --all] [--composite] [--format png|raw]
//               -o OUT [--max-memory SIZE] [--jobs N]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_blocks.h"
#include "host/gif_read.h"
#include "host/jobs.h"
#include "host/output_file.h"
#include "host/png.h"
#include "host/standard_streams.h"
#include "zxgif/frames.h"

namespace zxgif {
namespace {

namespace fs = std::filesystem;

// Page names have at least this many digits, more when the file has more
// pages, so that a listing sorts them in page order.
constexpr int kLeastNameDigits = 3;

struct ExtractPlan {
    PageRange pages; // the pages asked for; all of them with --all
    bool all = false;
    bool toFolder = false; // --pages or --all: OUT is a folder
    bool composite = false;
    bool raw = false;
    uint64_t maxMemory = 0;
};

ExtractPlan planFrom(const Arguments& args)
{
    ExtractPlan plan;
    plan.pages = parseOnePage("--page", args.has("--page") ? args.value("--page") : "1");
    if (args.has("--pages"))
        plan.pages = parsePageRange("--pages", args.value("--pages"));
    plan.all = args.has("--all");
    if (plan.all)
        plan.pages = parsePageRange("--all", "1-last");
    plan.toFolder = plan.all || args.has("--pages");
    plan.composite = args.has("--composite");
    if (args.has("--format")) {
        const std::string& format = args.value("--format");
        if (format != "png" && format != "raw")
            throw UsageError("--format is png or raw, not '" + format + "'");
        plan.raw = format == "raw";
    }
    plan.maxMemory = maxMemoryOf(args);
    if (!args.has("--output"))
        throw UsageError("no output given (-o OUT)");
    const std::string& out = args.value("--output");
    if (isStandardStream(out) && (plan.toFolder || args.files.size() > 1))
        throw UsageError("-o - writes one page of one file; --pages, --all and several files need a folder");
    return plan;
}

std::string extension(const ExtractPlan& plan) { return plan.raw ? ".raw" : ".png"; }

int digitsOf(int number) { return int(std::to_string(std::max(number, 0)).size()); }

std::string pageFileName(const ExtractPlan& plan, int page, int pageCount)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%0*d", std::max(kLeastNameDigits, digitsOf(pageCount)), page);
    return name + extension(plan);
}

// Writes raw bytes to path, whole or not at all, or to standard output.
void writeRaw(const std::string& path, const uint8_t* bytes, size_t count)
{
    if (isStandardStream(path))
        writeStandardOutput(bytes, count);
    else
        writeBytes(path, bytes, count);
}

IndexedImage indexedImageOf(LoadedPage&& page)
{
    IndexedImage image;
    image.width = page.facts.width;
    image.height = page.facts.height;
    image.transparentIndex = page.facts.transparentIndex;
    image.palette = std::move(page.palette);
    image.indices = std::move(page.indices);
    return image;
}

// A picture with no pixels has no PNG; as raw bytes it is an empty file.
void checkPngCanHold(const ExtractPlan& plan, int page, int width, int height)
{
    if (!plan.raw && (width <= 0 || height <= 0))
        throw HostError("page " + std::to_string(page) + " is " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels, which a PNG cannot hold (--format raw writes it)");
}

void writePage(const std::string& path, const ExtractPlan& plan, int page, const IndexedImage& image)
{
    checkPngCanHold(plan, page, image.width, image.height);
    if (plan.raw)
        writeRaw(path, image.indices.data(), image.indices.size());
    else
        writeIndexedPng(path, image);
}

void writeFrame(const std::string& path, const ExtractPlan& plan, const RgbaRows& frame)
{
    if (plan.raw) {
        size_t rowBytes = size_t(frame.width) * 4;
        if (frame.pixels) {
            writeRaw(path, frame.pixels, rowBytes * size_t(frame.height));
            return;
        }
        std::vector<uint8_t> zeros(rowBytes * size_t(frame.height));
        writeRaw(path, zeros.data(), zeros.size());
        return;
    }
    writeRgbaPng(path, frame);
}

// Decides where the pages asked for go: the file OUT for one page, or
// OUT/page-NNN for a folder of them.
class Targets {
public:
    Targets(const ExtractPlan& plan, std::string target, int pageCount)
        : plan_(plan), target_(std::move(target)), pageCount_(pageCount)
    {
        if (plan_.toFolder)
            makeFolder(target_);
    }

    std::string of(int page) const
    {
        return plan_.toFolder ? (fs::path(target_) / pageFileName(plan_, page, pageCount_)).string() : target_;
    }

private:
    const ExtractPlan& plan_;
    std::string target_;
    int pageCount_;
};

// Counts the pages the filter finds in the file, up to a fault that ends
// its walk, which is told in damaged. A file whose blocks end in a trailer
// before any page has none; the filter calls that damaged.
struct PageCount {
    int pages = 0;
    std::optional<std::string> damaged;
};

PageCount countPages(const InputFile& input, const BlockWalk& walk)
{
    PageCount count;
    if (walk.complete && walk.pages == 0)
        return count;
    GifSource source(input.path());
    try {
        while (source.seekPage(count.pages + 1))
            count.pages += 1;
    } catch (const HostError& error) {
        count.damaged = whereFilterStopped(walk, count.pages + 1, error.what());
    }
    return count;
}

// Resolves the pages asked for, which the file must hold; past a fault in
// it, a page is one that could not be read.
std::vector<int> pagesAsked(const ExtractPlan& plan, const PageCount& count)
{
    try {
        return resolvePages(plan.pages, count.pages);
    } catch (const HostError&) {
        if (count.damaged)
            throw HostError(*count.damaged);
        throw;
    }
}

// Writes each page asked for that can be read; one that cannot is named and
// the rest go on. A failure to write the output ends the work. The pages are
// read in order with the cursor, so the whole costs time linear in the file.
void extractPages(const InputFile& input, const ExtractPlan& plan, const std::string& target,
                  FileOutcome& outcome)
{
    PageCount count = countPages(input, walkBlocks(input.path()));
    std::vector<int> pages = pagesAsked(plan, count);
    Targets targets(plan, target, count.pages);
    GifSource source(input.path());
    for (int page : pages) {
        try {
            source.seekPage(page);
            writePage(targets.of(page), plan, page, indexedImageOf(source.loadAll(plan.maxMemory)));
        } catch (const HostError& error) {
            if (!error.file.empty() || !plan.toFolder)
                throw;
            std::string message = error.what();
            outcome.fail(message.rfind("page ", 0) == 0 ? message : "page " + std::to_string(page) + ": " + message);
        }
    }
    if (count.damaged && plan.all)
        outcome.fail(*count.damaged);
}

// Holds a decoder of the frames library and closes it on every way out.
struct FrameDecoder {
    ZxgifDecoder* decoder = nullptr;
    ~FrameDecoder() { zxgifClose(decoder); }
};

HostError framesFailure(int32_t result, int32_t width, int32_t height)
{
    if (result == ZXGIF_TOO_LARGE)
        return HostError("the screen (" + std::to_string(width) + " x " + std::to_string(height) +
                         ") is larger than the " + std::to_string(ZXGIF_MAX_PIXELS) +
                         " pixels that frames are composited on");
    return HostError(zxgifErrorText(result));
}

// A file without a page shows its screen as a browser does: the canvas,
// fully transparent, which is its one frame, written row by row.
void extractEmptyCanvas(const BlockWalk& walk, const ExtractPlan& plan, const std::string& target)
{
    const int width = walk.head.screenWidth, height = walk.head.screenHeight;
    std::vector<int> pages;
    try {
        pages = resolvePages(plan.pages, 1);
    } catch (const HostError&) {
        throw HostError("the file has no page; its one frame, the empty screen, is page 1");
    }
    checkPngCanHold(plan, 1, width, height);
    checkMemory("the screen", uint64_t(width), uint64_t(height), kBytesPerPixelToComposite, plan.maxMemory);
    Targets targets(plan, target, 1);
    writeFrame(targets.of(pages.front()), plan, RgbaRows{width, height, nullptr});
}

// Composites the frames up to the last page asked for and writes the ones
// asked for. A page that cannot be drawn ends the frames, since every frame
// after it is drawn over it.
void extractFrames(const InputFile& input, const ExtractPlan& plan, const std::string& target,
                   FileOutcome& outcome)
{
    BlockWalk walk = walkBlocks(input.path());
    if (walk.complete && walk.pages == 0)
        return extractEmptyCanvas(walk, plan, target);
    PageCount count = countPages(input, walk);
    std::vector<int> pages = pagesAsked(plan, count);
    checkMemory("the screen", uint64_t(walk.head.screenWidth), uint64_t(walk.head.screenHeight),
                kBytesPerPixelToComposite, plan.maxMemory);
    FrameDecoder frames;
    int32_t result = zxgifOpenFile(input.path().c_str(), ZXGIF_RGBA, &frames.decoder);
    if (result != ZXGIF_OK)
        throw framesFailure(result, walk.head.screenWidth, walk.head.screenHeight);
    Targets targets(plan, target, count.pages);
    for (int page : pages) {
        ZxgifFrame frame{};
        do
            result = zxgifNextFrame(frames.decoder, nullptr, 0, &frame);
        while (result == ZXGIF_OK && frame.Page < page);
        if (result != ZXGIF_OK) {
            HostError failure = framesFailure(result, walk.head.screenWidth, walk.head.screenHeight);
            if (!plan.toFolder)
                throw failure;
            outcome.fail("page " + std::to_string(page) + ": " + failure.what() +
                         "; the frames after it are drawn over it");
            return;
        }
        checkPngCanHold(plan, page, frame.Width, frame.Height);
        writeFrame(targets.of(page), plan, RgbaRows{frame.Width, frame.Height, frame.Pixels});
    }
    if (count.damaged && plan.all)
        outcome.fail(*count.damaged);
}

void extractFile(const std::string& file, const ExtractPlan& plan, const std::string& target,
                 FileOutcome& outcome)
{
    InputFile input(file);
    plan.composite ? extractFrames(input, plan, target, outcome) : extractPages(input, plan, target, outcome);
}

// With several files OUT is a folder: FILE's page goes to OUT/STEM.png, its
// pages with --pages or --all to OUT/STEM/page-001.png and on. Standard
// input's stem is "stdin".
std::vector<std::string> targetsFor(const Arguments& args, const ExtractPlan& plan)
{
    const std::string& out = args.value("--output");
    if (args.files.size() == 1)
        return {out};
    std::vector<std::string> targets;
    std::set<std::string> stems;
    for (const std::string& file : args.files) {
        std::string stem = isStandardStream(file) ? "stdin" : fs::path(file).stem().string();
        if (!stems.insert(stem).second)
            throw UsageError("two files would share the output name '" + stem + "'");
        targets.push_back((fs::path(out) / (plan.toFolder ? stem : stem + extension(plan))).string());
    }
    return targets;
}

int runExtract(const Arguments& args)
{
    ExtractPlan plan = planFrom(args);
    std::vector<std::string> targets = targetsFor(args, plan);
    if (args.files.size() > 1) {
        try {
            makeFolder(args.value("--output"));
        } catch (const HostError& error) {
            printFailure(error.file, error.what());
            return 1;
        }
    }
    std::map<std::string, std::string> targetOf;
    for (size_t i = 0; i < args.files.size(); ++i)
        targetOf[args.files[i]] = targets[i];
    return runJobs(args.files, jobCount(args), [&](const std::string& file, FileOutcome& outcome) {
        extractFile(file, plan, targetOf.at(file), outcome);
    });
}

} // namespace

const Command& extractCommand()
{
    static const Command command{
        {"extract",
         "FILE... [--page N | --pages RANGE | --all] [--composite] [--format png|raw] -o OUT\n"
         "       [--max-memory SIZE] [--jobs N]",
         "Writes pages of each FILE (- for standard input) as PNG (indexed, the page's palette) or raw indices.",
         {{"--page", "", "N", "the page to extract, from 1, or last (default 1)"},
          {"--pages", "", "RANGE", "pages such as 1,3-5,last: OUT is a folder of page-001.png ..."},
          {"--all", "", "", "every page: OUT is a folder of page-001.png, page-002.png ..."},
          {"--composite", "", "", "frames as a browser shows them: screen-sized RGBA, earlier pages below"},
          {"--format", "", "png|raw", "png (default), or raw: width x height index bytes (RGBA with --composite)"},
          {"--output", "-o", "OUT", "the output file (- for standard output), or folder with --pages, --all or "
                                    "several files",
           true},
          maxMemoryOption(),
          jobsOption()},
         1,
         -1,
         {{"--page", "--pages", "--all"}}},
        runExtract};
    return command;
}

} // namespace zxgif
