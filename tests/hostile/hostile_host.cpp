/*
 * Makes single calls to the filter and returns what came out, and builds GIF data to feed it. A
 * CodeStream pairs codes with bit widths while counting table entries. loadOf asks for page
 * information first and stops there if that fails; otherwise it loads the page, copies rows into
 * one buffer by row number, then gives back palette and cursor.
 */
#include "hostile_host.h"

#include <algorithm>
#include <cstddef>

#include "support/page_loader.h"
#include "zxgif/kernel.h"

namespace zxtest {

CodeStream::CodeStream(int m) : minCodeSize(m), width(m + 1), nextCode((1 << m) + 2), limit(2 << m) {}

CodeStream& CodeStream::clear()
{
    width = minCodeSize + 1;
    nextCode = (1 << minCodeSize) + 2;
    limit = 2 << minCodeSize;
    codes.emplace_back(1 << minCodeSize, width);
    afterClear = true;
    return *this;
}

// The code takes the width in force before its own entry is counted. At minimum code size 2,
// nextCode starts at 6: the first code adds nothing, the next two bring it to 8, and the fourth is
// written in 4 bits.
CodeStream& CodeStream::code(int c)
{
    codes.emplace_back(c, width);
    if (afterClear) {
        afterClear = false;
        return *this;
    }
    if (nextCode < 4096) {
        ++nextCode;
        if (nextCode >= limit && limit < 4096) {
            limit *= 2;
            ++width;
        }
    }
    return *this;
}

CodeStream& CodeStream::end()
{
    codes.emplace_back((1 << minCodeSize) + 1, width);
    return *this;
}

InfoSeen infoOf(const std::string& path, int32_t page)
{
    InfoSeen seen;
    seen.result = pageInfo(path, page, nullptr, seen.info);
    return seen;
}

namespace {

// At one byte a pixel this bounds the buffer at 64 MiB; a page of 65535 x 65535 would take almost
// 4 GiB.
constexpr uint64_t kKeptPixels = uint64_t(1) << 26;

} // namespace

LoadSeen loadOf(const std::string& path, int32_t page, int32_t width, int32_t height)
{
    LoadSeen seen;
    InfoSeen info = infoOf(path, page);
    if (info.result != FLT_OK) {
        seen.result = info.result;
        return seen;
    }
    seen.bitmap.Width = width >= 0 ? width : info.info.Width;
    seen.bitmap.Height = height >= 0 ? height : info.info.Height;
    seen.bitmap.BitsPerPixel = 8;
    seen.bitmap.BytesPerLine = (seen.bitmap.Width + 3) & ~3;
    const uint64_t pixels = uint64_t(seen.bitmap.Width) * uint64_t(seen.bitmap.Height > 0 ? seen.bitmap.Height : 0);
    if (pixels <= kKeptPixels)
        seen.indices.assign(size_t(pixels), 0);
    const RowHandler storeRow = [&](const RowCall& r) {
        ++seen.rowsDelivered;
        const size_t width = size_t(r.bitmap->Width);
        if (size_t(r.number + 1) * width > seen.indices.size())
            return FLT_OK; // a page too large for this host to keep: rows only counted
        std::copy_n(r.row, width, seen.indices.begin() + std::ptrdiff_t(size_t(r.number) * width));
        return FLT_OK;
    };
    FileInfo loadInfo{};
    StreamState state{};
    seen.result = loadRows(path, page, seen.bitmap, &state, loadInfo, false, storeRow);
    // Runs after a failed load too, so that the callers' accounting checks hold for every result.
    takePalette(seen.bitmap);
    krnFreeBlock(state.Cursor);
    return seen;
}

int32_t commentLengthOf(const std::string& path, int32_t page)
{
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, nullptr, 0, page};
    return fltComment(&params);
}

std::string manyPagesFile(int count, const std::string& tag)
{
    GifBuilder pages;
    pages.header(1, 1, 0x80).colorTable(2);
    for (int k = 0; k < count; ++k)
        pages.image(0, 0, 1, 1, {uint8_t(k & 1)}, 2);
    return pages.trailer().write(tag);
}

} // namespace zxtest
