// Kernel row services: depth conversion, line buffer sizes, nearest colours.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernel/testing.h"

namespace {

// Packs indices most significant bits first, a field that straddles a byte
// boundary with its high bits in the first byte.
std::vector<uint8_t> packRow(const std::vector<uint8_t>& indices, int bits)
{
    // Adding 7 rounds up to whole bytes: 13 indices of 3 bits are 39 bits and take 5 bytes.
    std::vector<uint8_t> packed((indices.size() * bits + 7) / 8, 0);
    size_t bit = 0;
    for (uint8_t index : indices) {
        // The third 3-bit index starts at bit 6. For the value 5 (binary 101) it sets 0x02 in the
        // first byte, skips the zero bit, then sets 0x80 in the second.
        for (int b = bits - 1; b >= 0; --b, ++bit)
            if ((index >> b) & 1)
                packed[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    return packed;
}

TEST(KernelRows, ConvertRowDepthUnpacksEveryDepthInPlace)
{
    std::mt19937 random(7);
    for (int bits = 1; bits <= 8; ++bits) {
        for (int32_t width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 1001, 65535}) {
            std::vector<uint8_t> indices(width);
            for (uint8_t& index : indices)
                index = static_cast<uint8_t>(random() & ((1u << bits) - 1));
            std::vector<uint8_t> row = packRow(indices, bits);
            // The result needs one byte per pixel, so the buffer must be width bytes long although
            // the packed row fills only its front. At 1 bit and width 9 that is 2 packed bytes and
            // 7 of filler.
            row.resize(width, 0xEE);
            ASSERT_EQ(krnConvertRowDepth(row.data(), width, bits, 8, 1, 1, nullptr, nullptr), 1);
            ASSERT_EQ(row, indices) << bits << " bits, width " << width;
        }
    }
}

TEST(KernelRows, ConvertRowDepthTouchesOnlyTheRow)
{
    for (int bits = 1; bits <= 8; ++bits) {
        // Thirteen pixels followed by 8 guard bytes, which must still be 0xA5 after the
        // conversion.
        std::vector<uint8_t> row(13 + 8, 0xA5);
        std::vector<uint8_t> packed = packRow(std::vector<uint8_t>(13, 1), bits);
        std::copy(packed.begin(), packed.end(), row.begin());
        ASSERT_EQ(krnConvertRowDepth(row.data(), 13, bits, 8, 1, 1, nullptr, nullptr), 1);
        EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 13), std::vector<uint8_t>(13, 1));
        EXPECT_EQ(std::vector<uint8_t>(row.begin() + 13, row.end()), std::vector<uint8_t>(8, 0xA5))
            << bits;
    }
}

TEST(KernelRows, ConvertRowDepthRefusesWhatItCannotConvert)
{
    uint8_t row[8] = {};
    // Source depths outside 1 to 8, target depths other than 8, and a negative width.
    struct {
        int32_t width, bits, toBits;
    } refused[] = {{8, 0, 8}, {8, 9, 8}, {8, -1, 8}, {8, 4, 4}, {8, 1, 24}, {-1, 1, 8}};
    for (auto c : refused)
        EXPECT_EQ(krnConvertRowDepth(row, c.width, c.bits, c.toBits, 1, 1, nullptr, nullptr),
                  FLT_BAD_FORMAT)
            << c.width << " " << c.bits << " " << c.toBits;
    EXPECT_EQ(krnConvertRowDepth(nullptr, 8, 1, 8, 1, 1, nullptr, nullptr), FLT_BAD_FORMAT);
    // A null row is accepted when there are no pixels to convert.
    EXPECT_EQ(krnConvertRowDepth(nullptr, 0, 1, 8, 1, 1, nullptr, nullptr), 1);
}

TEST(KernelRows, LineBufferSizeCoversBothRows)
{
    // Each expected size is the larger of two rows: width at one bit, rounded up to 16-bit units,
    // and width2 at the given depth, rounded up to bytes. For {100, 10, 8} that is 14 against 10,
    // for {7, 7, 3} it is 2 against 3. Negative widths count as empty.
    struct {
        int32_t width, width2, bits;
        uint32_t expected;
    } cases[] = {
        {0, 0, 8, 0},          {1, 1, 1, 2},       {16, 16, 1, 2},     {17, 17, 1, 4},
        {8, 8, 8, 8},          {3, 3, 4, 2},       {100, 100, 8, 100}, {100, 10, 8, 14},
        {5, 5, 3, 2},          {7, 7, 3, 3},       {-5, -5, 8, 0},     {65535, 65535, 8, 65535},
        {INT32_MAX, INT32_MAX, 8, INT32_MAX},
    };
    for (auto c : cases)
        EXPECT_EQ(krnLineBufferSize(c.width, 1, c.width2, c.bits), c.expected)
            << c.width << " " << c.width2 << " " << c.bits;
    EXPECT_EQ(krnLineBufferSize(INT32_MAX, 1, INT32_MAX, INT32_MAX), UINT32_MAX)
        << "saturates rather than wraps";
}

TEST(KernelRows, NearestPaletteIndex)
{
    // Members are in the order blue, green, red, so entry 2 is pure red and entry 3 pure blue.
    // Entry 4 repeats entry 2 to test the tie.
    const PaletteEntry palette[] = {
        {0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}, {0, 0, 255, 0},
    };
    struct {
        int32_t red, green, blue, expected;
    } cases[] = {
        {0, 0, 0, 0},     {255, 255, 255, 1}, {250, 10, 0, 2}, {0, 0, 240, 3},
        {200, 0, 0, 2}, // the first of two equal entries
        {120, 120, 120, 0}, {140, 140, 140, 1}, {-50, 0, 0, 0}, {999, 999, 999, 1},
    };
    // By squared distance, grey 120 is 43200 from black, 47025 from red and 54675 from white, so
    // black wins. Grey 140 is nearest to white. Components outside 0 to 255 are accepted.
    for (auto c : cases)
        EXPECT_EQ(krnNearestPaletteIndex(palette, 5, c.red, c.green, c.blue), c.expected)
            << c.red << "," << c.green << "," << c.blue;
    EXPECT_EQ(krnNearestPaletteIndex(palette, 1, 255, 255, 255), 0);
    // An empty or null palette also gives 0, so that result alone does not prove a match.
    EXPECT_EQ(krnNearestPaletteIndex(palette, 0, 255, 255, 255), 0);
    EXPECT_EQ(krnNearestPaletteIndex(nullptr, 5, 1, 2, 3), 0);
}

} // namespace
