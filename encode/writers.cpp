// Writers of data sub-blocks and of the looping and graphic control
// extensions.
#include "encode/writers.h"

#include <cstring>

#include "encode/color_table.h"
#include "encode/write_bytes.h"
#include "stream/blocks.h"

// Each pass emits one size byte and up to blockSize data bytes: 600 bytes at 255 become blocks of
// 255, 255 and 90. A blockSize above 255 would not fit the size byte, and 0 would never shrink
// length. Empty data puts nothing.
void gifPutSubBlocks(OutputBuffer& out, const uint8_t* data, uint32_t length, uint32_t blockSize)
{
    while (length > 0) {
        const uint32_t count = length < blockSize ? length : blockSize;
        uint8_t* block = gifOutputRoom(out, 1 + count);
        block[0] = uint8_t(count);
        std::memcpy(block + 1, data, count);
        gifOutputAdvance(out, 1 + count);
        data += count;
        length -= count;
    }
}

int32_t gifWriteSubBlocks(OutputBuffer& out, const uint8_t* data, uint32_t length,
                          int32_t terminate)
{
    gifPutSubBlocks(out, data, length, 255);
    if (terminate) {
        const uint8_t terminator = 0;
        gifOutputPut(out, &terminator, 1);
    }
    return gifOutputResult(out);
}

int32_t gifWriteLoopExtension(OutputBuffer& out, const SaveParams* params)
{
    // Without the flag nothing is put and success is returned, so a caller need not test it first.
    if (!(params->GifFlags & FLT_GIF_LOOPING))
        return FLT_OK;
    uint8_t extension[3 + kApplicationIdBytes + 1 + kLoopSubBlockBytes + 1] = {
        kExtensionIntroducer, kApplicationLabel, kApplicationIdBytes};
    uint8_t* loop = extension + 3;
    std::memcpy(loop, kLoopingIdentifier, kApplicationIdBytes);
    loop += kApplicationIdBytes;
    *loop++ = kLoopSubBlockBytes;
    *loop++ = kLoopBlockId;
    // Only the low 16 bits go out, low byte first: 300 is written as 44, 1.
    putLittle16(loop, int32_t(params->LoopCount)); // the last byte, 0, ends the sub-blocks
    gifOutputPut(out, extension, sizeof extension);
    return gifOutputResult(out);
}

int32_t gifWriteControlExtension(OutputBuffer& out, const BitmapDescriptor* saveBitmap,
                                 const PaletteInfo* palette)
{
    const bool transparent = (saveBitmap->Flags & FLT_BITMAP_TRANSPARENT) != 0;
    // Milliseconds become the hundredths of a second that GIF stores, the remainder dropped: 125
    // gives 12 and 5 gives 0.
    const uint32_t delay = uint32_t(saveBitmap->Delay) / 10;
    // The mask keeps an oversized disposal method out of the neighbouring bits. Without
    // transparency the index byte is 0, and its cleared flag tells readers to ignore it.
    const uint8_t extension[3 + kControlBlockBytes + 1] = {
        kExtensionIntroducer,
        kGraphicControlLabel,
        kControlBlockBytes,
        uint8_t(((saveBitmap->DisposalMethod & kControlDisposalMask) << kControlDisposalShift) |
                ((saveBitmap->Flags & FLT_BITMAP_USER_INPUT) ? kControlUserInput : 0) |
                (transparent ? kControlTransparent : 0)),
        uint8_t(delay),
        uint8_t(delay >> 8),
        transparent ? gifColorIndex(saveBitmap->TransparentColor, palette->Palette,
                                    saveBitmap->BitsPerPixel)
                    : uint8_t(0),
        0,
    };
    gifOutputPut(out, extension, sizeof extension);
    return gifOutputResult(out);
}
