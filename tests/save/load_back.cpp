#include "load_back.h"

#include <cstring>

#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace zxtest {

namespace {

struct Rows {
    std::vector<uint8_t>* indices;
    int width;
};

int32_t keepRow(FileInfo*, BitmapDescriptor*, uint8_t* row, uint32_t, int32_t rowNumber,
                int32_t, uintptr_t data)
{
    Rows* rows = reinterpret_cast<Rows*>(data);
    std::memcpy(rows->indices->data() + size_t(rowNumber) * size_t(rows->width), row,
                size_t(rows->width));
    return 1;
}

int32_t infoFor(const std::string& path, int32_t page, StreamState& state, FileInfo& info)
{
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return FLT_OPEN_FAILED;
    state.WantedPage = page;
    info = FileInfo{};
    InfoParams params{file, &info, &state, {page}};
    const int32_t result = fltInfo(&params);
    krnFileClose(file);
    if (result == FLT_OK)
        state.CursorPage = info.PageNumber;
    return result;
}

void readComment(const std::string& path, int32_t page, LoadedPage& out)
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

int32_t loadPage(const std::string& path, int32_t page, StreamState& state, LoadedPage& out)
{
    FileInfo info{};
    int32_t result = infoFor(path, page, state, info);
    if (result != FLT_OK)
        return result;
    out.width = info.Width;
    out.height = info.Height;
    out.interlaced = (info.Flags & FLT_INFO_INTERLACED) != 0;
    out.indices.assign(size_t(info.Width) * size_t(info.Height), 0);

    BitmapDescriptor bitmap{};
    bitmap.Width = info.Width;
    bitmap.Height = info.Height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = (info.Width + 3) / 4 * 4;
    Rows rows{&out.indices, info.Width};
    LoadParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &bitmap;
    params.Callback = keepRow;
    params.UserData = reinterpret_cast<uintptr_t>(&rows);
    params.FileInfo = &info;
    params.State = &state;
    params.Options.PageNumber = page;
    result = fltLoad(&params);

    PaletteEntry entries[256];
    const int32_t count = krnPaletteHandleEntries(bitmap.Palette, entries, 256);
    for (int32_t k = 0; k < count && k < bitmap.ColorsUsed; ++k)
        out.rgb.insert(out.rgb.end(), {entries[k].Red, entries[k].Green, entries[k].Blue});
    krnFreePaletteHandle(bitmap.Palette);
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
    out.result = infoFor(path, 1, state, info);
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
    krnFreeBlock(state.Cursor);
    return out;
}

} // namespace zxtest
