#include "support/page_loader.h"

#include <gtest/gtest.h>

#include "stream/cursor.h"
#include "zxgif/kernel.h"

namespace zxtest {

namespace {

struct Recorder {
    std::vector<DeliveredRow>* rows;
    const LoadOptions* options;
};

int32_t recordRow(FileInfo*, BitmapDescriptor* bitmap, uint8_t* row, uint32_t flags,
                  int32_t rowNumber, int32_t rowCount, uintptr_t userData)
{
    auto* r = reinterpret_cast<Recorder*>(userData);
    EXPECT_EQ(rowCount, 1);
    r->rows->push_back({rowNumber, flags, std::vector<uint8_t>(row, row + bitmap->BytesPerLine)});
    if (int32_t(r->rows->size()) - 1 == r->options->stopAtCall)
        return r->options->stopResult;
    return 1;
}

} // namespace

int32_t bytesPerLine(int32_t width, int32_t bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

int32_t loadInto(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                 StreamState* state, FileInfo& info, const LoadOptions& options,
                 std::vector<DeliveredRow>& rows)
{
    Recorder recorder{&rows, &options};
    LoadParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &bitmap;
    params.Callback = recordRow;
    params.UserData = reinterpret_cast<uintptr_t>(&recorder);
    params.AnyRowOrder = options.anyRowOrder ? 1 : 0;
    params.FileInfo = &info;
    params.State = state;
    params.Options.PageNumber = page;
    return fltLoad(&params);
}

LoadedPage loadPage(const std::string& path, int32_t page, const LoadOptions& options)
{
    LoadedPage out;
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return out;
    out.state.WantedPage = page;
    InfoParams info{file, &out.info, &out.state, {page}};
    out.infoResult = fltInfo(&info);
    krnFileClose(file);
    if (out.infoResult != FLT_OK)
        return out;
    out.state.CursorPage = out.info.PageNumber;
    out.bitmap.Width = out.info.Width;
    out.bitmap.Height = out.info.Height;
    out.bitmap.BitsPerPixel = options.bitsPerPixel;
    out.bitmap.BytesPerLine = bytesPerLine(out.info.Width, options.bitsPerPixel);
    if (options.prepare)
        options.prepare(out.bitmap);
    if (!options.keepCursor) {
        krnFreeBlock(out.state.Cursor);
        out.state.Cursor = nullptr;
    }
    if (options.beforeLoad)
        options.beforeLoad();
    out.result = loadInto(path, page, out.bitmap, options.keepCursor ? &out.state : nullptr,
                          out.info, options, out.rows);
    collectLeftovers(out);
    return out;
}

void collectLeftovers(LoadedPage& page)
{
    if (page.bitmap.Palette) {
        page.palette.resize(256);
        int32_t n = krnPaletteHandleEntries(page.bitmap.Palette, page.palette.data(), 256);
        page.palette.resize(size_t(n));
        krnFreePaletteHandle(page.bitmap.Palette);
        page.bitmap.Palette = nullptr;
    }
    if (page.state.Cursor) {
        page.nextOffset = page.state.Cursor->NextOffset;
        krnFreeBlock(page.state.Cursor);
        page.state.Cursor = nullptr;
    }
}

uint8_t packedPixel(const uint8_t* row, uint32_t i, int32_t bitsPerPixel)
{
    if (bitsPerPixel < 1 || bitsPerPixel > 7)
        return row[i];
    uint32_t value = 0;
    for (int32_t k = 0; k < bitsPerPixel; ++k) {
        uint32_t bit = i * uint32_t(bitsPerPixel) + uint32_t(k);
        value = value << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return uint8_t(value);
}

std::vector<uint8_t> unpackedIndices(const LoadedPage& page)
{
    const BitmapDescriptor& b = page.bitmap;
    std::vector<uint8_t> out(size_t(b.Width) * size_t(b.Height));
    std::vector<bool> seen(size_t(b.Height), false);
    for (const DeliveredRow& r : page.rows) {
        if (r.number < 0 || r.number >= b.Height || seen[size_t(r.number)])
            return {};
        seen[size_t(r.number)] = true;
        for (int32_t x = 0; x < b.Width; ++x)
            out[size_t(r.number) * size_t(b.Width) + size_t(x)] =
                packedPixel(r.bytes.data(), uint32_t(x), b.BitsPerPixel);
    }
    for (bool s : seen)
        if (!s)
            return {};
    return out;
}

} // namespace zxtest
