/*
 * Reads a GIF's pages, palettes and comments through the filter. A GifSource keeps one open handle
 * and the filter's walking state: seekPage finds a page and records what fltInfo says of it, and
 * the loads then decode that page through a row callback. Page facts, file facts and loads all
 * rest on that record, so a seek must come first. Seeks and loads share the cursor in state_, and
 * CursorPage goes back to 0 when the cursor is gone. Comments are read by path, apart from any
 * GifSource.
 */
#include "host/gif_read.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/errors.h"
#include "host/images.h"
#include "zxgif/kernel.h"

namespace zxgif {
namespace {

// A row callback returns this to end a load after its first row. It is
// neither 1 (next row) nor 2, which an interlaced page would take as "go
// on".
constexpr int32_t kStopAfterFirstRow = 100;

constexpr uint32_t kHeaderBytes = 13;

// Reaches storeRow as the integer in UserData, so it must live until fltLoad returns.
struct RowTarget {
    std::vector<uint8_t>* indices; // null: stop after the first row
    int32_t width;
    int32_t height;
};

int32_t storeRow(FileInfo*, BitmapDescriptor*, uint8_t* row, uint32_t, int32_t rowNumber, int32_t,
                 uintptr_t userData)
{
    auto* target = reinterpret_cast<RowTarget*>(userData);
    if (!target->indices)
        return kStopAfterFirstRow;
    // Rows may come in any order, so the number gives the place: with width 10, row 3 fills bytes
    // 30 to 39. A row outside the page is passed over, since the buffer holds exactly width x
    // height bytes.
    if (rowNumber >= 0 && rowNumber < target->height && target->width > 0)
        std::memcpy(target->indices->data() + size_t(rowNumber) * size_t(target->width), row,
                    size_t(target->width));
    return FLT_OK;
}

// Most comments fit in this buffer, so that one walk of the file serves; a
// longer one takes a second walk with a buffer of its length.
constexpr uint32_t kFirstBufferBytes = 4096;

// Returns the comment's full length, which may exceed the buffer; the caller must compare the two
// before it uses the bytes.
int32_t callComment(const std::string& path, int page, std::vector<char>& buffer)
{
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, buffer.data(), uint32_t(buffer.size()), page};
    forgetFileReport();
    int32_t length = fltComment(&params);
    if (length < 0)
        throw HostError(describeResult(length, ResultSource::Stream));
    return length;
}

} // namespace

GifSource::GifSource(std::string path) : path_(std::move(path))
{
    file_ = krnFileOpen(path_.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file_ < 0)
        throw HostError(openFailure(path_, file_));
}

GifSource::~GifSource()
{
    if (state_.Cursor)
        krnFreeBlock(state_.Cursor);
    krnFileClose(file_);
}

bool GifSource::startsWithGifSignature()
{
    uint8_t signature[3] = {};
    return krnFileSeek(file_, 0, KRN_SEEK_SET) == 0 && krnFileRead(file_, signature, 3) == 3 &&
           std::memcmp(signature, "GIF", 3) == 0;
}

// Returns false when the filter succeeds but lands on a page other than n; info_ and current_ then
// describe the page it landed on.
bool GifSource::seekPage(int n)
{
    FileInfo info{}; // the filter only ever sets FileInfo.Flags bits
    state_.WantedPage = n;
    InfoParams params{file_, &info, &state_, {n}};
    int32_t result = fltInfo(&params);
    if (result != FLT_OK) {
        state_.CursorPage = 0; // the filter freed the cursor
        current_ = 0;
        // The signature is checked only after a failure, to give a plainer reason than the
        // filter's result.
        if (!startsWithGifSignature())
            throw HostError("not a GIF file");
        throw HostError(describeResult(result, ResultSource::Stream));
    }
    // Copied only on success: a failed seek leaves the earlier page's facts in info_, while
    // current_ is 0.
    info_ = info;
    state_.CursorPage = info_.PageNumber;
    current_ = info_.PageNumber;
    return info_.PageNumber == n;
}

PageFacts GifSource::pageFacts() const
{
    PageFacts facts;
    facts.number = info_.PageNumber;
    facts.text = std::strcmp(info_.Compression, "None") == 0;
    facts.width = info_.Width;
    facts.height = info_.Height;
    facts.bitsPerPixel = info_.BitsPerPixel;
    facts.interlaced = (info_.Flags & FLT_INFO_INTERLACED) != 0;
    return facts;
}

