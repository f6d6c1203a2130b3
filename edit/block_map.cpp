// The block map: one walk through the block iterator under the scanner's
// rules, so that the pages it counts and the extensions it gives them are
// the ones fltInfo and fltLoad report.
#include "edit/block_map.h"

#include "stream/block_iterator.h"
#include "stream/walk.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

constexpr GifBlockRules kScanRules{.textPages = true, .readApplications = true, .lenientEnd = false};

// What the walk holds between one page and the next.
struct Pending {
    uint32_t control = kNoBlock;
    uint32_t comments = 0;
    uint32_t controls = 0;
};

bool recordPage(BlockMap& map, const GifBlock& b, Pending& pending)
{
    const MappedPage page{b.offset, pending.control,
                          map.comments.size - pending.comments, pending.comments,
                          map.controls.size - pending.controls, pending.controls};
    pending = Pending{};
    return map.pages.push(page);
}

// Records an extension the walk has just passed: the file is on the byte
// after it.
bool recordExtension(BlockMap& map, const BlockMapWants& wants, const GifBlock& b, int32_t file,
                     uint32_t dataLength, Pending& pending)
{
    if (b.label == kGraphicControlLabel) {
        pending.control = b.offset;
        if (wants.controls) {
            pending.controls += 1;
            return map.controls.push(b.offset);
        }
    } else if (b.label == kCommentLabel && wants.comments) {
        pending.comments += 1;
        return map.comments.push({b.offset, gifFilePosition(file) - b.offset, dataLength});
    } else if (b.looping && wants.loops) {
        const uint32_t length = gifFilePosition(file) - b.offset;
        return map.loops.push({b.offset, length, {b.loop[0], b.loop[1], b.loop[2]}});
    }
    return true;
}

int32_t endAtTrailer(int32_t file, BlockMap& map, const GifBlock& b)
{
    map.trailer = b.offset;
    map.trailerByte = b.introducer == kTrailer;
    map.fileEnd = krnFileSeek(file, 0, KRN_SEEK_END);
    if (map.fileEnd == KRN_SEEK_FAILED)
        return FLT_READ_FAILED;
    return map.pages.size > 0 ? FLT_OK : FLT_BAD_FORMAT;
}

} // namespace

int32_t gifMapBlocks(int32_t file, const BlockMapWants& wants, BlockMap* map)
{
    uint8_t header[kHeaderBytes];
    int32_t result = gifReadHead(file, header, nullptr);
    if (result != FLT_OK)
        return result;
    map->headEnd = gifFilePosition(file);
    Pending pending;
    for (;;) {
        GifBlock b;
        result = gifNextBlock(file, kScanRules, &b);
        if (result != FLT_OK)
            return result;
        if (b.kind == GifBlockKind::trailer)
            return endAtTrailer(file, *map, b);
        if (b.page && !recordPage(*map, b, pending))
            return FLT_NO_MEMORY;
        uint32_t dataLength = 0;
        result = gifPassBlock(file, b, &dataLength);
        if (result != FLT_OK)
            return result;
        if (b.kind == GifBlockKind::extension && !b.page &&
            !recordExtension(*map, wants, b, file, dataLength, pending))
            return FLT_NO_MEMORY;
    }
}
