// Row packing. Eight pixels at b bits make exactly b whole bytes, so each
// depth packs groups of eight into a register and writes their bytes, then
// merges a last group of fewer pixels into the bytes it shares.
#include "decode/pack.h"

namespace {

// Returns the low B bits of each of the n indices at s, the first index in
// the highest bits.
template <uint32_t B>
inline uint64_t gatherFields(const uint8_t* s, uint32_t n)
{
    constexpr uint32_t mask = (1u << B) - 1;
    uint64_t bits = 0;
    for (uint32_t i = 0; i < n; ++i)
        bits = bits << B | (s[i] & mask);
    return bits;
}

// Writes the bitCount low bits of bits at d, most significant first; a
// last partial byte keeps its own low bits.
inline void putFields(uint8_t* d, uint64_t bits, uint32_t bitCount)
{
    uint32_t whole = bitCount / 8;
    uint32_t rest = bitCount % 8;
    for (uint32_t k = 0; k < whole; ++k)
        d[k] = uint8_t(bits >> (bitCount - 8 * (k + 1)));
    if (rest != 0) {
        uint8_t keep = uint8_t((1u << (8 - rest)) - 1);
        uint8_t field = uint8_t((bits & ((1u << rest) - 1)) << (8 - rest));
        d[whole] = uint8_t((d[whole] & keep) | field);
    }
}

// Packing in place is safe: group g is read (bytes 8g to 8g+7) before its
// B bytes are written at bytes Bg to Bg+B-1, which lie below the next
// group.
template <uint32_t B>
void packAt(uint8_t* row, uint32_t width)
{
    const uint8_t* s = row;
    uint8_t* d = row;
    for (uint32_t g = width / 8; g > 0; --g, s += 8, d += B) {
        uint64_t bits = gatherFields<B>(s, 8);
        for (uint32_t k = 0; k < B; ++k)
            d[k] = uint8_t(bits >> (8 * (B - 1 - k)));
    }
    uint32_t tail = width % 8;
    if (tail != 0)
        putFields(d, gatherFields<B>(s, tail), tail * B);
}

} // namespace

void packRow(uint8_t* row, uint32_t width, int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: packAt<1>(row, width); break;
    case 2: packAt<2>(row, width); break;
    case 3: packAt<3>(row, width); break;
    case 4: packAt<4>(row, width); break;
    case 5: packAt<5>(row, width); break;
    case 6: packAt<6>(row, width); break;
    case 7: packAt<7>(row, width); break;
    default: break; // one byte per pixel: the index itself
    }
}
