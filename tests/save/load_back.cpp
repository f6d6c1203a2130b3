/*
 * Reads a whole GIF through the filter and collects it in a LoadedFile. One info query counts the
 * pages, then each page up to the first failure gets its own info query, row load and comment
 * lookup, with one StreamState carried through the info and row calls. A page that fails stays
 * last in the list, partly filled.
 */
#include "load_back.h"

#include <cstring>

#include "support/page_loader.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace zxtest {

namespace {

// The first call has no buffer and yields the length; the second fills a string of that size. Zero
// and failure both leave hasComment false.
void readComment(const std::string& path, int32_t page, ReadBackPage& out)
{
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, nullptr, 0, page};
    const int32_t length = fltComment(&params);
    if (length <= 0)
        return;
    out.hasComment = true;
    out.comment.resize(size_t(length));
    params.Buffer = out.comment.data();
    params.BufferSize = uint32_t(length);
    fltComment(&params);
}

int32_t loadPage(const std::string& path, int32_t page, StreamState& state, ReadBackPage& out)
{
    FileInfo info{};
    int32_t result = pageInfo(path, page, &state, info);
    if (result != FLT_OK)
        return result;
    out.width = info.Width;
    out.height = info.Height;
    out.interlaced = (info.Flags & FLT_INFO_INTERLACED) != 0;
    out.indices.assign(size_t(info.Width) * size_t(info.Height), 0);

    BitmapDescriptor bitmap = pageBitmap(info, 8);
    const RowHandler keepRow = [&](const RowCall& r) {
        // Rows land by their number, so the order of delivery does not matter.
        std::memcpy(out.indices.data() + size_t(r.number) * size_t(info.Width), r.row,
                    size_t(info.Width));
        return 1;
    };
    // A failed load is returned only at the end; palette, offsets and comment are still collected.
    result = loadRows(path, page, bitmap, &state, info, false, keepRow);

    const std::vector<PaletteEntry> entries = takePalette(bitmap);
    for (size_t k = 0; k < entries.size() && int32_t(k) < bitmap.ColorsUsed; ++k)
        out.rgb.insert(out.rgb.end(), {entries[k].Red, entries[k].Green, entries[k].Blue});
    out.left = bitmap.PageLeft;
    out.top = bitmap.PageTop;
    out.delayMs = bitmap.Delay;
    out.disposal = bitmap.DisposalMethod;
    out.userInput = (bitmap.Flags & FLT_BITMAP_USER_INPUT) != 0;
    if (bitmap.Flags & FLT_BITMAP_TRANSPARENT)
        out.transparent = int(bitmap.TransparentColor & 0xFF);
    readComment(path, page, out);
    return result;
}

} // namespace

LoadedFile loadAllPages(const std::string& path)
{
    LoadedFile out;
    StreamState state{};
    state.Flags = FLT_STATE_COUNT_PAGES;
    FileInfo info{};
    out.result = pageInfo(path, 1, &state, info);
    // Counting is asked for once; the loop relies on this info's TotalPages, as loadPage fills its
    // own.
    state.Flags = 0;
    if (out.result == FLT_OK) {
        out.screenWidth = int(info.ScreenWidth);
        out.screenHeight = int(info.ScreenHeight);
        out.looping = (info.Flags & FLT_INFO_LOOPING) != 0;
        out.loopCount = info.LoopCount;
        for (int32_t page = 1; page <= info.TotalPages && out.result == FLT_OK; ++page) {
            out.pages.emplace_back();
            out.result = loadPage(path, page, state, out.pages.back());
        }
    }
    // Reached on failure too, after the last call that uses state.
    krnFreeBlock(state.Cursor);
    return out;
}

} // namespace zxtest
