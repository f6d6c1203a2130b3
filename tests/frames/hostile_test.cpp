// Files that claim more than they hold: screens and pages of up to 65535 x
// 65535 pixels in a few bytes, pages that reach far below the screen, files
// cut short. Each gets a clear result, never an allocation of the claimed
// size.
#include <gtest/gtest.h>

#include "frames_reader.h"
#include "support/accounting.h"

namespace zxtest {
namespace {

// One page of width x height at (left, top) on a screen, four global
// colours, its data lzwCompress makes of indices.
Bytes onePage(uint16_t screenWidth, uint16_t screenHeight, uint16_t width, uint16_t height, const Bytes& indices)
{
    GifBuilder gif;
    gif.header(screenWidth, screenHeight, 0x81).colorTable(4).image(0, 0, width, height, indices, 2);
    return gif.trailer().bytes;
}

class FramesHostile : public BalancedTest {};

TEST_F(FramesHostile, AScreenOverTheLimitIsRefusedBeforeAnythingIsTaken)
{
    int32_t opened = 0;
    Decoder decoder = openMemory(onePage(65535, 65535, 1, 1, Bytes{2}), ZXGIF_RGBA, &opened);
    ASSERT_EQ(opened, ZXGIF_OK);
    int32_t width = 0, height = 0;
    EXPECT_EQ(zxgifScreenSize(decoder.get(), &width, &height), ZXGIF_OK);
    EXPECT_EQ(std::vector<int32_t>({width, height}), std::vector<int32_t>({65535, 65535}));
    ZxgifFrame frame{};
    int64_t peak = peakBytesDuring([&] {
        EXPECT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), ZXGIF_TOO_LARGE);
        EXPECT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), ZXGIF_TOO_LARGE);
    });
    EXPECT_LT(peak, 1 << 20);
    // The page itself is small and loads.
    PageRead page = readPage(decoder.get(), 1);
    EXPECT_EQ(page.result, ZXGIF_OK);
    EXPECT_EQ(page.indices, Bytes{2});
}

TEST_F(FramesHostile, TheLimitIsTheHeadersNumberExactly)
{
    struct Case {
        uint16_t width, height;
        int32_t result; // with the canvas's allocation made to fail
    } cases[] = {
        {16384, 16384, ZXGIF_NO_MEMORY}, // ZXGIF_MAX_PIXELS: allowed, so the canvas is asked for
        {16385, 16384, ZXGIF_TOO_LARGE},
        {65535, 4097, ZXGIF_TOO_LARGE},
        {65535, 4096, ZXGIF_NO_MEMORY},
    };
    static_assert(16384u * 16384u == ZXGIF_MAX_PIXELS);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Decoder decoder = openMemory(onePage(c.width, c.height, 1, 1, Bytes{1}));
        ASSERT_TRUE(decoder);
        ZxgifFrame frame{};
        krnTestFailAllocation(1);
        EXPECT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), c.result);
        krnTestReset();
        // A page of the same size is held to the same limit.
        Decoder pages = openMemory(onePage(16, 16, c.width, c.height, Bytes{1}));
        ASSERT_TRUE(pages);
        ZxgifPage page{};
        // Past the last page: the page cursor is made and left on page 1.
        ASSERT_EQ(zxgifLoadPage(pages.get(), 2, nullptr, 0, &page), ZXGIF_NO_SUCH_PAGE);
        krnTestFailAllocation(1);
        EXPECT_EQ(zxgifLoadPage(pages.get(), 1, nullptr, 0, &page), c.result);
        krnTestReset();
    }
}

// Codes of a page with minimum code size 2 that stop without an end code:
// each index a literal after a clear code, so that every code is 3 bits.
Bytes literalsOnly(const Bytes& indices)
{
    std::vector<std::pair<int, int>> codes;
    for (uint8_t index : indices)
        codes.insert(codes.end(), {{4, 3}, {index, 3}});
    return packCodes(codes);
}

