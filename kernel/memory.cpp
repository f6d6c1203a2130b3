// Memory blocks: the malloc family, counted, open to fault injection, and
// known by address so that a block the kernel did not hand out, or one of
// the other family, is never freed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/faults.h"
#include "kernel/registry.h"
#include "zxgif/kernel.h"

namespace {

using zxkrn::accounting;

// krnMemAlloc, krnMemRealloc and krnMemAllocZeroed make memory blocks, freed
// with krnMemFree; krnAllocBlock makes blocks freed with krnFreeBlock.
enum Family { memoryBlock, kernelBlock };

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

// A block that grows is given half as much again to spare, so that growing
// it step by step (a run of sub-blocks gathered one at a time) copies it a
// few times, not once a step: many allocators, the sanitizers' among them,
// move every block they grow.
uint64_t roomToGrow(uint64_t oldSize, uint32_t size)
{
    if (size <= oldSize)
        return nonZero(size);
    return std::max<uint64_t>(size, std::min<uint64_t>(uint64_t(size) + size / 2, UINT32_MAX));
}

void* allocate(uint32_t size, bool zeroed, Family family)
{
    if (!zxkrn::allocationAllowed())
        return nullptr;
    void* block = zeroed ? std::calloc(1, nonZero(size)) : std::malloc(nonZero(size));
    if (!block)
        return nullptr;
    blocks().add(block, family, size);
    zxkrn::tally(accounting().liveBlocks);
    zxkrn::tallyBytes(size);
    return block;
}

void release(void* block, Family family)
{
    uint64_t size = 0;
    if (!block || !blocks().remove(block, family, &size))
        return;
    std::free(block);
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
    if (!blocks().contains(block, memoryBlock) || !zxkrn::allocationAllowed())
        return nullptr;
    uint64_t oldSize = 0;
    if (blocks().growInPlace(block, memoryBlock, size, &oldSize)) {
        zxkrn::tallyBytes(int64_t(size) - int64_t(oldSize));
        return block;
    }
    // Out of the registry while realloc runs: the address it gives up may be
    // handed to another thread at once.
    if (!blocks().remove(block, memoryBlock, &oldSize))
        return nullptr;
    uint64_t room = roomToGrow(oldSize, size);
    void* moved = std::realloc(block, size_t(room));
    if (!moved && room > size) {
        room = size;
        moved = std::realloc(block, nonZero(size));
    }
    blocks().add(moved ? moved : block, memoryBlock, moved ? size : oldSize, moved ? room : 0);
    if (moved)
        zxkrn::tallyBytes(int64_t(size) - int64_t(oldSize));
    return moved;
}

ZXKRN_API void* krnMemAllocZeroed(uint32_t count, uint32_t one)
{
    if (one != 1)
        return nullptr;
    return allocate(count, true, memoryBlock);
}

ZXKRN_API void krnMemFree(void* block)
{
    release(block, memoryBlock);
}

ZXKRN_API void* krnAllocBlock(uint32_t size, uint32_t one)
{
    if (one != 1)
        return nullptr;
    return allocate(size, true, kernelBlock);
}

ZXKRN_API void krnFreeBlock(void* block)
{
    release(block, kernelBlock);
}

} // extern "C"
