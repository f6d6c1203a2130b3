/*
 * Drives the filter for one decoder: seekPage moves a StreamState's cursor to a page and fills a
 * FileInfo, and loadPage needs both to decode that page's rows into a callback.
 */
#include "frames/page_load.h"

#include <cstring>

#include "zxgif/kernel.h"

namespace zxframes {

int32_t seekPage(ZxgifDecoder& decoder, StreamState& state, int32_t page, FileInfo& info)
{
    info = FileInfo{}; // the filter only ever sets bits of FileInfo.Flags
    state.WantedPage = page;
    InfoParams params{decoder.file, &info, &state, {page}};
    int32_t result = fltInfo(&params);
    if (result != FLT_OK) {
        state.CursorPage = 0; // the filter freed the cursor
        return result;
    }
    state.CursorPage = info.PageNumber;
    // Past the end the filter reports its last page: asking for page 5 of 3 gives PageNumber 3,
    // hence ZXGIF_END.
    return info.PageNumber == page ? ZXGIF_OK : ZXGIF_END;
}

int32_t loadPage(ZxgifDecoder& decoder, StreamState& state, const FileInfo& info,
                 RowCallback callback, void* userData, BitmapDescriptor& bitmap, PixelTable* table)
{
    bitmap = BitmapDescriptor{};
    bitmap.Width = info.Width;
    bitmap.Height = info.Height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = info.Width;
    FileInfo scratch = info;
    LoadParams params{};
    params.FileName = decoder.name;
    params.Bitmap = &bitmap;
    params.Callback = callback;
    params.UserData = reinterpret_cast<uintptr_t>(userData);
    params.AnyRowOrder = 1; // every callback places its row by number
    params.FileInfo = &scratch;
    params.State = &state;
    params.Options.PageNumber = info.PageNumber;
    int32_t result = fltLoad(&params);
    // A load can also lose the cursor, and CursorPage must not go on naming a page then.
    if (!state.Cursor)
        state.CursorPage = 0;
    // Done before result is looked at, so a load that fails or stops early does not leak its
    // palette handle.
    if (bitmap.Palette) {
        if (table)
            pixelTableOf(bitmap, decoder.pixelFormat, *table);
        krnFreePaletteHandle(bitmap.Palette);
        bitmap.Palette = nullptr;
    }
    return result == kEnoughRows ? ZXGIF_OK : result;
}

bool isTextPage(const FileInfo& info) { return std::strcmp(info.Compression, "None") == 0; }

} // namespace zxframes
