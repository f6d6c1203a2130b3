// The append point: a walk over every block of an existing file to its
// trailer. Any block it cannot read makes the file unfit for adding, since a
// page written after a block misread would land inside it.
#include "edit/append_point.h"

#include "edit/file_bytes.h"
#include "stream/block_iterator.h"
#include "stream/cursor.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

// The append point passes plain text as sub-blocks and fails on a byte that
// is no label, or on a file that ends before its trailer.
constexpr GifBlockRules kAppendRules{.textPages = false, .readApplications = false, .lenientEnd = false};

// The size of the global colour table in bits, 0 without one.
int32_t globalTableBits(const uint8_t header[kHeaderBytes])
{
    const uint8_t screenFlags = header[kScreenFlagsAt];
    return (screenFlags & kColorTableFlag) ? (screenFlags & kColorTableSizeMask) + 1 : 0;
}

} // namespace

int32_t gifFindAppendPoint(int32_t file, AppendPoint* point, int32_t* globalBits,
                           PaletteEntry palette[256])
{
    uint8_t header[kHeaderBytes];
    if (gifReadHead(file, header, palette) != FLT_OK)
        return FLT_BAD_FORMAT;
    *globalBits = globalTableBits(header);

    *point = AppendPoint{};
    for (;;) {
        GifBlock b;
        if (gifNextBlock(file, kAppendRules, &b) != FLT_OK)
            return FLT_BAD_FORMAT;
        if (b.kind == GifBlockKind::trailer) {
            point->offset = b.offset;
            point->byte = b.introducer;
            break;
        }
        if (gifPassBlock(file, b) != FLT_OK)
            return FLT_BAD_FORMAT;
        if (b.kind == GifBlockKind::image) {
            point->pages += 1;
            point->afterLastImage = gifFilePosition(file);
        }
    }
    point->length = krnFileSeek(file, 0, KRN_SEEK_END);
    return point->length == KRN_SEEK_FAILED ? FLT_BAD_FORMAT : FLT_OK;
}

void gifRestoreAppendPoint(int32_t file, const AppendPoint& point)
{
    gifCutAt(file, point.length);
    gifWriteAt(file, point.offset, &point.byte, 1);
}
