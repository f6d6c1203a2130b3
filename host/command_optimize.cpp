// zxgif optimize FILE [-o OUT]
//
// Lossless frame optimisation. The frame planner (frame_plan.h) chooses
// each page from the frames as the frames library composites them. fltSave
// encodes every candidate page as a one-page file in a memory file, at the
// depth its own indices need, which measures it; the pages chosen are
// joined behind the head that fltSave writes for a new file. Pages that
// fltSave adds to an existing file all take the depth of its global table,
// and adding each one walks the whole file: joining the pages gives every
// page codes as narrow as its indices allow, in one pass. The result is
// checked frame by frame against the input before it is written.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/command_line.h"
#include "host/edit_lock.h"
#include "host/errors.h"
#include "host/frame_plan.h"
#include "host/gif_blocks.h"
#include "host/gif_read.h"
#include "host/gif_write.h"
#include "host/images.h"
#include "host/output_file.h"
#include "host/standard_streams.h"
#include "zxgif/frames.h"
#include "zxgif/kernel.h"

namespace zxgif {
namespace {

namespace fs = std::filesystem;

// What optimize holds for each pixel of the screen: four bytes in each of
// the planner's three canvases, the frame it plans, the frames library's
// canvas and its copy under a page that restores what was there, and the
// two decoders that check the result at the end.
constexpr uint64_t kBytesPerPixelToOptimize = 32;

// Holds a decoder of the frames library and closes it on every way out.
struct Frames {
    ZxgifDecoder* decoder = nullptr;
    explicit Frames(const std::string& path) { opened(zxgifOpenFile(path.c_str(), ZXGIF_RGBA, &decoder)); }
    explicit Frames(const std::vector<uint8_t>& bytes)
    {
        opened(zxgifOpenMemory(bytes.data(), bytes.size(), ZXGIF_RGBA, &decoder));
    }
    void opened(int32_t result)
    {
        if (result != ZXGIF_OK)
            throw HostError(zxgifErrorText(result));
    }
    ~Frames() { zxgifClose(decoder); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    // Composites the next frame into canvas; returns false after the last.
    bool next(Canvas& canvas, ZxgifFrame& frame)
    {
        const int32_t result = zxgifNextFrame(decoder, nullptr, 0, &frame);
        if (result == ZXGIF_END)
            return false;
        if (result != ZXGIF_OK)
            throw HostError(zxgifErrorText(result));
        canvas.width = frame.Width;
        canvas.height = frame.Height;
        canvas.pixels.resize(size_t(frame.Width) * size_t(frame.Height));
        for (size_t i = 0; i < canvas.pixels.size(); ++i) {
            const uint8_t* p = frame.Pixels + 4 * i;
            canvas.pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        return true;
    }
};

// What the output keeps of the whole file: its screen, loop count and
// background, and its global colour table, or the first page's palette for
// a file without one, padded to 256 entries.
struct Layout {
    FileFacts file;
    uint64_t maxMemory = kDefaultMaxMemory;
    int pages = 0;
    std::vector<PaletteEntry> global;                // padded to 256 entries
    size_t globalColours = 0;                        // the entries the table has
    std::unordered_map<uint32_t, int> globalIndexOf; // the first index of each of its colours
    bool comments = false;
    // The comment each page reads and where the trailer stands, from the
    // tool's one walk of the file's blocks; when that walk counts other
    // pages than the filter, each page's comment is asked of the filter
    // instead, and nothing is cut.
    BlockWalk blocks;
    bool walkAgrees = false;
};

uint32_t colourKey(const PaletteEntry& e) { return uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue; }

Layout layoutOf(const std::string& path, uint64_t maxMemory)
{
    Layout layout;
    layout.maxMemory = maxMemory;
    GifSource source(path);
    const std::vector<PageFacts> pages = source.listPages();
    for (const PageFacts& page : pages)
        if (page.text)
            throw HostError("page " + std::to_string(page.number) +
                            " is a plain-text page, which optimize cannot write");
    layout.pages = int(pages.size());
    source.seekPage(1);
    layout.file = source.fileFacts();
    if (layout.file.screenWidth == 0 || layout.file.screenHeight == 0)
        throw HostError("the screen has no pixels: every frame is empty");
    checkMemory("the screen", uint64_t(layout.file.screenWidth), uint64_t(layout.file.screenHeight),
                kBytesPerPixelToOptimize, maxMemory);
    layout.global = layout.file.globalPalette.empty() ? source.loadFacts().palette : layout.file.globalPalette;
    layout.globalColours = std::min<size_t>(layout.global.size(), 256);
    for (size_t i = layout.globalColours; i-- > 0;)
        layout.globalIndexOf[colourKey(layout.global[i])] = int(i);
    layout.global.resize(256, PaletteEntry{});
    layout.comments = fileHasComments(path);
    layout.blocks = walkBlocks(path);
    layout.walkAgrees = layout.blocks.complete && layout.blocks.pages == layout.pages;
    return layout;
}

bool sameColours(const std::vector<PaletteEntry>& a, const std::vector<PaletteEntry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PaletteEntry& x, const PaletteEntry& y) {
        return x.Red == y.Red && x.Green == y.Green && x.Blue == y.Blue;
    });
}

// One page of the input as the planner and the writer need it.
struct Source {
    LoadedPage loaded;
    SourcePage page;
    bool global = false;                // the page draws with the global colour table
    int readsBlock = -1;                // the comment block the page reads, in the walk's list
    std::optional<std::string> reads;   // the comment the page reads
    std::optional<std::string> comment; // written in front of the page: it differs from the page before's
};

// Finds the comment that page number reads; before is the page before it. A
// block the walk met is read once, for the first page that reads it.
void readComment(const std::string& path, int number, const Layout& layout, const Source& before, Source& s)
{
    if (!layout.walkAgrees) {
        s.reads = readPageComment(path, number);
        return;
    }
    s.readsBlock = layout.blocks.commentOfPage[size_t(number) - 1];
    if (number > 1 && s.readsBlock == before.readsBlock) {
        s.reads = before.reads;
        return;
    }
    const CommentHead* block = s.readsBlock >= 0 ? &layout.blocks.comments[size_t(s.readsBlock)] : nullptr;
    if (block && block->length > 0)
        s.reads = readComment(path, *block);
}

// A page with a colour table of its own draws with the global one instead
// when every colour its pixels use is there, as pages that `add` puts into
// a file do: its indices are rewritten to the global table's, the first of
// each colour, and its transparent pixels take an index none of them uses.
// The frames stay as they were; the local table is no longer written.
// Returns whether it could.
bool drawWithGlobalTable(Source& s, const Layout& layout)
{
    const std::vector<PaletteEntry>& local = s.loaded.palette;
    const int transparent = s.loaded.facts.transparentIndex;
    std::array<bool, 256> used{};
    for (uint8_t index : s.loaded.indices)
        used[index] = true;
    std::array<int, 256> toGlobal{};
    std::array<bool, 256> globalUsed{};
    for (size_t i = 0; i < 256; ++i) {
        if (!used[i] || int(i) == transparent)
            continue;
        const auto found = i < local.size() ? layout.globalIndexOf.find(colourKey(local[i])) : layout.globalIndexOf.end();
        if (found == layout.globalIndexOf.end())
            return false; // a colour the global table lacks, or black past the page's own table
        toGlobal[i] = found->second;
        globalUsed[size_t(found->second)] = true;
    }
    int newTransparent = -1;
    if (transparent >= 0 && used[size_t(transparent)]) {
        while (++newTransparent < int(layout.globalColours) && globalUsed[size_t(newTransparent)]) {
        }
        if (newTransparent == int(layout.globalColours))
            return false;
        toGlobal[size_t(transparent)] = newTransparent;
    }
    for (uint8_t& index : s.loaded.indices)
        index = uint8_t(toGlobal[index]);
    s.page.palette.assign(layout.global.begin(), layout.global.begin() + long(layout.globalColours));
    s.page.transparentIndex = newTransparent;
    return true;
}

// Loads page number of the input, which is read after the page before.
Source loadSource(GifSource& gif, int number, const Layout& layout, const Source& before)
{
    Source s;
    gif.seekPage(number);
    s.loaded = gif.loadAll(layout.maxMemory);
    const PageFacts& f = s.loaded.facts;
    SourcePage& p = s.page;
    s.global = !layout.file.globalPalette.empty() && sameColours(s.loaded.palette, layout.file.globalPalette);
    p.palette = s.loaded.palette;
    p.transparentIndex = f.transparentIndex;
    if (!s.global)
        s.global = drawWithGlobalTable(s, layout);
    p.disposal = f.disposal;
    // The frames library places pages by their unsigned 16-bit offsets.
    p.rect = Rect{int(uint16_t(f.left)), int(uint16_t(f.top)), f.width, f.height};
    p.indices = s.loaded.indices.data();
    const int right = std::min(p.rect.left + p.rect.width, layout.file.screenWidth);
    const int bottom = std::min(p.rect.top + p.rect.height, layout.file.screenHeight);
    p.shownRect = Rect{p.rect.left, p.rect.top, std::max(right - p.rect.left, 0), std::max(bottom - p.rect.top, 0)};
    if (layout.comments) {
        readComment(gif.path(), number, layout, before, s);
        if (s.reads != before.reads)
            s.comment = s.reads;
    }
    return s;
}

// Returns the bits of the codes' alphabet for indices up to highest: 1 to 8.
int bitsFor(int highest)
{
    int bits = 1;
    while ((1 << bits) <= highest)
        ++bits;
    return bits;
}

int highestIndex(const PlannedPage& page)
{
    return page.indices.empty() ? 0 : *std::max_element(page.indices.begin(), page.indices.end());
}

// Finds where a GIF file's pages start: after the header, the global colour
// table and the application extensions (the looping extension) that
// fltSave writes in front of a new file's first page.
size_t pagesStart(const std::vector<uint8_t>& file)
{
    size_t at = 13 + ((file.size() > 10 && (file[10] & 0x80)) ? 3 * (size_t(2) << (file[10] & 7)) : 0);
    while (at + 2 < file.size() && file[at] == 0x21 && file[at + 1] == 0xFF) {
        at += 2;
        while (at < file.size() && file[at] != 0)
            at += size_t(file[at]) + 1;
        at += 1;
    }
    if (at >= file.size())
        throw HostError("the filter wrote a file without pages");
    return at;
}

// Encodes pages through fltSave, each as a new file in a memory file, at
// the depth its own indices need: a page's data are as short as the width
// of its codes lets them be, where pages added to a file would all take
// the depth of its global table.
class PageCoder {
public:
    explicit PageCoder(const Layout& layout) : layout_(layout)
    {
        descriptor_ = memfd_create("zxgif-optimize", MFD_CLOEXEC);
        if (descriptor_ < 0)
            throw HostError("cannot make a memory file to encode pages in");
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }
    ~PageCoder() { close(descriptor_); }
    PageCoder(const PageCoder&) = delete;
    PageCoder& operator=(const PageCoder&) = delete;

