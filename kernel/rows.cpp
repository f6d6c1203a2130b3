// Row services: line buffer sizes, nearest palette colours, depth conversion.
#include <cstdint>

#include "zxgif/kernel.h"

namespace {

int64_t atLeastZero(int32_t value)
{
    return value < 0 ? 0 : value;
}

// Unpacks a row of width pixels at Bits bits each (most significant bits
// first) into one byte per pixel, in place. Every 8 pixels take exactly Bits
// bytes, so the row goes in groups of 8 from the last group down: a group's
// bytes are loaded before its pixels are stored, and a group never stores
// over the bytes of a group still to come.
template <int Bits>
void unpackRow(uint8_t* row, int64_t width)
{
    constexpr uint64_t mask = (1u << Bits) - 1;
    int64_t groups = (width + 7) / 8;
    for (int64_t group = groups - 1; group >= 0; --group) {
        const uint8_t* in = row + group * Bits;
        int64_t pixels = width - group * 8 < 8 ? width - group * 8 : 8;
        int64_t bytes = (pixels * Bits + 7) / 8;
        uint64_t fields = 0;
        if (pixels == 8) {
            for (int i = 0; i < Bits; ++i)
                fields |= static_cast<uint64_t>(in[i]) << (56 - 8 * i);
        } else {
            for (int64_t i = 0; i < bytes; ++i)
                fields |= static_cast<uint64_t>(in[i]) << (56 - 8 * i);
        }
        uint8_t* out = row + group * 8;
        if (pixels == 8) {
            for (int i = 0; i < 8; ++i)
                out[i] = static_cast<uint8_t>((fields >> (64 - Bits * (i + 1))) & mask);
        } else {
            for (int64_t i = 0; i < pixels; ++i)
                out[i] = static_cast<uint8_t>((fields >> (64 - Bits * (i + 1))) & mask);
        }
    }
}

using Unpacker = void (*)(uint8_t*, int64_t);

constexpr Unpacker kUnpackers[8] = {unpackRow<1>, unpackRow<2>, unpackRow<3>, unpackRow<4>,
                                    unpackRow<5>, unpackRow<6>, unpackRow<7>, nullptr};

} // namespace

extern "C" {

// The size saturates at UINT32_MAX. No allocation of that size succeeds, so
// a size too large to express is refused downstream instead of wrapping to
// a small one.
ZXKRN_API uint32_t krnLineBufferSize(int32_t width, int32_t one, int32_t width2,
                                     int32_t bitsPerPixel)
{
    (void)one;
    int64_t monochrome = (atLeastZero(width) + 15) / 16 * 2;
    int64_t packed = (atLeastZero(width2) * atLeastZero(bitsPerPixel) + 7) / 8;
    int64_t bytes = monochrome > packed ? monochrome : packed;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

ZXKRN_API int32_t krnNearestPaletteIndex(const PaletteEntry* palette, int32_t count,
                                         int32_t red, int32_t green, int32_t blue)
{
    if (!palette || count <= 0)
        return 0;
    int32_t nearest = 0;
    int64_t best = INT64_MAX;
    for (int32_t i = 0; i < count; ++i) {
        int64_t dr = static_cast<int64_t>(palette[i].Red) - red;
        int64_t dg = static_cast<int64_t>(palette[i].Green) - green;
        int64_t db = static_cast<int64_t>(palette[i].Blue) - blue;
        int64_t distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

ZXKRN_API int32_t krnConvertRowDepth(void* row, int32_t width, int32_t bitsPerPixel,
                                     int32_t toBits, int32_t one, int32_t one2,
                                     const PaletteEntry* palette, const PaletteEntry* palette2)
{
    (void)one;
    (void)one2;
    (void)palette;
    (void)palette2;
    if (toBits != 8 || bitsPerPixel < 1 || bitsPerPixel > 8 || width < 0 || (!row && width > 0))
        return FLT_BAD_FORMAT;
    Unpacker unpack = kUnpackers[bitsPerPixel - 1];
    if (unpack && width > 0)
        unpack(static_cast<uint8_t*>(row), width);
    return 1;
}

} // extern "C"
