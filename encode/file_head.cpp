/*
 * Builds the start of a GIF in the output buffer: the table size and palette are settled in the
 * job first, because the descriptor's size bits and the table bytes both come from them, and the
 * loop extension follows.
 */
#include "encode/file_head.h"

#include <cstring>

#include "encode/color_table.h"
#include "encode/write_bytes.h"
#include "encode/writers.h"
#include "stream/blocks.h"

namespace {

// The palette that becomes the global colour table: the host's own with
// FLT_GIF_GLOBAL_PALETTE, else the page's.
const PaletteEntry* globalSource(const SaveJob& job)
{
    return (job.params->GifFlags & FLT_GIF_GLOBAL_PALETTE) ? job.params->Palette
                                                           : job.palette->Palette;
}

// A page palette widens the table past the pixel depth if its colours need it: 20 colours at depth
// 4 give 5 bits, while 20 at depth 8 stay at 8.
int32_t globalBitsOf(const SaveJob& job)
{
    const int32_t depth = job.params->BitsPerPixel;
    if (job.params->GifFlags & FLT_GIF_GLOBAL_PALETTE)
        return depth;
    const int32_t pageBits = gifBitsFor(job.palette->ColorsUsed);
    return pageBits > depth ? pageBits : depth;
}

uint8_t backgroundIndex(const SaveJob& job)
{
    const SaveParams& p = *job.params;
    if (!(p.GifFlags & FLT_GIF_BACKGROUND))
        return 0;
    return gifColorIndex(p.BackgroundColor, globalSource(job), p.BitsPerPixel);
}

} // namespace

int32_t gifWriteFileHead(SaveJob& job)
{
    const SaveParams& p = *job.params;
    job.globalBits = globalBitsOf(job);
    std::memcpy(job.globalPalette, globalSource(job), sizeof job.globalPalette);

    // One zero dimension discards both, so the screen then takes the bitmap's size.
    const bool screenGiven = p.ScreenWidth != 0 && p.ScreenHeight != 0;
    // Room is for the largest table; only the bytes filled are advanced over.
    uint8_t* head = gifOutputRoom(job.out, kHeaderBytes + 3 * 256);
    const uint8_t signature[6] = {'G', 'I', 'F', '8', '9', 'a'};
    std::memcpy(head, signature, sizeof signature);
    putLittle16(head + 6, screenGiven ? p.ScreenWidth : job.saveBitmap->Width);
    putLittle16(head + 8, screenGiven ? p.ScreenHeight : job.saveBitmap->Height);
    // With 4 bits this is 0xB3: table present, 3 in both size fields.
    head[10] = uint8_t(0x80 | ((job.globalBits - 1) << 4) | (job.globalBits - 1));
    head[11] = backgroundIndex(job);
    head[12] = 0;
    const uint32_t table = gifPutColorTable(head + kHeaderBytes, job.globalPalette, job.globalBits);
    gifOutputAdvance(job.out, kHeaderBytes + table);
    return gifWriteLoopExtension(job.out, job.params);
}
