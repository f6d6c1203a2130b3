// The append point: a walk over every block of an existing file to its
// trailer. Any block it cannot read makes the file unfit for adding, since a
// page written after a block misread would land inside it.
#include "edit/append_point.h"

#include "edit/file_bytes.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

int32_t readGlobalTable(int32_t file, uint8_t screenFlags, int32_t* globalBits,
                        PaletteEntry palette[256])
{
    *globalBits = 0;
    if (!(screenFlags & kColorTableFlag))
        return FLT_OK;
    const uint32_t entries = colorTableEntries(screenFlags);
    uint8_t rgb[3 * 256];
    if (gifReadExact(file, rgb, 3 * entries) != FLT_OK)
        return FLT_BAD_FORMAT;
    for (uint32_t k = 0; k < entries; ++k)
        palette[k] = PaletteEntry{rgb[3 * k + 2], rgb[3 * k + 1], rgb[3 * k], 0};
    *globalBits = (screenFlags & kColorTableSizeMask) + 1;
    return FLT_OK;
}

// Skips one block after its introducer; images are counted.
int32_t skipBlock(int32_t file, uint8_t introducer, AppendPoint* point)
{
    if (introducer == kExtensionIntroducer) {
        uint8_t label;
        if (gifReadByte(file, &label) != FLT_OK)
            return FLT_BAD_FORMAT;
        return gifSkipExtension(file, label) == FLT_OK ? FLT_OK : FLT_BAD_FORMAT;
    }
    uint8_t descriptor[kImageDescriptorBytes];
    if (gifReadExact(file, descriptor, kImageDescriptorBytes) != FLT_OK ||
        gifSkipImageData(file, descriptor[8]) != FLT_OK)
        return FLT_BAD_FORMAT;
    point->pages += 1;
    point->afterLastImage = gifFilePosition(file);
    return FLT_OK;
}

} // namespace

int32_t gifFindAppendPoint(int32_t file, AppendPoint* point, int32_t* globalBits,
                           PaletteEntry palette[256])
{
    uint8_t header[kHeaderBytes];
    if (gifReadHeader(file, header) != FLT_OK ||
        readGlobalTable(file, header[kScreenFlagsAt], globalBits, palette) != FLT_OK)
        return FLT_BAD_FORMAT;

    *point = AppendPoint{};
    for (;;) {
        uint8_t introducer;
        if (gifReadByte(file, &introducer) != FLT_OK)
            return FLT_BAD_FORMAT;
        if (introducer == kTrailer || introducer == 0) {
            point->offset = gifFilePosition(file) - 1;
            point->byte = introducer;
            break;
        }
        if (introducer != kExtensionIntroducer && introducer != kImageSeparator)
            return FLT_BAD_FORMAT;
        if (skipBlock(file, introducer, point) != FLT_OK)
            return FLT_BAD_FORMAT;
    }
    point->length = krnFileSeek(file, 0, KRN_SEEK_END);
    return point->length == KRN_SEEK_FAILED ? FLT_BAD_FORMAT : FLT_OK;
}

void gifRestoreAppendPoint(int32_t file, const AppendPoint& point)
{
    gifCutAt(file, point.length);
    gifWriteAt(file, point.offset, &point.byte, 1);
}
