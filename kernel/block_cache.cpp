// The per-thread cache of memory blocks given back (kernel/block_cache.h).
#include "kernel/block_cache.h"

#include <cstdlib>
#include <cstring>

// Under AddressSanitizer a kept block is poisoned, so that a caller that
// uses a block after giving it back is still caught as if it had been freed.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace zxkrn {
namespace {

// The cache skips smaller blocks, because the system's allocator keeps
// those itself and hands them out cheaply.
constexpr size_t kSmallestKept = 4096;
// It also skips larger ones, which hold pictures rather than working memory.
constexpr size_t kLargestKept = size_t(1) << 20;
constexpr size_t kMostBytesKept = size_t(4) << 20;
constexpr int kMostBlocksKept = 8;

struct Kept {
    void* block;
    size_t size;
};

// The cache is trivially destructible, so that it stays usable after its
// thread's clean-up has run; a block given back after that is freed at once.
struct Cache {
    Kept kept[kMostBlocksKept];
    int count;
    size_t bytes;
    bool cleanUpArranged;
    bool closed;
};

thread_local Cache cache;

void forget(int index)
{
    cache.bytes -= cache.kept[index].size;
    --cache.count;
    for (int i = index; i < cache.count; ++i)
        cache.kept[i] = cache.kept[i + 1];
}

void freeKept(int index)
{
    ASAN_UNPOISON_MEMORY_REGION(cache.kept[index].block, cache.kept[index].size);
    std::free(cache.kept[index].block);
    forget(index);
}

struct CleanUp {
    ~CleanUp()
    {
        while (cache.count > 0)
            freeKept(cache.count - 1);
        cache.closed = true;
    }
};

// Frees the thread's kept blocks when it ends.
void arrangeCleanUp()
{
    thread_local CleanUp cleanUp;
    (void)cleanUp;
    cache.cleanUpArranged = true;
}

// Finds the smallest kept block that holds size bytes and is at most twice
// as large, and returns its index, or -1 when none fits.
int bestFit(size_t size)
{
    int best = -1;
    for (int i = 0; i < cache.count; ++i) {
        size_t kept = cache.kept[i].size;
        if (kept >= size && kept / 2 <= size && (best < 0 || kept < cache.kept[best].size))
            best = i;
    }
    return best;
}

} // namespace

void* takeBlock(size_t size, bool zeroed)
{
    int fit = size >= kSmallestKept ? bestFit(size) : -1;
    if (fit < 0)
        return zeroed ? std::calloc(1, size) : std::malloc(size);
    void* block = cache.kept[fit].block;
    forget(fit);
    // Only the bytes asked for: the rest stays poisoned.
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    if (zeroed)
        std::memset(block, 0, size);
    return block;
}

void giveBlock(void* block, size_t size)
{
    if (!block)
        return;
    if (size < kSmallestKept || size > kLargestKept || cache.closed) {
        std::free(block);
        return;
    }
    if (!cache.cleanUpArranged)
        arrangeCleanUp();
    // The oldest blocks make room.
    while (cache.count > 0 && (cache.count == kMostBlocksKept || cache.bytes + size > kMostBytesKept))
        freeKept(0);
    ASAN_POISON_MEMORY_REGION(block, size);
    cache.kept[cache.count++] = Kept{block, size};
    cache.bytes += size;
}

} // namespace zxkrn
