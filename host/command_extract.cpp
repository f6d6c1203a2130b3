// zxgif extract FILE... [--page N | --all] [--composite] [--format png|raw] -o OUT [--jobs N]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "host/command_line.h"
#include "host/errors.h"
#include "host/gif_read.h"
#include "host/jobs.h"
#include "host/output_file.h"
#include "host/png.h"
#include "zxgif/frames.h"

namespace zxgif {
namespace {

namespace fs = std::filesystem;

struct ExtractPlan {
    int page = 1;
    bool all = false;
    bool composite = false;
    bool raw = false;
};

ExtractPlan planFrom(const Arguments& args)
{
    ExtractPlan plan;
    if (args.has("--page") && args.has("--all"))
        throw UsageError("--page and --all exclude each other");
    if (args.has("--page"))
        plan.page = int(parseNumber("--page", args.value("--page"), 1, INT32_MAX));
    plan.all = args.has("--all");
    plan.composite = args.has("--composite");
    if (args.has("--format")) {
        const std::string& format = args.value("--format");
        if (format != "png" && format != "raw")
            throw UsageError("--format is png or raw, not '" + format + "'");
        plan.raw = format == "raw";
    }
    if (!args.has("--output"))
        throw UsageError("no output given (-o OUT)");
    return plan;
}

std::string extension(const ExtractPlan& plan) { return plan.raw ? ".raw" : ".png"; }

std::string pageFileName(const ExtractPlan& plan, int page)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d", page);
    return name + extension(plan);
}

std::vector<uint8_t> rawBytes(const IndexedImage& image) { return image.indices; }
std::vector<uint8_t> rawBytes(const RgbaImage& image) { return image.pixels; }

void writeImage(const std::string& path, const ExtractPlan& plan, const IndexedImage& image)
{
    plan.raw ? writeBytes(path, rawBytes(image)) : writeIndexedPng(path, image);
}

void writeImage(const std::string& path, const ExtractPlan& plan, const RgbaImage& image)
{
    plan.raw ? writeBytes(path, rawBytes(image)) : writeRgbaPng(path, image);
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

HostError missingPage(int page, int pageCount) { return HostError(noSuchPage(page, pageCount)); }

// Writes the page that the plan asks for to target, or every page into the
// folder target.
void extractPages(const std::string& file, const ExtractPlan& plan, const std::string& target)
{
    GifSource source(file);
    if (!plan.all) {
        if (!source.seekPage(plan.page))
            throw missingPage(plan.page, source.pageFacts().number);
        writeImage(target, plan, indexedImageOf(source.load(true)));
        return;
    }
    makeFolder(target);
    for (int n = 1; source.seekPage(n); ++n)
        writeImage((fs::path(target) / pageFileName(plan, n)).string(), plan, indexedImageOf(source.load(true)));
}

// A decoder of the frames library, closed on every way out.
struct FrameDecoder {
    ZxgifDecoder* decoder = nullptr;
    ~FrameDecoder() { zxgifClose(decoder); }
};

HostError framesFailure(int32_t result, const ZxgifDecoder* decoder)
{
    int32_t width = 0, height = 0;
    if (result == ZXGIF_TOO_LARGE && zxgifScreenSize(decoder, &width, &height) == ZXGIF_OK)
        return HostError("the screen (" + std::to_string(width) + " x " + std::to_string(height) +
                         ") is too large to composite");
    return HostError(zxgifErrorText(result));
}

RgbaImage rgbaImageOf(const ZxgifFrame& frame)
{
    RgbaImage image;
    image.width = frame.Width;
    image.height = frame.Height;
    image.pixels.assign(frame.Pixels, frame.Pixels + size_t(frame.Width) * size_t(frame.Height) * 4);
    return image;
}

// Composites the frames up to the page that the plan asks for and writes
// that one to target, or writes every frame into the folder target.
void extractFrames(const std::string& file, const ExtractPlan& plan, const std::string& target)
{
    FrameDecoder frames;
    int32_t result = zxgifOpenFile(file.c_str(), ZXGIF_RGBA, &frames.decoder);
    if (result != ZXGIF_OK)
        throw framesFailure(result, frames.decoder);
    if (plan.all)
        makeFolder(target);
    int shown = 0;
    while (plan.all || shown < plan.page) {
        ZxgifFrame frame;
        result = zxgifNextFrame(frames.decoder, nullptr, 0, &frame);
        if (result == ZXGIF_END)
            break;
        if (result != ZXGIF_OK)
            throw framesFailure(result, frames.decoder);
        shown = frame.Page;
        if (plan.all)
            writeImage((fs::path(target) / pageFileName(plan, frame.Page)).string(), plan, rgbaImageOf(frame));
        else if (frame.Page == plan.page)
            writeImage(target, plan, rgbaImageOf(frame));
    }
    if (!plan.all && shown < plan.page)
        throw missingPage(plan.page, shown);
}

void extractFile(const std::string& file, const ExtractPlan& plan, const std::string& target)
{
    plan.composite ? extractFrames(file, plan, target) : extractPages(file, plan, target);
}

// With several files OUT is a folder: FILE's page goes to OUT/STEM.png, its
// pages with --all to OUT/STEM/page-001.png and on.
std::vector<std::string> targetsFor(const Arguments& args, const ExtractPlan& plan)
{
    const std::string& out = args.value("--output");
    if (args.files.size() == 1)
        return {out};
    std::vector<std::string> targets;
    std::set<std::string> stems;
    for (const std::string& file : args.files) {
        std::string stem = fs::path(file).stem().string();
        if (!stems.insert(stem).second)
            throw UsageError("two files would share the output name '" + stem + "'");
        targets.push_back((fs::path(out) / (plan.all ? stem : stem + extension(plan))).string());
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
    return runJobs(args.files, jobCount(args), [&](const std::string& file) {
        extractFile(file, plan, targetOf.at(file));
        return std::string();
    });
}

} // namespace

const Command& extractCommand()
{
    static const Command command{
        {"extract",
         "FILE... [--page N | --all] [--composite] [--format png|raw] -o OUT [--jobs N]",
         "Writes pages of each FILE as PNG (indexed, the page's palette) or raw indices.",
         {{"--page", "", "N", "the page to extract, from 1 (default 1)"},
          {"--all", "", "", "every page: OUT is a folder of page-001.png, page-002.png ..."},
          {"--composite", "", "", "frames as a browser shows them: screen-sized RGBA, earlier pages below"},
          {"--format", "", "png|raw", "png (default), or raw: width x height index bytes (RGBA with --composite)"},
          {"--output", "-o", "OUT", "the output file, or folder with --all or several files"},
          jobsOption()},
         1,
         -1},
        runExtract};
    return command;
}

} // namespace zxgif
