// The deletion of several pages in one pass. Each page's range is a splice
// that removes its bytes, and the splicer moves every stretch between them
// down once; a delete of k pages one at a time moves the bytes after the
// last of them k times.
#include "edit/delete_pages.h"

#include "edit/file_bytes.h"
#include "edit/locate.h"
#include "edit/splice.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

// Kernel blocks that the pass takes, freed on every way out.
struct PassMemory {
    GifPageSpan* spans = nullptr;
    GifSplice* splices = nullptr;
    uint8_t* buffer = nullptr;
    PassMemory() = default;
    PassMemory(const PassMemory&) = delete;
    PassMemory& operator=(const PassMemory&) = delete;
    ~PassMemory()
    {
        krnMemFree(buffer);
        krnMemFree(splices);
        krnMemFree(spans);
    }
    bool take(uint32_t count)
    {
        if (count > UINT32_MAX / sizeof(GifSplice))
            return false;
        spans = static_cast<GifPageSpan*>(krnMemAlloc(count * uint32_t(sizeof(GifPageSpan))));
        splices = static_cast<GifSplice*>(krnMemAlloc(count * uint32_t(sizeof(GifSplice))));
        buffer = static_cast<uint8_t*>(krnMemAlloc(kSpliceBufferBytes));
        return spans && splices && buffer;
    }
};

// One splice for each run of pages that touch, so that a run moves nothing
// between its pages. Returns how many splices there are.
uint32_t removalsOf(const GifPageSpan* spans, uint32_t count, GifSplice* splices)
{
    uint32_t made = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t length = spans[k].end - spans[k].start + 1;
        GifSplice* last = made > 0 ? &splices[made - 1] : nullptr;
        if (last && last->offset + last->removed == spans[k].start)
            last->removed += length;
        else
            splices[made++] = GifSplice{spans[k].start, length, 0, nullptr, {}};
    }
    return made;
}

int32_t deleteFromOpenFile(int32_t file, const int32_t* pages, uint32_t count, int32_t* page)
{
    PassMemory memory;
    if (!memory.take(count))
        return FLT_NO_MEMORY;
    const uint32_t found = gifLocatePages(file, pages, count, memory.spans);
    if (found < count) {
        *page = pages[found];
        return FLT_PAGE_NOT_FOUND;
    }
    const uint32_t splices = removalsOf(memory.spans, count, memory.splices);
    return gifApplySplices(file, memory.splices, splices, memory.buffer, kSpliceBufferBytes);
}

} // namespace

int32_t gifDeletePages(const char* fileName, const int32_t* pages, uint32_t count, int32_t* page)
{
    int32_t missing = 0;
    if (!page)
        page = &missing;
    if (count == 0)
        return FLT_OK;
    const int32_t file = krnFileOpen(fileName, KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    if (file < 0)
        return FLT_FILE_OPEN_FAILED;
    return gifCloseEdited(file, deleteFromOpenFile(file, pages, count, page));
}
