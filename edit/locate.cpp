// The page locator: a walk of its own from the file's head, counting image
// descriptors only; plain text and every other extension belong to the page
// whose image follows them.
#include "edit/locate.h"

#include "stream/blocks.h"
#include "stream/cursor.h"
#include "stream/subblocks.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

constexpr uint32_t kNoOffset = UINT32_MAX;

struct PageWalk {
    int32_t file;
    int32_t wantedPage;
    int64_t pageCount = 0;
    uint32_t start = kNoOffset;     // first byte of the page being walked
    uint32_t lastStart = kNoOffset; // first byte of the latest image page passed
};

// Nothing could be read at offset p: the end of the data when p is at or
// past the end of the file; before it, the read failed.
bool atEndOfFile(int32_t file, uint32_t p)
{
    uint32_t size = krnFileSeek(file, 0, KRN_SEEK_END);
    return size != KRN_SEEK_FAILED && p >= size;
}

// From just after the introducer of the extension at p. Application
// extensions before the first page stay with the file's head.
bool passExtension(PageWalk& w, uint32_t p)
{
    uint8_t label = 0;
    if (gifReadByte(w.file, &label) != FLT_OK)
        return false;
    if (label != kApplicationLabel && w.start == kNoOffset)
        w.start = p;
    return gifSkipExtension(w.file, label) == FLT_OK;
}

// From just after the separator of the image at p, through its data.
bool passImage(PageWalk& w, uint32_t p)
{
    if (w.start == kNoOffset)
        w.start = p;
    uint8_t d[kImageDescriptorBytes];
    if (gifReadExact(w.file, d, kImageDescriptorBytes) != FLT_OK)
        return false;
    return gifSkipImageData(w.file, d[8]) == FLT_OK;
}

// The walk met the trailer, a zero byte, an unknown label or the end of the
// file at p: only the last page can be found there.
int32_t endWalk(const PageWalk& w, uint32_t p, uint32_t* start, uint32_t* end)
{
    if (w.wantedPage != FLT_PAGE_LAST || w.lastStart == kNoOffset)
        return 0;
    *start = w.lastStart;
    *end = p - 1;
    return 1;
}

} // namespace

int32_t gifLocatePage(int32_t file, int32_t page, uint32_t* start, uint32_t* end)
{
    if (page == 0 || page < FLT_PAGE_LAST)
        return 0;
    uint8_t header[kHeaderBytes];
    if (gifReadHeader(file, header) != FLT_OK)
        return 0;
    uint8_t screenFlags = header[kScreenFlagsAt];
    if ((screenFlags & kColorTableFlag) && gifSkipBytes(file, 3 * colorTableEntries(screenFlags)) != FLT_OK)
        return 0;
    PageWalk w{file, page};
    for (;;) {
        uint32_t p = gifFilePosition(file);
        uint8_t label = 0;
        int32_t got = krnFileRead(file, &label, 1);
        if (got != 1)
            return got == 0 && atEndOfFile(file, p) ? endWalk(w, p, start, end) : 0;
        if (label == kExtensionIntroducer) {
            if (!passExtension(w, p))
                return 0;
            continue;
        }
        if (label != kImageSeparator)
            return endWalk(w, p, start, end);
        if (!passImage(w, p))
            return 0;
        w.pageCount += 1;
        if (w.pageCount == page) {
            *start = w.start;
            *end = krnFileSeek(file, -1, KRN_SEEK_CUR);
            return 1;
        }
        w.lastStart = w.start;
        w.start = gifFilePosition(file);
    }
}
