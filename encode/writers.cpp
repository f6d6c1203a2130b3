// Writers of data sub-blocks and of the looping and graphic control
// extensions. Each extension goes out in one write, sub-blocks many to a
// write. Every write must report exactly the count asked for; the first
// shortfall ends the writer with FLT_WRITE_FAILED and nothing more is
// written.
#include "encode/writers.h"

#include <cstring>

#include "encode/write_bytes.h"
#include "stream/blocks.h"
#include "zxgif/kernel.h"

namespace {

constexpr uint32_t kSubBlockMax = 255;
constexpr uint32_t kSubBlocksPerWrite = 16;

// The palette entry count of a depth, kept inside the 256 entries that a
// PaletteInfo holds.
int32_t paletteEntriesOfDepth(int32_t bitsPerPixel)
{
    if (bitsPerPixel < 1)
        return 1;
    if (bitsPerPixel > 8)
        return 256;
    return 1 << bitsPerPixel;
}

uint8_t transparentIndex(const BitmapDescriptor* saveBitmap, const PaletteInfo* palette)
{
    const uint32_t color = saveBitmap->TransparentColor;
    if ((color & FLT_COLOR_TAG_MASK) == FLT_PALETTE_INDEX)
        return uint8_t(color);
    const int32_t index =
        krnNearestPaletteIndex(palette->Palette, paletteEntriesOfDepth(saveBitmap->BitsPerPixel),
                               int32_t(color & 0xFF), int32_t((color >> 8) & 0xFF),
                               int32_t((color >> 16) & 0xFF));
    return uint8_t(index);
}

} // namespace

int32_t gifWriteSubBlocks(int32_t file, const uint8_t* data, uint32_t length, int32_t terminate)
{
    uint8_t frame[kSubBlocksPerWrite * (1 + kSubBlockMax) + 1];
    do {
        uint8_t* f = frame;
        for (uint32_t i = 0; i < kSubBlocksPerWrite && length > 0; ++i) {
            const uint32_t count = length < kSubBlockMax ? length : kSubBlockMax;
            *f++ = uint8_t(count);
            std::memcpy(f, data, count);
            f += count;
            data += count;
            length -= count;
        }
        if (length == 0 && terminate)
            *f++ = 0;
        if (f > frame && gifWriteExact(file, frame, uint32_t(f - frame)) != FLT_OK)
            return FLT_WRITE_FAILED;
    } while (length > 0);
    return FLT_OK;
}

int32_t gifWriteLoopExtension(int32_t file, const SaveParams* params)
{
    if (!(params->GifFlags & FLT_GIF_LOOPING))
        return FLT_OK;
    uint8_t extension[3 + kApplicationIdBytes + 1 + kLoopSubBlockBytes + 1] = {
        kExtensionIntroducer, kApplicationLabel, kApplicationIdBytes};
    uint8_t* loop = extension + 3;
    std::memcpy(loop, kLoopingIdentifier, kApplicationIdBytes);
    loop += kApplicationIdBytes;
    *loop++ = kLoopSubBlockBytes;
    *loop++ = kLoopBlockId;
    putLittle16(loop, int32_t(params->LoopCount)); // the last byte, 0, ends the sub-blocks
    return gifWriteExact(file, extension, sizeof extension);
}

int32_t gifWriteControlExtension(int32_t file, const BitmapDescriptor* saveBitmap,
                                 const PaletteInfo* palette)
{
    const bool transparent = (saveBitmap->Flags & FLT_BITMAP_TRANSPARENT) != 0;
    const uint32_t delay = uint32_t(saveBitmap->Delay) / 10;
    const uint8_t extension[3 + kControlBlockBytes + 1] = {
        kExtensionIntroducer,
        kGraphicControlLabel,
        kControlBlockBytes,
        uint8_t(((saveBitmap->DisposalMethod & kControlDisposalMask) << kControlDisposalShift) |
                ((saveBitmap->Flags & FLT_BITMAP_USER_INPUT) ? kControlUserInput : 0) |
                (transparent ? kControlTransparent : 0)),
        uint8_t(delay),
        uint8_t(delay >> 8),
        transparent ? transparentIndex(saveBitmap, palette) : uint8_t(0),
        0,
    };
    return gifWriteExact(file, extension, sizeof extension);
}