TEST_F(FramesHostile, RowsBelowTheScreenAreNotDecoded)
{
    // A page 4 wide and 60000 tall whose data hold 4 rows and end there.
    const Bytes fourRows{0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
    for (uint16_t screenHeight : {4, 5}) {
        SCOPED_TRACE(testing::Message() << "a screen of 4 x " << screenHeight);
        GifBuilder gif;
        gif.header(4, screenHeight, 0x81).colorTable(4).imageDescriptor(0, 0, 4, 60000, 0);
        gif.raw({2}).subBlocks(literalsOnly(fourRows)).trailer();
        FramesRead read = readFramesFromMemory(gif.bytes);
        ASSERT_EQ(read.openResult, ZXGIF_OK);
        if (screenHeight == 5) {
            EXPECT_EQ(read.endResult, ZXGIF_READ_FAILED) << "the fifth row is on the screen and missing";
            continue;
        }
        EXPECT_EQ(read.endResult, ZXGIF_END);
        ASSERT_EQ(read.frames.size(), 1u);
        // Entry k of the builder's table is (k, 255 - k, k * 7).
        for (size_t i = 0; i < fourRows.size(); ++i) {
            uint8_t k = fourRows[i];
            EXPECT_EQ(Bytes(read.frames[0].begin() + long(i * 4), read.frames[0].begin() + long(i * 4 + 4)),
                      (Bytes{k, uint8_t(255 - k), uint8_t(k * 7), 255}))
                << "pixel " << i;
        }
    }
}

TEST_F(FramesHostile, AHugePageOnASmallScreenTakesWhatASmallOneTakes)
{
    // The huge page's data end within its first row: the rest is index 0.
    Bytes firstRow(64, 0);
    std::fill(firstRow.begin(), firstRow.begin() + 8, uint8_t(1));
    Bytes huge = onePage(8, 8, 65535, 65535, Bytes(64, 1)), small = onePage(8, 8, 8, 8, firstRow);
    FramesRead hugeRead, smallRead;
    int64_t hugePeak = peakBytesDuring([&] { hugeRead = readFramesFromMemory(huge); });
    int64_t smallPeak = peakBytesDuring([&] { smallRead = readFramesFromMemory(small); });
    EXPECT_EQ(hugeRead.endResult, ZXGIF_END);
    EXPECT_EQ(hugeRead.frames, smallRead.frames);
    // The filter's row buffer is the page's width; nothing grows with its height.
    EXPECT_LT(hugePeak, smallPeak + 5 * 65536);
}

TEST_F(FramesHostile, AFileCutShortShowsItsWholePagesThenSaysSo)
{
    GifBuilder gif;
    gif.header(4, 4, 0x81).colorTable(4).image(0, 0, 4, 4, gradientIndices(4, 4, 4), 2);
    gif.image(0, 0, 4, 4, Bytes(16, 3), 2);
    Bytes whole = gif.trailer().bytes;
    Bytes cut(whole.begin(), whole.end() - 6);
    int32_t opened = 0;
    Decoder decoder = openMemory(cut, ZXGIF_RGBA, &opened);
    ASSERT_EQ(opened, ZXGIF_OK);
    FramesRead read = readFrames(decoder.get());
    EXPECT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0], readFramesFromMemory(whole).frames[0]);
    EXPECT_EQ(read.endResult, ZXGIF_READ_FAILED);
    ZxgifFrame frame{};
    EXPECT_EQ(zxgifNextFrame(decoder.get(), nullptr, 0, &frame), ZXGIF_READ_FAILED) << "until a rewind";
    int32_t count = -5;
    EXPECT_EQ(zxgifPageCount(decoder.get(), &count), ZXGIF_READ_FAILED);
    EXPECT_EQ(count, -5) << "left alone";
    EXPECT_EQ(readPage(decoder.get(), 1).result, ZXGIF_OK);
    EXPECT_EQ(readPage(decoder.get(), 2).result, ZXGIF_READ_FAILED);
    EXPECT_EQ(zxgifRewind(decoder.get()), ZXGIF_OK);
    EXPECT_EQ(readFrames(decoder.get()), read);
}

} // namespace
} // namespace zxtest