    // Encodes the page alone as a new file, whose blocks are then those of the
    // page.
    std::vector<uint8_t> encode(const PlannedPage& planned, const Source& source, bool global)
    {
        const size_t depth = size_t(1) << bitsFor(highestIndex(planned));
        SavePlacement placement;
        placement.screenWidth = layout_.file.screenWidth;
        placement.screenHeight = layout_.file.screenHeight;
        placement.globalPalette.assign(layout_.global.begin(), layout_.global.begin() + long(depth));
        PageToSave page;
        page.image.width = planned.rect.width;
        page.image.height = planned.rect.height;
        page.image.palette = global ? placement.globalPalette : source.page.palette;
        page.image.transparentIndex = planned.transparentIndex;
        page.image.indices = planned.indices;
        page.left = planned.rect.left;
        page.top = planned.rect.top;
        page.disposal = planned.disposal;
        page.delayMs = source.loaded.facts.delayMs;
        page.userInput = source.loaded.facts.userInput;
        page.comment = source.comment;
        savePage(path_, page, placement);
        std::vector<uint8_t> file = fileBytes();
        if (file.empty() || file.back() != 0x3B)
            throw HostError("the filter wrote a page without a trailer");
        return std::vector<uint8_t>(file.begin() + long(pagesStart(file)), file.end() - 1);
    }

