// Writers of data sub-blocks and of the looping and graphic control
// extensions. Every write must report exactly the count asked for; the
// first shortfall ends the writer with FLT_WRITE_FAILED and nothing more is
// written.
#include "encode/writers.h"

#include "zxgif/kernel.h"

namespace {

constexpr uint32_t kSubBlockMax = 255;

bool writeExactly(int32_t file, const void* data, uint32_t count)
{
    return krnFileWrite(file, data, count) == int32_t(count);
}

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
    if ((color >> 24) == 1)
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
    while (length > 0) {
        const uint8_t count = uint8_t(length < kSubBlockMax ? length : kSubBlockMax);
        if (!writeExactly(file, &count, 1) || !writeExactly(file, data, count))
            return FLT_WRITE_FAILED;
        data += count;
        length -= count;
    }
    if (terminate) {
        const uint8_t terminator = 0;
        if (!writeExactly(file, &terminator, 1))
            return FLT_WRITE_FAILED;
    }
    return FLT_OK;
}

int32_t gifWriteLoopExtension(int32_t file, const SaveParams* params)
{
    if (!(params->GifFlags & FLT_GIF_LOOPING))
        return FLT_OK;
    static constexpr uint8_t kIntroducer[2] = {0x21, 0xFF};
    static constexpr uint8_t kApplication[11] = {'N', 'E', 'T', 'S', 'C', 'A',
                                                 'P', 'E', '2', '.', '0'};
    const uint8_t loop[3] = {0x01, uint8_t(params->LoopCount), uint8_t(params->LoopCount >> 8)};
    if (!writeExactly(file, kIntroducer, sizeof kIntroducer))
        return FLT_WRITE_FAILED;
    const int32_t result = gifWriteSubBlocks(file, kApplication, sizeof kApplication, 0);
    if (result != FLT_OK)
        return result;
    return gifWriteSubBlocks(file, loop, sizeof loop, 1);
}

int32_t gifWriteControlExtension(int32_t file, const BitmapDescriptor* saveBitmap,
                                 const PaletteInfo* palette)
{
    static constexpr uint8_t kIntroducer[2] = {0x21, 0xF9};
    const bool transparent = (saveBitmap->Flags & FLT_BITMAP_TRANSPARENT) != 0;
    const uint32_t delay = uint32_t(saveBitmap->Delay) / 10;
    const uint8_t fields[4] = {
        uint8_t(((saveBitmap->DisposalMethod & 7) << 2) |
                ((saveBitmap->Flags & FLT_BITMAP_USER_INPUT) ? 0x02 : 0) | (transparent ? 0x01 : 0)),
        uint8_t(delay),
        uint8_t(delay >> 8),
        transparent ? transparentIndex(saveBitmap, palette) : uint8_t(0),
    };
    if (!writeExactly(file, kIntroducer, sizeof kIntroducer))
        return FLT_WRITE_FAILED;
    return gifWriteSubBlocks(file, fields, sizeof fields, 1);
}
