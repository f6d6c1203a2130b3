// The splicer. The bytes between two splices form a segment that moves as a
// whole by the growth of all the splices in front of it; moving the
// segments that go up from the back and those that go down from the front
// never overwrites a byte that has yet to move.
#include "edit/splice.h"

#include "edit/file_bytes.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

// The greatest position the kernel can seek to.
constexpr int64_t kLastOffset = int64_t(KRN_SEEK_FAILED) - 1;

int64_t growthOf(const GifSplice& s) { return int64_t(s.count) - int64_t(s.removed); }

// Segment k runs from the end of splice k - 1 (the file's start for k = 0)
// to the start of splice k (the file's end for the last one).
struct Segment {
    uint32_t start;
    uint32_t length;
};

Segment segment(const GifSplice* splices, uint32_t count, uint32_t k, uint32_t end)
{
    const uint32_t start = k == 0 ? 0 : splices[k - 1].offset + splices[k - 1].removed;
    const uint32_t stop = k == count ? end : splices[k].offset;
    return {start, stop - start};
}

int32_t moveSegmentsUp(int32_t file, const GifSplice* splices, uint32_t count, uint32_t end,
                       int64_t growth, uint8_t* buffer, uint32_t bufferBytes)
{
    for (uint32_t k = count + 1; k-- > 0;) {
        const Segment s = segment(splices, count, k, end);
        if (growth > 0 && s.length > 0) {
            const int32_t result = gifCopyUp(file, s.start, uint32_t(s.start + growth), s.length,
                                             buffer, bufferBytes);
            if (result != FLT_OK)
                return result;
        }
        if (k > 0)
            growth -= growthOf(splices[k - 1]);
    }
    return FLT_OK;
}

int32_t moveSegmentsDown(int32_t file, const GifSplice* splices, uint32_t count, uint32_t end,
                         uint8_t* buffer, uint32_t bufferBytes)
{
    int64_t growth = 0;
    for (uint32_t k = 0; k <= count; ++k) {
        const Segment s = segment(splices, count, k, end);
        if (growth < 0 && s.length > 0) {
            const int32_t result = gifCopyDown(file, s.start, uint32_t(s.start + growth), s.length,
                                               buffer, bufferBytes);
            if (result != FLT_OK)
                return result;
        }
        if (k < count)
            growth += growthOf(splices[k]);
    }
    return FLT_OK;
}

int32_t writeNewBytes(int32_t file, const GifSplice* splices, uint32_t count)
{
    int64_t growth = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const GifSplice& s = splices[k];
        if (s.count > 0) {
            const int32_t result =
                gifWriteAt(file, uint32_t(s.offset + growth), gifSpliceBytes(s), s.count);
            if (result != FLT_OK)
                return result;
        }
        growth += growthOf(s);
    }
    return FLT_OK;
}

} // namespace

int32_t gifApplySplices(int32_t file, const GifSplice* splices, uint32_t count, uint8_t* buffer,
                        uint32_t bufferBytes)
{
    const uint32_t end = krnFileSeek(file, 0, KRN_SEEK_END);
    if (end == KRN_SEEK_FAILED)
        return FLT_READ_FAILED;
    int64_t growth = 0;
    for (uint32_t k = 0; k < count; ++k)
        growth += growthOf(splices[k]);
    const int64_t finalLength = int64_t(end) + growth;
    if (finalLength > kLastOffset)
        return FLT_WRITE_FAILED;
    if (growth > 0) {
        const int32_t result = gifWriteZeros(file, end, uint32_t(growth), buffer, bufferBytes);
        if (result != FLT_OK) {
            gifCutAt(file, end);
            return result;
        }
    }
    int32_t result = moveSegmentsUp(file, splices, count, end, growth, buffer, bufferBytes);
    if (result == FLT_OK)
        result = moveSegmentsDown(file, splices, count, end, buffer, bufferBytes);
    if (result == FLT_OK)
        result = writeNewBytes(file, splices, count);
    if (result == FLT_OK && growth < 0)
        result = gifCutAt(file, uint32_t(finalLength));
    return result;
}
