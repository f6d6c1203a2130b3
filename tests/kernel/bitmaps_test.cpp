// Kernel bitmap storage: sizes, order of use, refused rows and counts.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/testing.h"
#include "support/accounting.h"

namespace {

using KernelBitmaps = zxtest::BalancedTest;

// Uses 8 bits per pixel so that the width in pixels equals the bytes per line, and passes zero or
// negative sizes on unchanged for the tests of refusal.
BitmapDescriptor descriptor(int32_t height, int32_t bytesPerLine)
{
    BitmapDescriptor bitmap{};
    bitmap.Width = bytesPerLine;
    bitmap.Height = height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = bytesPerLine;
    return bitmap;
}

TEST_F(KernelBitmaps, RowsGoInAndComeBackInTheOrderOfUse)
{
    BitmapDescriptor bitmap = descriptor(5, 7);
    ASSERT_EQ(krnAllocateBitmapStorage(&bitmap, 1), 1);
    EXPECT_EQ(accounting.now().liveBitmaps, accounting.before.liveBitmaps + 1);
    ASSERT_EQ(krnAccessBitmap(&bitmap), 1);
    // Row n is filled with the value n * 10, so row 3 holds 30s and a row stored in the wrong
    // place shows up. The last row hands over 3 of its 7 bytes.
    for (int32_t row = 0; row < 5; ++row) {
        std::vector<uint8_t> bytes(7, static_cast<uint8_t>(row * 10));
        EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), row, row == 4 ? 3 : 7), 1);
    }
    ASSERT_EQ(krnReleaseBitmap(&bitmap), 1);
    ASSERT_EQ(krnAccessBitmap(&bitmap), 1);
    // Reading from row 4 down to 0 shows that the row number picks the bytes, not the order of the
    // calls.
    for (int32_t row = 4; row >= 0; --row) {
        // The 0xEE filler differs from every expected value, so a byte the call leaves unwritten
        // is caught. Row 4 must give 40, 40, 40 and then four zeros.
        std::vector<uint8_t> bytes(7, 0xEE);
        EXPECT_EQ(krnGetBitmapRow(&bitmap, bytes.data(), row, 7), 1);
        std::vector<uint8_t> expected(7, static_cast<uint8_t>(row * 10));
        if (row == 4)
            std::fill(expected.begin() + 3, expected.end(), 0);
        EXPECT_EQ(bytes, expected) << row;
    }
    ASSERT_EQ(krnReleaseBitmap(&bitmap), 1);
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
    EXPECT_EQ(bitmap.KernelStorage, nullptr);
}

TEST_F(KernelBitmaps, SizesAreChecked)
{
    // In 32 bits INT32_MAX * INT32_MAX would wrap to 1 and pass for a tiny bitmap, and 65535 *
    // 262140 is 17179344900 bytes. Such sizes must count as too large, while zero and negative
    // ones are a bad format.
    struct {
        int32_t height, bytesPerLine, expected;
    } cases[] = {
        {1, 1, 1},
        {0, 10, FLT_BAD_FORMAT},
        {10, 0, FLT_BAD_FORMAT},
        {-1, 10, FLT_BAD_FORMAT},
        {10, -1, FLT_BAD_FORMAT},
        {65535, 65535 * 4, FLT_NO_MEMORY},
        {INT32_MAX, INT32_MAX, FLT_NO_MEMORY},
    };
    for (auto c : cases) {
        BitmapDescriptor bitmap = descriptor(c.height, c.bytesPerLine);
        EXPECT_EQ(krnAllocateBitmapStorage(&bitmap, 1), c.expected) << c.height << " x " << c.bytesPerLine;
        if (c.expected == 1)
            EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
        else
            EXPECT_EQ(bitmap.KernelStorage, nullptr);
    }
    // The 2 x 2 size is valid, so the refusals below come from the second argument and from the
    // null descriptor.
    BitmapDescriptor bitmap = descriptor(2, 2);
    EXPECT_EQ(krnAllocateBitmapStorage(&bitmap, 0), FLT_BAD_FORMAT);
    EXPECT_EQ(krnAllocateBitmapStorage(nullptr, 1), FLT_BAD_FORMAT);
}

