// The small steps of writing GIF bytes: an exact write, a 16-bit number
// (seeking to an offset, gifSeekTo, is the walkers' own).
#pragma once

#include <cstdint>

#include "stream/walk.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

// 1 when all count bytes were written, else FLT_WRITE_FAILED.
inline int32_t gifWriteExact(int32_t file, const void* bytes, uint32_t count)
{
    return krnFileWrite(file, bytes, count) == int32_t(count) ? FLT_OK : FLT_WRITE_FAILED;
}

// The low 16 bits of value, little-endian.
inline void putLittle16(uint8_t* p, int32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
