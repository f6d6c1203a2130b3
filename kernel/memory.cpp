// Memory blocks: the malloc family, counted and open to fault injection.
#include <cstdlib>
#include <cstring>

#include "kernel/faults.h"
#include "zxgif/kernel.h"

namespace {

using zxkrn::accounting;

// malloc(0) may give NULL; every block the kernel hands out is a real one.
size_t nonZero(uint32_t size)
{
    return size == 0 ? 1 : size;
}

void* allocate(uint32_t size, bool zeroed)
{
    if (!zxkrn::allocationAllowed())
        return nullptr;
    void* block = zeroed ? std::calloc(1, nonZero(size)) : std::malloc(nonZero(size));
    if (block)
        zxkrn::tally(accounting().liveBlocks);
    return block;
}

void release(void* block)
{
    if (!block)
        return;
    std::free(block);
    zxkrn::tally(accounting().liveBlocks, -1);
}

} // namespace

extern "C" {

ZXKRN_API void* krnMemAlloc(uint32_t size)
{
    return allocate(size, false);
}

ZXKRN_API void* krnMemRealloc(void* block, uint32_t size)
{
    if (!block)
        return allocate(size, false);
    if (!zxkrn::allocationAllowed())
        return nullptr;
    return std::realloc(block, nonZero(size));
}

ZXKRN_API void* krnMemAllocZeroed(uint32_t count, uint32_t one)
{
    if (one != 1)
        return nullptr;
    return allocate(count, true);
}

ZXKRN_API void krnMemFree(void* block)
{
    release(block);
}

ZXKRN_API void* krnAllocBlock(uint32_t size, uint32_t one)
{
    if (one != 1)
        return nullptr;
    return allocate(size, true);
}

ZXKRN_API void krnFreeBlock(void* block)
{
    release(block);
}

} // extern "C"
