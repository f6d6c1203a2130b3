/*
 * Runs the host's sequence of information call, bitmap sizing and load, and keeps a copy of what
 * comes back. loadPage drives it, loadInto records the rows, and collectLeftovers reads the
 * palette and cursor before freeing them. The unpacking functions then turn recorded rows into
 * indices for comparison.
 */
#include "support/page_loader.h"

#include <gtest/gtest.h>

#include "stream/cursor.h"
#include "zxgif/kernel.h"

namespace zxtest {

int32_t loadInto(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                 StreamState* state, FileInfo& info, const LoadOptions& options,
                 std::vector<DeliveredRow>& rows)
{
    const RowHandler record = [&](const RowCall& r) {
        EXPECT_EQ(r.count, 1);
        rows.push_back({r.number, r.flags, std::vector<uint8_t>(r.row, r.row + r.bitmap->BytesPerLine)});
        // The row is stored first, so size minus one is this call's number from 0. The default
        // stopAtCall of -1 matches no call.
        if (int32_t(rows.size()) - 1 == options.stopAtCall)
            return options.stopResult;
        return 1;
    };
    return loadRows(path, page, bitmap, state, info, options.anyRowOrder, record);
}

LoadedPage loadPage(const std::string& path, int32_t page, const LoadOptions& options)
{
    LoadedPage out;
    out.infoResult = pageInfo(path, page, &out.state, out.info);
    if (out.infoResult != FLT_OK)
        return out;
    out.bitmap = pageBitmap(out.info, options.bitsPerPixel);
    if (options.prepare)
        options.prepare(out.bitmap);
    // The load will get a null state, so the cursor that the information call left is freed here.
    if (!options.keepCursor) {
        krnFreeBlock(out.state.Cursor);
        out.state.Cursor = nullptr;
    }
    if (options.beforeLoad)
        options.beforeLoad();
    out.result = loadInto(path, page, out.bitmap, options.keepCursor ? &out.state : nullptr,
                          out.info, options, out.rows);
    // Runs whatever the load returned, since a failed load may leave a cursor or palette too.
    collectLeftovers(out);
    return out;
}

void collectLeftovers(LoadedPage& page)
{
    if (page.bitmap.Palette)
        page.palette = takePalette(page.bitmap);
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
        // At 3 bits, pixel 2 takes bits 6, 7 and 8: the last two of byte 0 and the top one of byte
        // 1.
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
        // Checked before the number is used as an index; a row out of range or repeated makes the
        // result empty.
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
