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
    const int32_t* wanted; // ascending image numbers, or the one FLT_PAGE_LAST
    uint32_t wantedCount;
    GifPageSpan* spans;
    uint32_t found = 0;
    int64_t pageCount = 0;
    uint32_t start = kNoOffset;     // first byte of the page being walked
    uint32_t lastStart = kNoOffset; // first byte of the latest image page passed
};

bool wantsLast(const PageWalk& w) { return w.wantedCount == 1 && w.wanted[0] == FLT_PAGE_LAST; }

// The walk met the trailer, a zero byte, an unknown label or the end of the
// file at p: only the last page can be found there.
void endWalk(PageWalk& w, uint32_t p)
{
    if (!wantsLast(w) || w.lastStart == kNoOffset)
        return;
    w.spans[0] = {w.lastStart, p - 1};
    w.found = 1;
}

// Application extensions before the first page stay with the file's head.
bool startsThePage(const PageWalk& w, const GifBlock& b)
{
    return w.start == kNoOffset && !(b.kind == GifBlockKind::extension && b.label == kApplicationLabel);
}

// The next page asked for, when it is a page number the walk can still
// reach: above the pages passed (so above the one asked for before it).
bool nextWantedIsAhead(const PageWalk& w)
{
    return w.found < w.wantedCount && w.wanted[w.found] > w.pageCount;
}

// Walks from the head until every page asked for is found or the walk
// cannot go on; w.found tells how far it came.
void walkPages(int32_t file, PageWalk& w)
{
    uint8_t header[kHeaderBytes];
    if (gifReadHead(file, header, nullptr) != FLT_OK)
        return;
    while (wantsLast(w) || nextWantedIsAhead(w)) {
        GifBlock b;
        if (gifNextBlock(file, kLocateRules, &b) != FLT_OK)
            return;
        if (b.kind == GifBlockKind::trailer || b.kind == GifBlockKind::end) {
            endWalk(w, b.offset);
            return;
        }
        if (startsThePage(w, b))
            w.start = b.offset;
        if (gifPassBlock(file, b) != FLT_OK)
            return;
        if (b.kind != GifBlockKind::image)
            continue;
        w.pageCount += 1;
        const uint32_t next = gifFilePosition(file);
        if (next == KRN_SEEK_FAILED)
            return;
        if (!wantsLast(w) && w.wanted[w.found] == w.pageCount)
            w.spans[w.found++] = {w.start, next - 1};
        w.lastStart = w.start;
        w.start = next;
    }
}

} // namespace

int32_t gifLocatePage(int32_t file, int32_t page, uint32_t* start, uint32_t* end)
{
    if (page == 0 || page < FLT_PAGE_LAST)
        return 0;
    GifPageSpan span{};
    PageWalk w{&page, 1, &span};
    walkPages(file, w);
    if (w.found == 0)
        return 0;
    if (page >= 1)
        krnFileSeek(file, -1, KRN_SEEK_CUR); // back on the page's last byte
    *start = span.start;
    *end = span.end;
    return 1;
}

uint32_t gifLocatePages(int32_t file, const int32_t* pages, uint32_t count, GifPageSpan* spans)
{
    if (count == 0 || pages[0] < 1)
        return 0;
    PageWalk w{pages, count, spans};
    walkPages(file, w);
    return w.found;
}
