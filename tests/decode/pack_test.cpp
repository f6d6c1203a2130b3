// Row packing, checked against the layout's definition bit by bit.
#include "decode/pack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/page_loader.h"

using Bytes = std::vector<uint8_t>;

TEST(PackRow, LayoutExamples)
{
    struct Case {
        int32_t bits;
        Bytes row;
        uint32_t width;
        Bytes packed;
    };
    const Case cases[] = {
        // Depth 1, width 9: pixel 8 is bit 7 of byte 1, whose other bits
        // keep what byte 1 held (pixel 1's index, 0x7E).
        {1, {1, 0x7E, 1, 0, 1, 0, 1, 1, 0xFF, 0xAA}, 9, {0xAB, 0xFE, 1, 0, 1, 0, 1, 1, 0xFF, 0xAA}},
        // The low nibble of byte 1 keeps pixel 1's index.
        {4, {1, 2, 3, 0x0C}, 3, {0x12, 0x32, 3, 0x0C}},
        // 001 010 011: pixel 2 straddles bytes 0 and 1.
        {3, {1, 2, 3, 0x00}, 3, {0x29, 0x82, 3, 0}},
        // Only the low bits of an index count.
        {2, {0xFF, 0x04, 0xFE, 0x01}, 4, {0xC9, 0x04, 0xFE, 0x01}},
        {8, {9, 200, 7}, 3, {9, 200, 7}},
        {0, {9, 200, 7}, 3, {9, 200, 7}},
        {32, {9, 200, 7}, 3, {9, 200, 7}},
        {5, {0xAA, 0xBB}, 0, {0xAA, 0xBB}},
    };
    for (const Case& c : cases) {
        Bytes row = c.row;
        packRow(row.data(), c.width, c.bits);
        EXPECT_EQ(row, c.packed) << "bits " << c.bits;
    }
}

TEST(PackRow, EveryDepthAndWidthUnpacksToTheLowBits)
{
    std::mt19937 rng(7);
    for (int32_t bits = 1; bits <= 7; ++bits) {
        for (uint32_t width = 1; width <= 40; ++width) {
            Bytes row(width + 8);
            for (auto& v : row)
                v = uint8_t(rng());
            Bytes before = row;
            packRow(row.data(), width, bits);
            for (uint32_t i = 0; i < width; ++i)
                ASSERT_EQ(zxtest::packedPixel(row.data(), i, bits),
                          before[i] & ((1u << bits) - 1))
                    << "bits " << bits << " width " << width << " pixel " << i;
            // Bits after the last field, and the bytes after it, are kept.
            uint32_t usedBits = width * uint32_t(bits);
            for (uint32_t bit = usedBits; bit < 8 * row.size(); ++bit) {
                uint32_t mask = 0x80u >> (bit % 8);
                ASSERT_EQ(row[bit / 8] & mask, before[bit / 8] & mask)
                    << "bits " << bits << " width " << width << " bit " << bit;
            }
        }
    }
}
