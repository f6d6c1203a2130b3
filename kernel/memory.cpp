// Memory blocks: the malloc family, counted, open to fault injection, and
// known by address, so that the kernel never frees a block it did not hand
// out or one of the other family. Blocks given back go to the calling
// thread's cache (kernel/block_cache.h), below the accounting: the counts
// and faults see every call as they would without it.
#include <cstdlib>

#include "kernel/block_cache.h"
#include "kernel/faults.h"
#include "kernel/registry.h"
#include "zxgif/kernel.h"

namespace {

using zxkrn::accounting;

// krnMemAlloc, krnMemRealloc and krnMemAllocZeroed make memory blocks, freed
// with krnMemFree; krnAllocBlock makes blocks freed with krnFreeBlock.
enum Family {
    memoryBlock,
    kernelBlock
};

zxkrn::Registry& blocks()
{
    static zxkrn::Registry instance;
    return instance;
}

// malloc(0) may give NULL; every block the kernel hands out is a real one.
size_t nonZero(uint32_t size)
{
    return size == 0 ? 1 : size;
}

void* allocate(uint32_t size, bool zeroed, Family family)
{
    if (!zxkrn::allocationAllowed())
        return nullptr;
    void* block = zxkrn::takeBlock(nonZero(size), zeroed);
    if (!block)
        return nullptr;
    blocks().add(block, family, size);
    zxkrn::tally(accounting().liveBlocks);
    zxkrn::tallyBytes(size);
    return block;
}

// Allocates the zeroed block of krnMemAllocZeroed and krnAllocBlock. Both
// exports take a second argument that must be 1 and refuse any other value.
void* allocateZeroed(uint32_t size, uint32_t one, Family family)
{
    if (one != 1)
        return nullptr;
    return allocate(size, true, family);
}

void release(void* block, Family family)
{
    uint64_t size = 0;
    if (!block || !blocks().remove(block, family, &size))
        return;
    zxkrn::giveBlock(block, size);
    zxkrn::tally(accounting().liveBlocks, -1);
    zxkrn::tallyBytes(-int64_t(size));
}

} // namespace

extern "C" {

ZXKRN_API void* krnMemAlloc(uint32_t size)
{
    return allocate(size, false, memoryBlock);
}

ZXKRN_API void* krnMemRealloc(void* block, uint32_t size)
{
    if (!block)
        return allocate(size, false, memoryBlock);
    // Out of the registry while realloc runs: the address it gives up may be
    // handed to another thread at once.
    uint64_t oldSize = 0;
    if (!blocks().remove(block, memoryBlock, &oldSize))
        return nullptr;
    void* moved = zxkrn::allocationAllowed() ? std::realloc(block, nonZero(size)) : nullptr;
    blocks().add(moved ? moved : block, memoryBlock, moved ? size : oldSize);
    if (moved)
        zxkrn::tallyBytes(int64_t(size) - int64_t(oldSize));
    return moved;
}

ZXKRN_API void* krnMemAllocZeroed(uint32_t count, uint32_t one)
{
    return allocateZeroed(count, one, memoryBlock);
}

ZXKRN_API void krnMemFree(void* block)
{
    release(block, memoryBlock);
}

ZXKRN_API void* krnAllocBlock(uint32_t size, uint32_t one)
{
    return allocateZeroed(size, one, kernelBlock);
}

ZXKRN_API void krnFreeBlock(void* block)
{
    release(block, kernelBlock);
}

} // extern "C"
