/*
 * Puts one GIF page into the shared buffer job.out, piece by piece in file order. gifWritePage
 * drives the helpers: a failing comment or control extension ends the page early, while the image
 * head returns no result, since a short write stays recorded in the buffer. The closing flush
 * reports it.
 */
#include "encode/page_writer.h"

#include "encode/color_table.h"
#include "encode/lzw_encode.h"
#include "encode/write_bytes.h"
#include "encode/writers.h"
#include "stream/blocks.h"
#include "stream/cursor.h"

namespace {

int32_t writeComment(OutputBuffer& out, const CommentRecord& comment)
{
    if (!comment.Text)
        return FLT_OK;
    static constexpr uint8_t kIntroducer[2] = {kExtensionIntroducer, kCommentLabel};
    gifOutputPut(out, kIntroducer, sizeof kIntroducer);
    return gifWriteSubBlocks(out, reinterpret_cast<const uint8_t*>(comment.Text), comment.Length,
                             1);
}

// The page's own colour table in bits, or 0 when the global one serves.
int32_t localTableBits(const SaveJob& job)
{
    // Depth is compared first, so gifSameColors only sees tables of equal depth.
    const int32_t pageBits = gifBitsFor(job.palette->ColorsUsed);
    const bool global = pageBits == job.globalBits &&
                        gifSameColors(job.palette->Palette, job.globalPalette, job.globalBits);
    return global ? 0 : pageBits;
}

// GIF has no minimum code size below 2, so one-bit pages use 2 as well.
uint8_t minimumCodeSize(const SaveParams& p) { return uint8_t(p.BitsPerPixel <= 1 ? 2 : p.BitsPerPixel); }

// Separator, descriptor, local colour table and the LZW minimum code size.
void writeImageHead(SaveJob& job)
{
    const BitmapDescriptor& b = *job.saveBitmap;
    const int32_t localBits = localTableBits(job);
    // Reserves for the largest local table, 256 colours of 3 bytes, so that no flush can fall in
    // the middle of the head; only the bytes used are counted afterwards.
    uint8_t* const head = gifOutputRoom(job.out, 1 + kImageDescriptorBytes + 3 * 256 + 1);
    uint8_t* descriptor = head + 1;
    head[0] = kImageSeparator;
    putLittle16(descriptor, b.PageLeft);
    putLittle16(descriptor + 2, b.PageTop);
    putLittle16(descriptor + 4, b.Width);
    putLittle16(descriptor + 6, b.Height);
    descriptor[8] = (job.params->GifFlags & FLT_GIF_INTERLACED) ? kInterlaceFlag : 0;
    if (localBits)
        descriptor[8] |= uint8_t(kColorTableFlag | (localBits - 1));
    uint8_t* end = descriptor + kImageDescriptorBytes;
    if (localBits)
        end += gifPutColorTable(end, job.palette->Palette, localBits);
    *end++ = minimumCodeSize(*job.params);
    gifOutputAdvance(job.out, uint32_t(end - head));
}

int32_t writeImageData(SaveJob& job)
{
    const SaveParams& p = *job.params;
    LzwEncoder encoder{};
    encoder.maxBits = 12;
    encoder.codeCeiling = 4096;
    encoder.hashSize = kLzwHashSize;
    encoder.bitBuffer = 0;
    encoder.bitCount = 0;
    // Codes start one bit wider than the minimum code size to fit the clear and end codes: 8-bit
    // pixels begin with 9-bit codes.
    return lzwEncodeImage(job.params, &encoder, minimumCodeSize(p) + 1, &job.out, p.Bitmap,
                          job.saveBitmap, job.rowBuffer, job.saveFlags, p.CallbackData1,
                          p.CallbackData2, job.tables, job.palette);
}

} // namespace

int32_t gifWritePage(SaveJob& job, uint32_t* trailerAt)
{
    int32_t result = writeComment(job.out, *job.params->Comment);
    if (result == FLT_OK)
        result = gifWriteControlExtension(job.out, job.saveBitmap, job.palette);
    if (result != FLT_OK)
        return result;
    writeImageHead(job);

    result = writeImageData(job);
    // The zero byte ends the sub-blocks and the trailer follows it, hence the + 1 on the position,
    // taken before both are put.
    static constexpr uint8_t kEnd[2] = {0x00, kTrailer};
    *trailerAt = gifOutputPosition(job.out) + 1;
    gifOutputPut(job.out, kEnd, sizeof kEnd);
    const int32_t written = gifOutputFlush(job.out);
    // A failure from the image data takes precedence over the flush's result.
    return result == FLT_OK ? written : result;
}
