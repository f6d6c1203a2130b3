// The block iterator. It reads exactly what the walks read before it was
// written, in the same calls, so that every walk kept its results and its
// reads: one byte for a label, the fixed parts in one read each, and seeks
// over everything else.
#include "stream/block_iterator.h"

#include <cstring>

#include "stream/color_table.h"
#include "stream/cursor.h"
#include "stream/subblocks.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

// Tells, when nothing could be read at offset p, whether p is at or past the
// end of the file, so that the data simply ended, rather than before it,
// where the read failed.
bool atEndOfFile(int32_t file, uint32_t p)
{
    uint32_t size = krnFileSeek(file, 0, KRN_SEEK_END);
    return size != KRN_SEEK_FAILED && p >= size;
}

// Reads, from just after a plain text extension's label, its block size,
// which must be 12, and its 12-byte header (grid, cells and colours).
int32_t readPlainTextHeader(int32_t file, uint8_t header[kPlainTextHeaderBytes])
{
    uint8_t blockSize = 0;
    if (gifReadByte(file, &blockSize) != FLT_OK)
        return FLT_READ_FAILED;
    if (blockSize != kPlainTextHeaderBytes)
        return FLT_BAD_FORMAT;
    return gifReadExact(file, header, kPlainTextHeaderBytes);
}

bool isLoopingIdentifier(const uint8_t* id, uint32_t size)
{
    return size == kApplicationIdBytes && std::memcmp(id, kLoopingIdentifier, kApplicationIdBytes) == 0;
}

// Reads, from just after an application extension's label, its identifier
// and, for the looping extension, the loop sub-block.
int32_t readApplication(int32_t file, GifBlock* block)
{
    uint8_t size = 0;
    if (gifReadByte(file, &size) != FLT_OK)
        return FLT_READ_FAILED;
    if (size > kApplicationIdBytes)
        return FLT_BAD_FORMAT;
    uint8_t id[kApplicationIdBytes];
    if (size > 0 && gifReadExact(file, id, size) != FLT_OK)
        return FLT_READ_FAILED;
    if (!isLoopingIdentifier(id, size))
        return FLT_OK;
    uint8_t count = 0;
    if (gifReadByte(file, &count) != FLT_OK)
        return FLT_READ_FAILED;
    if (count != kLoopSubBlockBytes)
        return FLT_BAD_FORMAT;
    if (gifReadExact(file, block->loop, kLoopSubBlockBytes) != FLT_OK)
        return FLT_READ_FAILED;
    block->looping = true;
    return FLT_OK;
}

// Reads, from just after the introducer, the label and the fixed part that
// the rules ask for. What is left is a run of sub-blocks, except for an
// application extension whose identifier was not read: its size byte and
// identifier come first.
int32_t readExtension(int32_t file, const GifBlockRules& rules, GifBlock* block)
{
    if (gifReadByte(file, &block->label) != FLT_OK)
        return FLT_READ_FAILED;
    block->restIsSubBlocks = block->label != kApplicationLabel;
    if (block->label == kPlainTextLabel && rules.textPages) {
        block->page = true;
        return readPlainTextHeader(file, block->fixed);
    }
    if (block->label == kApplicationLabel && rules.readApplications) {
        block->restIsSubBlocks = true;
        return readApplication(file, block);
    }
    return FLT_OK;
}

// Passes an application extension whose identifier was not read: the size
// byte and the identifier come first, then the sub-blocks. An identifier of size 0
// still has sub-blocks after it, as the scanner reads it, so that every
// walk sees the same blocks.
int32_t passApplication(int32_t file, uint32_t* dataLength)
{
    uint8_t size = 0;
    if (gifReadByte(file, &size) != FLT_OK || gifSkipBytes(file, size) != FLT_OK)
        return FLT_READ_FAILED;
    return gifReadSubBlocks(file, nullptr, dataLength);
}

// Passes an image from just after its descriptor: it seeks over the local
// colour table and the LZW minimum code size byte and skips the data.
int32_t passImage(int32_t file, uint8_t imageFlags)
{
    uint32_t tableBytes = (imageFlags & kColorTableFlag) ? 3 * colorTableEntries(imageFlags) : 0;
    if (gifSkipBytes(file, tableBytes + 1) != FLT_OK)
        return FLT_READ_FAILED;
    return gifReadSubBlocks(file, nullptr, nullptr);
}

} // namespace

int32_t gifReadHead(int32_t file, uint8_t header[kHeaderBytes], PaletteEntry* table)
{
    if (!gifSeekTo(file, 0) || gifReadExact(file, header, kHeaderBytes) != FLT_OK)
        return FLT_READ_FAILED;
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F')
        return FLT_BAD_FORMAT;
    const uint8_t screenFlags = header[kScreenFlagsAt];
    if (!(screenFlags & kColorTableFlag))
        return FLT_OK;
    const uint32_t entries = colorTableEntries(screenFlags);
    if (table)
        return gifReadColorTable(file, entries, table);
    return gifSkipBytes(file, 3 * entries);
}

int32_t gifNextBlock(int32_t file, const GifBlockRules& rules, GifBlock* block)
{
    *block = GifBlock{};
    block->offset = gifFilePosition(file);
    const int32_t got = krnFileRead(file, &block->introducer, 1);
    if (got != 1) {
        if (rules.lenientEnd && got == 0 && atEndOfFile(file, block->offset)) {
            block->kind = GifBlockKind::end;
            return FLT_OK;
        }
        return FLT_READ_FAILED;
    }
    switch (block->introducer) {
    case kImageSeparator:
        block->kind = GifBlockKind::image;
        block->page = true;
        return gifReadExact(file, block->fixed, kImageDescriptorBytes);
    case kExtensionIntroducer:
        block->kind = GifBlockKind::extension;
        return readExtension(file, rules, block);
    case kTrailer:
    case 0:
        block->kind = GifBlockKind::trailer;
        return FLT_OK;
    default:
        block->kind = GifBlockKind::end;
        return rules.lenientEnd ? FLT_OK : FLT_BAD_FORMAT;
    }
}

int32_t gifPassBlock(int32_t file, const GifBlock& block, uint32_t* dataLength)
{
    switch (block.kind) {
    case GifBlockKind::image:
        return passImage(file, block.fixed[8]);
    case GifBlockKind::extension:
        if (!block.restIsSubBlocks)
            return passApplication(file, dataLength);
        return gifReadSubBlocks(file, nullptr, dataLength);
    default:
        return FLT_OK;
    }
}
