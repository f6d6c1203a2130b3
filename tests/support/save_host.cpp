/*
 * Plays the host's side of fltSave. The constructor turns a Page into two bitmap descriptors, a
 * palette and packed rows, and points params at them; saveTo then runs the save. During it the
 * filter calls prepare, deliverRow and release, which find the SaveHost through CallbackData1 or,
 * for release, through current. The counters they keep in the SaveHost are there for the tests to
 * check afterwards.
 */
#include "support/save_host.h"

#include <cstring>

namespace zxtest {

namespace {

// Rounds up to whole 32-bit words: 10 pixels at 3 bits are 30 bits and take 4 bytes, 11 are 33
// bits and take 8.
int bytesPerLine(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Packs a row most significant bit first, as the save bitmap stores it.
void packRow(const uint8_t* indices, int width, int bits, uint8_t* out)
{
    // Indices 5, 2, 7 at 3 bits make 101010111: the first eight bits go out as 0xAB, and the last
    // one is shifted to the top of the next byte as 0x80. Bits already written stay in acc, but
    // the cast to a byte drops them.
    uint32_t acc = 0;
    int filled = 0;
    for (int x = 0; x < width; ++x) {
        acc = (acc << bits) | (indices[x] & ((1u << bits) - 1));
        filled += bits;
        while (filled >= 8) {
            *out++ = uint8_t(acc >> (filled - 8));
            filled -= 8;
        }
    }
    if (filled > 0)
        *out = uint8_t(acc << (8 - filled));
}

SaveHost* hostOf(uintptr_t data) { return reinterpret_cast<SaveHost*>(data); }

int32_t prepare(BitmapDescriptor*, BitmapDescriptor** save, int32_t, uint32_t*, int32_t,
                int32_t, uintptr_t data1, uintptr_t, PaletteInfo** palette)
{
    SaveHost* h = hostOf(data1);
    h->prepareCalls += 1;
    // A refusal leaves the filter's save and palette pointers as they were.
    if (h->prepareResult < 1)
        return h->prepareResult;
    *save = &h->save;
    *palette = &h->palette;
    return h->prepareResult;
}

// The release callback has no host data of its own; the host being saved
// is the one that called fltSave.
SaveHost* current = nullptr;

int32_t release(BitmapDescriptor*, BitmapDescriptor** save, uint32_t*, uintptr_t* failedWord,
                PaletteInfo** palette)
{
    current->releaseCalls += 1;
    if (failedWord && *failedWord == 0)
        current->releasesAfterFailedPrepare += 1;
    *save = nullptr;
    *palette = nullptr;
    return 1;
}

int32_t deliverRow(BitmapDescriptor*, BitmapDescriptor* save, uint8_t* row, int32_t rowIndex,
                   int32_t, uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    SaveHost* h = hostOf(data1);
    // Noted before the checks, so rowsAsked includes the row whose fetch fails.
    h->rowsAsked.push_back(rowIndex);
    if (rowIndex == h->failRow)
        return h->rowFailure;
    if (rowIndex < 0 || rowIndex >= save->Height)
        return -99;
    // The rows are stored top first whatever the order. With RowOrder 2, index 0 means the bottom
    // row, so at height 4 it reads stored row 3.
    const int stored = h->host.RowOrder == 2 ? save->Height - 1 - rowIndex : rowIndex;
    std::memcpy(row, h->rows.data() + size_t(stored) * size_t(save->BytesPerLine),
                size_t(save->BytesPerLine));
    return 1;
}

} // namespace

std::vector<uint8_t> rampColors(int count)
{
    std::vector<uint8_t> rgb;
    for (int k = 0; k < count; ++k) {
        rgb.push_back(uint8_t(k));
        rgb.push_back(uint8_t(255 - k));
        // Wraps above colour 85: colour 100 gets 300 - 256 = 44.
        rgb.push_back(uint8_t(3 * k));
    }
    return rgb;
}

Page gradientPage(int width, int height, int colors, int bits)
{
    Page p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.rgb = rampColors(colors);
    // Adding the row number keeps rows apart where 7 times the width is a multiple of colors: at
    // width 16 with 16 colours, row 0 starts with 0 and row 1 with 113 % 16 = 1. colors must not
    // be 0.
    for (int i = 0; i < width * height; ++i)
        p.indices.push_back(uint8_t((i * 7 + i / width) % colors));
    return p;
}

SaveHost::SaveHost(const Page& p, bool bottomUp) : page(p)
{
    const int line = bytesPerLine(p.width, p.bits);
    host.Width = save.Width = p.width;
    host.Height = save.Height = p.height;
    host.BitsPerPixel = save.BitsPerPixel = p.bits;
    host.BytesPerLine = save.BytesPerLine = line;
    host.RowOrder = bottomUp ? 2 : 0;
    save.PageLeft = p.left;
    save.PageTop = p.top;
    save.Delay = p.delayMs;
    save.DisposalMethod = p.disposal;
    save.Flags = (p.userInput ? FLT_BITMAP_USER_INPUT : 0) |
                 (p.transparent >= 0 ? FLT_BITMAP_TRANSPARENT : 0);
    save.TransparentColor = p.transparent >= 0 ? FLT_PALETTE_INDEX | uint32_t(p.transparent) : 0;

    const int colors = int(p.rgb.size() / 3);
    // The page lists red, green, blue; the entry is filled in the reverse order.
    for (int k = 0; k < colors && k < 256; ++k)
        palette.Palette[k] = PaletteEntry{p.rgb[3 * k + 2], p.rgb[3 * k + 1], p.rgb[3 * k], 0};
    palette.ColorsUsed = colors;

    // A negative height counts as 0 here, as the cast to size_t would otherwise make it huge.
    rows.assign(size_t(line) * size_t(p.height > 0 ? p.height : 0), 0);
    for (int y = 0; y < p.height; ++y)
        packRow(p.indices.data() + size_t(y) * size_t(p.width), p.width, p.bits,
                rows.data() + size_t(y) * size_t(line));

    // params now points into this object, so a copy of a SaveHost would still save through the
    // original's bitmaps, comment and callback data.
    params.Bitmap = &host;
    params.BitsPerPixel = p.bits;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(this);
    params.PrepareCallback = prepare;
    params.ReleaseCallback = release;
    params.RowCallback = deliverRow;
    params.Comment = &comment;
}

void SaveHost::setComment(const std::string& text)
{
    commentText_ = text;
    // comment points into commentText_, which therefore has to stay unchanged until the save is
    // over.
    comment.Text = commentText_.data();
    comment.Length = uint32_t(commentText_.size());
}

int32_t SaveHost::saveTo(const std::string& path)
{
    path_ = path;
    params.FileName = path_.c_str();
    // Set for the length of the call, so saves must not overlap: release would count on the wrong
    // host.
    current = this;
    const int32_t result = fltSave(&params);
    current = nullptr;
    return result;
}

} // namespace zxtest
