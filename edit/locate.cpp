// The page locator: a walk from the file's head that counts image
// descriptors only. Plain text and every other extension belong to the page
// whose image follows them, so that they move or go with that page.
#include "edit/locate.h"

#include "stream/block_iterator.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

// The locator passes plain text as sub-blocks, and takes the end of the
// data, or a byte that is no label, for the end of the last page.
constexpr GifBlockRules kLocateRules{.textPages = false, .readApplications = false, .lenientEnd = true};

constexpr uint32_t kNoOffset = UINT32_MAX;

struct PageWalk {
    int32_t wantedPage;
    int64_t pageCount = 0;
    uint32_t start = kNoOffset;     // first byte of the page being walked
    uint32_t lastStart = kNoOffset; // first byte of the latest image page passed
};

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

// Application extensions before the first page stay with the file's head.
bool startsThePage(const PageWalk& w, const GifBlock& b)
{
    return w.start == kNoOffset && !(b.kind == GifBlockKind::extension && b.label == kApplicationLabel);
}

} // namespace

int32_t gifLocatePage(int32_t file, int32_t page, uint32_t* start, uint32_t* end)
{
    if (page == 0 || page < FLT_PAGE_LAST)
        return 0;
    uint8_t header[kHeaderBytes];
    if (gifReadHead(file, header, nullptr) != FLT_OK)
        return 0;
    PageWalk w{page};
    for (;;) {
        GifBlock b;
        if (gifNextBlock(file, kLocateRules, &b) != FLT_OK)
            return 0;
        if (b.kind == GifBlockKind::trailer || b.kind == GifBlockKind::end)
            return endWalk(w, b.offset, start, end);
        if (startsThePage(w, b))
            w.start = b.offset;
        if (gifPassBlock(file, b) != FLT_OK)
            return 0;
        if (b.kind != GifBlockKind::image)
            continue;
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
