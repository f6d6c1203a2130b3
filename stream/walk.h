// The small steps of reading a GIF file through the kernel: exact reads,
// the file position, and checked seeks to an offset and over bytes.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"
#include "zxgif/kernel.h"

// Reads exactly count bytes. Returns 1 when they came, else
// FLT_READ_FAILED: a short read means that the file ended early.
inline int32_t gifReadExact(int32_t file, void* buffer, uint32_t count)
{
    return krnFileRead(file, buffer, count) == int32_t(count) ? FLT_OK : FLT_READ_FAILED;
}

inline int32_t gifReadByte(int32_t file, uint8_t* byte) { return gifReadExact(file, byte, 1); }

inline uint32_t gifFilePosition(int32_t file) { return krnFileSeek(file, 0, KRN_SEEK_CUR); }

// Positions the file at an absolute offset anywhere in 32 bits, also one
// beyond the reach of a single signed seek. Every absolute seek of the
// filter goes through here. False when the kernel cannot get there: the
// caller then fails with FLT_READ_FAILED (or FLT_WRITE_FAILED before a
// write) instead of reading from wherever the file happened to be.
inline bool gifSeekTo(int32_t file, uint32_t offset)
{
    if (offset == KRN_SEEK_FAILED)
        return false; // the kernel's failure value is no position
    const uint32_t first = offset < uint32_t(INT32_MAX) ? offset : uint32_t(INT32_MAX);
    if (krnFileSeek(file, int32_t(first), KRN_SEEK_SET) != first)
        return false;
    return offset == first || krnFileSeek(file, int32_t(offset - first), KRN_SEEK_CUR) == offset;
}

// Moves the file count bytes on, over a colour table or a sub-block;
// FLT_READ_FAILED when the kernel cannot, for the same reason.
inline int32_t gifSkipBytes(int32_t file, uint32_t count)
{
    return krnFileSeek(file, int32_t(count), KRN_SEEK_CUR) == KRN_SEEK_FAILED ? FLT_READ_FAILED : FLT_OK;
}
