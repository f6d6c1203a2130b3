// The data sub-block reader. A run of sub-blocks is a count byte and that
// many data bytes, again and again, until a count of 0; the reader skips a
// run by seeking or gathers its data into one growing block.
#include "stream/subblocks.h"

#include <algorithm>

#include "stream/walk.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

// Grows the gathering block, which holds capacity bytes, until it holds at
// least needed bytes. It grows by half again at least, so that a long run is
// copied a few times rather than once for every sub-block. Returns NULL when
// it cannot grow; the old block is then still the caller's to free.
uint8_t* growBuffer(uint8_t* buffer, uint32_t& capacity, uint32_t needed)
{
    if (needed <= capacity)
        return buffer;
    uint64_t size = std::max<uint64_t>({needed, uint64_t(capacity) + capacity / 2, 256});
    size = std::min<uint64_t>(size, UINT32_MAX);
    void* grown = buffer ? krnMemRealloc(buffer, uint32_t(size)) : krnMemAlloc(uint32_t(size));
    if (grown)
        capacity = uint32_t(size);
    return static_cast<uint8_t*>(grown);
}

int32_t failGathering(uint8_t* buffer, int32_t result)
{
    if (buffer)
        krnMemFree(buffer);
    return result;
}

} // namespace

int32_t gifReadSubBlocks(int32_t file, uint8_t** bufferOut, uint32_t* lengthOut)
{
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t total = 0;
    for (;;) {
        uint8_t count = 0;
        if (krnFileRead(file, &count, 1) != 1)
            return failGathering(buffer, FLT_READ_FAILED);
        if (count == 0)
            break;
        if (bufferOut) {
            // A run longer than a 32-bit length can hold cannot be gathered.
            if (total > UINT32_MAX - count)
                return failGathering(buffer, FLT_NO_MEMORY);
            uint8_t* grown = growBuffer(buffer, capacity, total + count);
            if (!grown)
                return failGathering(buffer, FLT_NO_MEMORY);
            buffer = grown;
            if (krnFileRead(file, buffer + total, count) != count)
                return failGathering(buffer, FLT_READ_FAILED);
        } else if (gifSkipBytes(file, count) != FLT_OK) {
            return FLT_READ_FAILED;
        }
        total += count;
    }
    if (bufferOut)
        *bufferOut = buffer;
    if (lengthOut)
        *lengthOut = total;
    return FLT_OK;
}
