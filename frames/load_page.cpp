// Loads one page as palette indices, with its palette and facts.
#include <cstring>

#include "frames/decoder.h"
#include "frames/page_load.h"
#include "zxgif/kernel.h"

namespace {

struct IndexTarget {
    uint8_t* indices;
    int32_t width;
    int32_t height;
};

int32_t storeRow(FileInfo*, BitmapDescriptor*, uint8_t* row, uint32_t, int32_t rowNumber, int32_t,
                 uintptr_t userData)
{
    auto& target = *reinterpret_cast<IndexTarget*>(userData);
    if (rowNumber >= 0 && rowNumber < target.height)
        std::memcpy(target.indices + size_t(rowNumber) * size_t(target.width), row, size_t(target.width));
    return FLT_OK;
}

// Returns the decoder's own index buffer, grown to hold bytes, or NULL when
// it cannot grow.
uint8_t* keptIndexBuffer(ZxgifDecoder& decoder, uint32_t bytes)
{
    if (bytes > decoder.indicesCapacity) {
        // Nothing of the last page needs keeping, so a new block replaces the
        // old one without a copy.
        krnMemFree(decoder.indices);
        decoder.indices = static_cast<uint8_t*>(krnMemAlloc(bytes));
        decoder.indicesCapacity = decoder.indices ? bytes : 0;
    }
    return decoder.indices;
}

void describePage(const FileInfo& info, ZxgifPage& out)
{
    out.Page = info.PageNumber;
    out.Width = info.Width;
    out.Height = info.Height;
    out.IsText = zxframes::isTextPage(info);
}

void takeLoadFacts(const BitmapDescriptor& bitmap, const zxframes::PixelTable& table, ZxgifPage& out)
{
    out.Left = zxframes::pageLeft(bitmap);
    out.Top = zxframes::pageTop(bitmap);
    out.DelayMs = bitmap.Delay;
    out.Disposal = bitmap.DisposalMethod;
    out.TransparentIndex = table.transparent;
    out.ColorCount = bitmap.ColorsUsed;
    std::memcpy(out.Palette, table.pixel, sizeof out.Palette);
}

} // namespace

extern "C" {

ZXGIF_FRAMES_API int32_t zxgifLoadPage(ZxgifDecoder* decoder, int32_t page, uint8_t* indices,
                                       size_t size, ZxgifPage* out)
{
    if (!decoder || !out)
        return ZXGIF_INVALID_ARGUMENT;
    if (page < 1)
        return ZXGIF_NO_SUCH_PAGE;
    FileInfo info;
    int32_t result = zxframes::seekPage(*decoder, decoder->pageState, page, info);
    if (result != ZXGIF_OK)
        return result == ZXGIF_END ? ZXGIF_NO_SUCH_PAGE : result;
    *out = ZxgifPage{};
    describePage(info, *out);
    uint64_t pixels = uint64_t(info.Width) * uint64_t(info.Height);
    if (pixels > ZXGIF_MAX_PIXELS)
        return ZXGIF_TOO_LARGE;
    if (indices && size < pixels)
        return ZXGIF_BUFFER_TOO_SMALL;
    // A page of no pixels still gets a block, so that Indices is never NULL.
    uint8_t* target = indices ? indices : keptIndexBuffer(*decoder, uint32_t(pixels > 0 ? pixels : 1));
    if (!target)
        return ZXGIF_NO_MEMORY;
    IndexTarget rows{target, info.Width, info.Height};
    BitmapDescriptor bitmap;
    zxframes::PixelTable table{};
    result = zxframes::loadPage(*decoder, decoder->pageState, info, storeRow, &rows, bitmap, &table);
    if (result != ZXGIF_OK)
        return result;
    takeLoadFacts(bitmap, table, *out);
    out->Indices = target;
    return ZXGIF_OK;
}
}