FileFacts GifSource::fileFacts()
{
    uint8_t header[kHeaderBytes] = {};
    if (krnFileSeek(file_, 0, KRN_SEEK_SET) != 0 ||
        krnFileRead(file_, header, kHeaderBytes) != int32_t(kHeaderBytes))
        throw HostError("file ends early");
    FileFacts facts;
    facts.version.assign(reinterpret_cast<const char*>(header) + 3, 3);
    facts.screenWidth = int(info_.ScreenWidth);
    facts.screenHeight = int(info_.ScreenHeight);
    // The low three bits hold the table's size less one: 0x87 gives 8 bits and 256 colours, 0x80
    // gives 1 bit and 2 colours.
    if (header[10] & 0x80) {
        facts.globalBits = (header[10] & 7) + 1;
        facts.globalColors = 1 << facts.globalBits;
        facts.globalPalette.assign(info_.Palette, info_.Palette + facts.globalColors);
    }
    // Comparing with the whole mask asks for every bit of it, where a bare & would accept any one.
    if ((info_.Flags & FLT_INFO_GLOBAL_PALETTE) == FLT_INFO_GLOBAL_PALETTE)
        facts.background = int(info_.BackgroundColor & 0xFF);
    if (info_.Flags & FLT_INFO_LOOPING)
        facts.loopCount = long(info_.LoopCount);
    return facts;
}

// The limit of 0 goes unread, since load checks memory only when it wants all rows.
LoadedPage GifSource::loadFacts() { return load(false, 0); }

LoadedPage GifSource::loadAll(uint64_t maxMemory) { return load(true, maxMemory); }

LoadedPage GifSource::load(bool allRows, uint64_t maxMemory)
{
    LoadedPage page;
    page.facts = pageFacts();
    // Checked before the buffer is allocated. A negative size becomes 0 here, where a plain cast
    // to unsigned would make it huge.
    if (allRows)
        checkMemory("page " + std::to_string(current_), uint64_t(std::max(info_.Width, 0)),
                    uint64_t(std::max(info_.Height, 0)), kBytesPerPixelOfAPage, maxMemory);
    if (allRows)
        page.indices.resize(size_t(std::max(info_.Width, 0)) * size_t(std::max(info_.Height, 0)));
    RowTarget target{allRows ? &page.indices : nullptr, info_.Width, info_.Height};

    BitmapDescriptor bitmap{};
    bitmap.Width = info_.Width;
    bitmap.Height = info_.Height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = info_.Width;
    // The filter gets a copy, so info_ stays as the last seek left it.
    FileInfo scratch = info_;
    LoadParams params{};
    params.FileName = path_.c_str();
    params.Bitmap = &bitmap;
    params.Callback = storeRow;
    params.UserData = reinterpret_cast<uintptr_t>(&target);
    params.AnyRowOrder = 1; // the callback places each row by its number
    params.FileInfo = &scratch;
    params.State = &state_;
    params.Options.PageNumber = current_;
    forgetFileReport();
    int32_t result = fltLoad(&params);

    // The palette is copied and its handle freed before the result is judged, because the throw
    // below would otherwise leak it.
    if (bitmap.Palette) {
        PaletteEntry entries[256] = {};
        int32_t count = krnPaletteHandleEntries(bitmap.Palette, entries, 256);
        page.palette.assign(entries, entries + std::clamp(count, 0, 256));
        krnFreePaletteHandle(bitmap.Palette);
    }
    if (!state_.Cursor)
        state_.CursorPage = 0;
    // The callback's stop code is success only for a load of facts; in a full load it counts as a
    // failure.
    bool stopped = !allRows && result == kStopAfterFirstRow;
    if (result != FLT_OK && !stopped)
        throw HostError(describeResult(result, ResultSource::Load));

    // These facts come from the bitmap that fltLoad fills, not from fltInfo, which is why even
    // loadFacts must start a load.
    PageFacts& facts = page.facts;
    facts.left = bitmap.PageLeft;
    facts.top = bitmap.PageTop;
    facts.colors = bitmap.ColorsUsed;
    facts.delayMs = bitmap.Delay;
    facts.disposal = bitmap.DisposalMethod;
    if (bitmap.Flags & FLT_BITMAP_TRANSPARENT)
        facts.transparentIndex = int(bitmap.TransparentColor & 0xFF);
    facts.userInput = (bitmap.Flags & FLT_BITMAP_USER_INPUT) != 0;
    return page;
}

// Moves the source's current page, so a caller must seek again before loading. A damaged page
// throws, and the pages listed so far are lost.
std::vector<PageFacts> GifSource::listPages()
{
    std::vector<PageFacts> pages;
    for (int n = 1; seekPage(n); ++n)
        pages.push_back(pageFacts());
    return pages;
}

std::optional<std::string> readPageComment(const std::string& path, int page)
{
    std::vector<char> buffer(kFirstBufferBytes);
    int32_t length = callComment(path, page, buffer);
    if (length == 0)
        return std::nullopt;
    // A comment of 5000 bytes overruns the first 4096, so the buffer grows to 5000 and the second
    // call must report 5000 again; any other length means the file changed in between.
    if (uint32_t(length) > buffer.size()) {
        buffer.resize(uint32_t(length));
        length = callComment(path, page, buffer);
        if (uint32_t(length) != buffer.size())
            throw HostError("the file changed while it was read");
    }
    return std::string(buffer.data(), size_t(length));
}

bool fileHasComments(const std::string& path)
{
    // No buffer is passed, as the length alone answers the question.
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, nullptr, 0, INT32_MAX};
    forgetFileReport();
    int32_t length = fltComment(&params);
    if (length < 0)
        throw HostError(describeResult(length, ResultSource::Stream));
    return length > 0;
}

} // namespace zxgif