TEST_F(KernelBitmaps, CallsOutOfOrderOrOutsideTheStorageAreRefused)
{
    BitmapDescriptor bitmap = descriptor(3, 8);
    // Longer than the 8-byte rows, so the 9-byte requests below stay inside this buffer if a call
    // wrongly accepts them.
    std::vector<uint8_t> bytes(64, 1);
    EXPECT_EQ(krnAccessBitmap(&bitmap), FLT_BAD_FORMAT) << "before allocation";
    EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), 0, 8), FLT_BAD_FORMAT);
    EXPECT_EQ(krnFreeBitmap(&bitmap), FLT_BAD_FORMAT);
    ASSERT_EQ(krnAllocateBitmapStorage(&bitmap, 1), 1);
    EXPECT_EQ(krnAllocateBitmapStorage(&bitmap, 1), FLT_BAD_FORMAT) << "storage already there";
    EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), 0, 8), FLT_BAD_FORMAT) << "outside an access";
    EXPECT_EQ(krnGetBitmapRow(&bitmap, bytes.data(), 0, 8), FLT_BAD_FORMAT) << "outside an access";
    EXPECT_EQ(krnReleaseBitmap(&bitmap), FLT_BAD_FORMAT) << "nothing to release";
    ASSERT_EQ(krnAccessBitmap(&bitmap), 1);
    EXPECT_EQ(krnAccessBitmap(&bitmap), FLT_BAD_FORMAT) << "already accessed";
    // With 3 rows, 3 is the first number past the end; the extreme values would overflow a 32-bit
    // row * 8.
    for (int32_t row : {-1, 3, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), row, 8), FLT_BAD_FORMAT) << row;
        EXPECT_EQ(krnGetBitmapRow(&bitmap, bytes.data(), row, 8), FLT_BAD_FORMAT) << row;
    }
    EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), 2, 9), FLT_BAD_FORMAT) << "more than a row";
    // Read as a signed number this length is -1, which would slip under a plain check against 8.
    EXPECT_EQ(krnGetBitmapRow(&bitmap, bytes.data(), 2, 0xFFFFFFFFu), FLT_BAD_FORMAT);
    EXPECT_EQ(krnPutBitmapRow(&bitmap, nullptr, 2, 8), FLT_BAD_FORMAT);
    // Sizes the host changes afterwards do not move rows outside the storage.
    bitmap.Height = 1000;
    // Row 3 and a length of 9 would both fit the new fields, so their refusal shows that the
    // limits come from the allocation.
    bitmap.BytesPerLine = 1000;
    EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), 3, 8), FLT_BAD_FORMAT);
    EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), 2, 9), FLT_BAD_FORMAT);
    EXPECT_EQ(krnPutBitmapRow(&bitmap, bytes.data(), 2, 8), 1);
    // Freed while still accessed: a failing path needs only the free.
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
    EXPECT_EQ(krnFreeBitmap(&bitmap), FLT_BAD_FORMAT) << "freed once only";
    EXPECT_EQ(krnAccessBitmap(&bitmap), FLT_BAD_FORMAT) << "after the free";
}

// Rows go in during the first access only and come out during the second
// only; there is no third.
TEST_F(KernelBitmaps, EachAccessHasItsOwnJob)
{
    BitmapDescriptor bitmap = descriptor(2, 4);
    uint8_t row[4] = {1, 2, 3, 4};
    ASSERT_EQ(krnAllocateBitmapStorage(&bitmap, 1), 1);
    ASSERT_EQ(krnAccessBitmap(&bitmap), 1);
    EXPECT_EQ(krnGetBitmapRow(&bitmap, row, 0, 4), FLT_BAD_FORMAT) << "get while filling";
    EXPECT_EQ(krnPutBitmapRow(&bitmap, row, 1, 4), 1);
    ASSERT_EQ(krnReleaseBitmap(&bitmap), 1);
    EXPECT_EQ(krnReleaseBitmap(&bitmap), FLT_BAD_FORMAT) << "released twice";
    ASSERT_EQ(krnAccessBitmap(&bitmap), 1);
    EXPECT_EQ(krnPutBitmapRow(&bitmap, row, 0, 4), FLT_BAD_FORMAT) << "put while reading";
    // Starts as zeros, so the 4 checked below can only come from the stored row.
    uint8_t got[4] = {};
    EXPECT_EQ(krnGetBitmapRow(&bitmap, got, 1, 4), 1);
    EXPECT_EQ(got[3], 4);
    ASSERT_EQ(krnReleaseBitmap(&bitmap), 1);
    EXPECT_EQ(krnAccessBitmap(&bitmap), FLT_BAD_FORMAT) << "a third access";
    EXPECT_EQ(krnGetBitmapRow(&bitmap, got, 1, 4), FLT_BAD_FORMAT) << "after the last release";
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
}

TEST_F(KernelBitmaps, ForeignStoragePointersAreNotFollowed)
{
    uint8_t junk[64] = {};
    BitmapDescriptor bitmap = descriptor(3, 8);
    bitmap.KernelStorage = junk;
    EXPECT_EQ(krnAccessBitmap(&bitmap), FLT_BAD_FORMAT);
    EXPECT_EQ(krnFreeBitmap(&bitmap), FLT_BAD_FORMAT);
    // A stale pointer in a fresh descriptor is replaced, not followed.
    ASSERT_EQ(krnAllocateBitmapStorage(&bitmap, 1), 1);
    // Unlike live storage, which makes a second allocation fail, the foreign pointer does not
    // block this one; the new address is the kernel's own.
    EXPECT_NE(bitmap.KernelStorage, static_cast<void*>(junk));
    EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
}

} // namespace
