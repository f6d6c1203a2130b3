// The small steps of writing GIF bytes: an exact write, a 16-bit number.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"
#include "zxgif/kernel.h"

// 1 when all count bytes were written, else FLT_WRITE_FAILED.
inline int32_t gifWriteExact(int32_t file, const void* bytes, uint32_t count)
{
    return krnFileWrite(file, bytes, count) == int32_t(count) ? FLT_OK : FLT_WRITE_FAILED;
}

// Positions the file at an absolute offset, also one beyond the reach of a
// single signed seek; false when the kernel cannot get there.
inline bool gifSeekTo(int32_t file, uint32_t offset)
{
    const uint32_t first = offset < uint32_t(INT32_MAX) ? offset : uint32_t(INT32_MAX);
    if (krnFileSeek(file, int32_t(first), KRN_SEEK_SET) != first)
        return false;
    return offset == first || krnFileSeek(file, int32_t(offset - first), KRN_SEEK_CUR) == offset;
}

// The low 16 bits of value, little-endian.
inline void putLittle16(uint8_t* p, int32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
