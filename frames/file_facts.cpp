// Reports what the whole file tells: the screen's size from its header, and
// the page count and loop count from one walk to its end.
#include "frames/decoder.h"
#include "zxgif/kernel.h"

namespace {

// Walks the file to its trailer once, without a cursor of its own.
int32_t walkToEnd(ZxgifDecoder& decoder)
{
    if (decoder.walkedToEnd)
        return ZXGIF_OK;
    FileInfo info{};
    InfoParams params{decoder.file, &info, nullptr, {INT32_MAX}};
    int32_t result = fltInfo(&params);
    if (result != FLT_OK)
        return result;
    decoder.pageCount = info.PageNumber;
    decoder.loopCount = (info.Flags & FLT_INFO_LOOPING) ? int32_t(info.LoopCount) : -1;
    decoder.walkedToEnd = true;
    return ZXGIF_OK;
}

// Stores one of the facts that walkToEnd learns, the member fact of the
// decoder, in out. out is left alone when the walk fails.
int32_t factOfTheWholeFile(ZxgifDecoder* decoder, int32_t ZxgifDecoder::*fact, int32_t* out)
{
    if (!decoder || !out)
        return ZXGIF_INVALID_ARGUMENT;
    int32_t result = walkToEnd(*decoder);
    if (result == ZXGIF_OK)
        *out = decoder->*fact;
    return result;
}

} // namespace

extern "C" {

ZXGIF_FRAMES_API int32_t zxgifScreenSize(const ZxgifDecoder* decoder, int32_t* width, int32_t* height)
{
    if (!decoder || !width || !height)
        return ZXGIF_INVALID_ARGUMENT;
    *width = decoder->screenWidth;
    *height = decoder->screenHeight;
    return ZXGIF_OK;
}

ZXGIF_FRAMES_API int32_t zxgifPageCount(ZxgifDecoder* decoder, int32_t* count)
{
    return factOfTheWholeFile(decoder, &ZxgifDecoder::pageCount, count);
}

ZXGIF_FRAMES_API int32_t zxgifLoopCount(ZxgifDecoder* decoder, int32_t* loopCount)
{
    return factOfTheWholeFile(decoder, &ZxgifDecoder::loopCount, loopCount);
}
}