    // Builds the head of the output: the header, the global table of 2^bits
    // entries, the background and the looping extension, as fltSave writes a
    // new file.
    std::vector<uint8_t> head(int bits)
    {
        SavePlacement placement;
        if (layout_.file.loopCount >= 0)
            placement.loopCount = layout_.file.loopCount;
        placement.screenWidth = layout_.file.screenWidth;
        placement.screenHeight = layout_.file.screenHeight;
        placement.globalPalette.assign(layout_.global.begin(), layout_.global.begin() + (long(1) << bits));
        placement.background = std::max(layout_.file.background, 0);
        PageToSave probe;
        probe.image = IndexedImage{1, 1, {PaletteEntry{}}, -1, {0}};
        savePage(path_, probe, placement);
        std::vector<uint8_t> file = fileBytes();
        file.resize(pagesStart(file));
        return file;
    }

private:
    std::vector<uint8_t> fileBytes()
    {
        struct stat status {};
        if (fstat(descriptor_, &status) != 0)
            throw HostError("cannot read the memory file pages are encoded in");
        std::vector<uint8_t> bytes(size_t(status.st_size));
        if (pread(descriptor_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            throw HostError("cannot read the memory file pages are encoded in");
        return bytes;
    }

    const Layout& layout_;
    int descriptor_ = -1;
    std::string path_;
};

// The output as it grows: the pages' blocks, and the highest index any of
// them uses, which the global table must hold.
struct Output {
    std::vector<uint8_t> pages;
    int highest = 0;
};

// A graphic control extension that says what a page without one means:
// no delay, disposal 0, no transparency, no user input.
constexpr uint8_t kIdleControl[8] = {0x21, 0xF9, 0x04, 0, 0, 0, 0, 0};

// Takes out of a page's blocks a graphic control extension that says
// nothing; fltSave writes one for every page.
void dropIdleControl(std::vector<uint8_t>& blocks)
{
    size_t at = 0;
    while (at + sizeof kIdleControl <= blocks.size() && blocks[at] == 0x21) {
        if (std::equal(std::begin(kIdleControl), std::end(kIdleControl), blocks.begin() + long(at))) {
            blocks.erase(blocks.begin() + long(at), blocks.begin() + long(at + sizeof kIdleControl));
            return;
        }
        at += 2;
        while (at < blocks.size() && blocks[at] != 0)
            at += size_t(blocks[at]) + 1;
        at += 1;
    }
}

void writePage(PageCoder& coder, const PlannedPage& planned, const Source& source, Output& out)
{
    std::vector<uint8_t> bytes = coder.encode(planned, source, source.global);
    dropIdleControl(bytes);
    out.pages.insert(out.pages.end(), bytes.begin(), bytes.end());
    out.highest = std::max(out.highest, highestIndex(planned));
}

// Plans and encodes every page. Returns false when the planner's choices
// left a frame that no page can show, so that faithful planning must take
// over.
bool optimizeInto(const std::string& input, const Layout& layout, bool faithful, std::vector<uint8_t>& file)
{
    GifSource gif(input);
    Frames frames(input);
    PageCoder coder(layout);
    Source before, current;
    // Candidates are measured as the page would be written, comment and
    // timing included, but for the disposal that the next page chooses.
    const auto measure = [&](const PlannedPage& p, const SourcePage&) {
        return coder.encode(p, current, current.global).size();
    };
    FramePlanner planner(layout.file.screenWidth, layout.file.screenHeight, measure, faithful);
    Output out;
    Canvas shown;
    ZxgifFrame frame;
    try {
        for (int n = 1; n <= layout.pages; ++n) {
            current = loadSource(gif, n, layout, before);
            if (!frames.next(shown, frame))
                throw HostError("the frames end before the pages");
            for (const PlannedPage& done : planner.add(shown, current.page))
                writePage(coder, done, before, out);
            before = std::move(current);
        }
    } catch (const NoPageShowsTheFrame&) {
        return false;
    }
    writePage(coder, planner.finish(), before, out);
    file = coder.head(bitsFor(std::max(out.highest, std::max(layout.file.background, 0))));
    file.insert(file.end(), out.pages.begin(), out.pages.end());
    file.push_back(0x3B);
    return true;
}

// Checks every frame of the output against the input's, pixel for pixel and
// delay for delay.
void checkFrames(const std::string& input, const std::vector<uint8_t>& output)
{
    Frames a(input);
    Frames b(output);
    Canvas fa, fb;
    ZxgifFrame ra, rb;
    for (int n = 1;; ++n) {
        const bool moreA = a.next(fa, ra), moreB = b.next(fb, rb);
        if (!moreA && !moreB)
            return;
        if (moreA != moreB || fa.pixels != fb.pixels || ra.DelayMs != rb.DelayMs)
            throw HostError("frame " + std::to_string(n) + " came out different; nothing was written");
    }
}

std::vector<uint8_t> readWhole(const std::string& path)
{
    std::vector<uint8_t> bytes(fs::file_size(path));
    FILE* in = std::fopen(path.c_str(), "rb");
    const bool read = in && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in)
        std::fclose(in);
    if (!read)
        throw HostError("cannot read the file");
    return bytes;
}

// The input's bytes up to its trailer: what stands after it is no part of
// any frame, and no file the tool writes keeps it.
std::vector<uint8_t> upToTrailer(std::vector<uint8_t> bytes, const Layout& layout)
{
    if (layout.walkAgrees && layout.blocks.trailerAt < bytes.size() && bytes[layout.blocks.trailerAt] == 0x3B)
        bytes.resize(layout.blocks.trailerAt + 1);
    return bytes;
}

// The result goes to standard output for "-o -", else whole into OUT,
// which takes the input file's permissions and, replacing the input, its
// owner and group too. They are given to the temporary file before it
// takes OUT's name, so that OUT never shows with others.
void writeResult(const InputFile& input, const std::string& output, bool replacing, const std::vector<uint8_t>& file)
{
    if (isStandardStream(output))
        return writeStandardOutput(file.data(), file.size());
    if (isStandardStream(input.name()))
        return writeBytes(output, file);
    struct stat original;
    if (stat(input.path().c_str(), &original) != 0)
        throw HostError("cannot read the file: " + std::string(std::strerror(errno)));
    writeWholeStream(output, [&](FILE* out) {
        const int descriptor = fileno(out);
        // Only root may give a file to another user: anyone else's result
        // is their own, as every file they make is.
        if (replacing && fchown(descriptor, original.st_uid, original.st_gid) != 0 && geteuid() == 0)
            throw HostError(output, "cannot give the result the file's owner: " + std::string(std::strerror(errno)));
        if (fchmod(descriptor, original.st_mode & 07777) != 0 ||
            (!file.empty() && std::fwrite(file.data(), 1, file.size(), out) != file.size()))
            throw HostError(output, "cannot write: " + std::string(std::strerror(errno)));
    });
}

// Makes the optimised file, or keeps the input's own bytes when they are
// smaller. original is the whole file as read before, when it is optimised
// in place, or NULL; returns false when that file is best as it is.
bool optimizedBytes(const std::string& input, const std::vector<uint8_t>* original, uint64_t maxMemory,
                    std::vector<uint8_t>& file)
{
    const Layout layout = layoutOf(input, maxMemory);
    if (!optimizeInto(input, layout, false, file) && !optimizeInto(input, layout, true, file))
        throw HostError("no page shows a frame of the file as its own page does");
    checkFrames(input, file);
    std::vector<uint8_t> kept = upToTrailer(original ? *original : readWhole(input), layout);
    if (file.size() < kept.size())
        return true;
    // The input is the smaller lossless answer.
    if (original && kept.size() == original->size())
        return false;
    file = std::move(kept);
    return true;
}

// The file that optimising path in place replaces: path, or the file that
// a link at path leads to, as the commands that edit in place follow it;
// the link stays.
std::string replacedFile(const std::string& path)
{
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    const fs::path target = fs::canonical(path, error);
    if (error)
        throw HostError("cannot follow the link: " + error.message());
    return target.string();
}

void optimizeFile(const InputFile& gif, const std::string& output, uint64_t maxMemory)
{
    const std::string& input = gif.path();
    // "-o -" from standard input is no edit in place; runOptimize refuses
    // standard input without -o.
    const bool inPlace = output == gif.name() && !isStandardStream(output);
    if (!inPlace) {
        std::vector<uint8_t> file;
        optimizedBytes(input, nullptr, maxMemory, file);
        return writeResult(gif, output, false, file);
    }
    // The file is read before its lock is taken: a read through the filter
    // while this process holds the lock finds the file busy when anything
    // stands at its journal's name. The lock is then held until the result
    // has taken the file's name, and the file must still be what was read.
    const std::vector<uint8_t> before = readWhole(input);
    std::vector<uint8_t> file;
    bool smaller = false;
    readBeforeEdit(input, [&] { smaller = optimizedBytes(input, &before, maxMemory, file); });
    EditLock lock(input);
    if (readWhole(input) != before)
        throw HostError("changed while it was optimised, and is left as it now is");
    if (smaller)
        writeResult(gif, replacedFile(input), true, file);
}

int runOptimize(const Arguments& args)
{
    const std::string& input = args.files.front();
    if (isStandardStream(input) && !args.has("--output"))
        throw UsageError("optimize - reads standard input, which cannot be replaced: give -o OUT, or -o - "
                         "for standard output");
    try {
        optimizeFile(InputFile(input), args.has("--output") ? args.value("--output") : input,
                     maxMemoryOf(args));
    } catch (const HostError& e) {
        printFailure(e.file.empty() ? input : e.file, e.what());
        return 1;
    }
    return 0;
}

} // namespace

const Command& optimizeCommand()
{
    static const Command command{
        {"optimize",
         "FILE [-o OUT] [--max-memory SIZE]",
         "Makes an animation smaller without changing a pixel of any frame; FILE - reads standard input.",
         {{"--output", "-o", "OUT", "write the result to OUT, - for standard output (default: FILE itself)"}, maxMemoryOption()},
         1,
         1},
        runOptimize};
    return command;
}

} // namespace zxgif
