/*
 * Wraps the info and load calls for tests, filling their parameter structs from simple arguments.
 * For a load, loadParams passes the address of the test's RowHandler as user data, and callHandler
 * turns it back into the handler for each callback. A palette left in the bitmap is collected and
 * freed by takePalette.
 */
#include "support/host_calls.h"

#include "zxgif/kernel.h"

namespace zxtest {

namespace {

int32_t callHandler(FileInfo* info, BitmapDescriptor* bitmap, uint8_t* row, uint32_t flags,
                    int32_t rowNumber, int32_t rowCount, uintptr_t userData)
{
    const RowHandler& onRow = *reinterpret_cast<const RowHandler*>(userData);
    return onRow(RowCall{info, bitmap, row, flags, rowNumber, rowCount});
}

} // namespace

int32_t pageInfo(const std::string& path, int32_t page, StreamState* state, FileInfo& info)
{
    info = FileInfo{};
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return FLT_OPEN_FAILED;
    // The wanted page is set before the call; the cursor moves only after success, to the page
    // number that info reports. A failed open leaves state untouched.
    if (state)
        state->WantedPage = page;
    InfoParams params{file, &info, state, FileOptions{page}};
    const int32_t result = fltInfo(&params);
    krnFileClose(file);
    if (result == FLT_OK && state)
        state->CursorPage = info.PageNumber;
    return result;
}

BitmapDescriptor pageBitmap(const FileInfo& info, int32_t bitsPerPixel)
{
    BitmapDescriptor bitmap{};
    bitmap.Width = info.Width;
    bitmap.Height = info.Height;
    bitmap.BitsPerPixel = bitsPerPixel;
    bitmap.BytesPerLine = bytesPerLine(info.Width, bitsPerPixel);
    return bitmap;
}

// The result holds pointers to path, bitmap, state, info and onRow, so they must all outlive it; a
// temporary path or handler would dangle.
LoadParams loadParams(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                      StreamState* state, FileInfo& info, bool anyRowOrder,
                      const RowHandler& onRow)
{
    LoadParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &bitmap;
    params.Callback = callHandler;
    params.UserData = reinterpret_cast<uintptr_t>(&onRow);
    params.AnyRowOrder = anyRowOrder ? 1 : 0;
    params.FileInfo = &info;
    params.State = state;
    params.Options.PageNumber = page;
    return params;
}

int32_t loadRows(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                 StreamState* state, FileInfo& info, bool anyRowOrder, const RowHandler& onRow)
{
    LoadParams params = loadParams(path, page, bitmap, state, info, anyRowOrder, onRow);
    return fltLoad(&params);
}

std::vector<PaletteEntry> takePalette(BitmapDescriptor& bitmap)
{
    std::vector<PaletteEntry> entries;
    if (!bitmap.Palette)
        return entries;
    // Makes room for 256 entries, then shrinks to the number copied. Freeing the handle and
    // clearing the field makes a second call return an empty list.
    entries.resize(256);
    const int32_t n = krnPaletteHandleEntries(bitmap.Palette, entries.data(), 256);
    entries.resize(size_t(n));
    krnFreePaletteHandle(bitmap.Palette);
    bitmap.Palette = nullptr;
    return entries;
}

int32_t bytesPerLine(int32_t width, int32_t bitsPerPixel)
{
    // Rounds up to whole 4-byte units: 5 pixels at 24 bits are 120 bits, which take 16 bytes. The
    // bit count plus 31 must fit in int32_t.
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

} // namespace zxtest
