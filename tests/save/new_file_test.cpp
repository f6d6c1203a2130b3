// New files written byte for byte: header, screen, global table, the page's
// blocks, and the refusals that come before anything is written.
#include <gtest/gtest.h>

#include "support/save_host.h"
#include "support/accounting.h"
#include "support/files.h"

namespace zxtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Its two colours make a 6-byte global table after the 13 bytes of header and screen, so the first
// block of a file saved from it starts at offset 19, the base used in the tests below.
Page onePixel()
{
    Page p;
    p.bits = 1;
    p.indices = {0};
    p.rgb = {0, 0, 0, 255, 255, 255};
    return p;
}

// The expected code is a parameter so that a failing save's bytes can be examined as well.
Bytes savedBytes(SaveHost& h, int32_t expected = FLT_OK)
{
    const std::string path = tempPath("new.gif");
    EXPECT_EQ(h.saveTo(path), expected);
    return readFile(path);
}

// The range must lie inside b: at + n may not exceed its size.
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

// 6 bytes of signature, 7 of screen, 6 of table, 8 of control extension, 10 of descriptor, 5 of
// image data and the trailer make 43. The data bytes 0x44 0x01 hold three 3-bit codes, lowest bits
// first: clear 4, index 0, end 5, or 4 + (5 << 6) = 0x144.
TEST(NewFile, OnePixelPageIsTheFortyThreeBytes)
{
    Accounting accounting;
    SaveHost h(onePixel());
    const Bytes expected = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                            0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    EXPECT_EQ(savedBytes(h), expected);
    EXPECT_EQ(h.prepareCalls, 1);
    EXPECT_EQ(h.releaseCalls, 1);
    EXPECT_EQ(h.releasesAfterFailedPrepare, 0);
    accounting.expectBalanced();
}

// Introducer, label and terminator with no sub-block between them: 43 + 3 = 46 bytes.
TEST(NewFile, EmptyCommentIsThreeBytesBeforeTheControlExtension)
{
    SaveHost h(onePixel());
    h.setComment("");
    const Bytes b = savedBytes(h);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(slice(b, 19, 5), (Bytes{0x21, 0xFE, 0x00, 0x21, 0xF9}));
}

// 600 = 255 + 255 + 90. The first size byte is at 19 + 2; each full sub-block takes 256 bytes with
// its size byte, and the last takes 91, which leads to the terminator.
TEST(NewFile, LongCommentIsSplitInto255ByteSubBlocks)
{
    SaveHost h(onePixel());
    h.setComment(std::string(600, 'c'));
    const Bytes b = savedBytes(h);
    EXPECT_EQ(slice(b, 19, 3), (Bytes{0x21, 0xFE, 0xFF}));
    EXPECT_EQ(b[19 + 2 + 256], 0xFF);
    EXPECT_EQ(b[19 + 2 + 512], 90);
    EXPECT_EQ(b[19 + 2 + 512 + 91], 0x00);
}

// The screen's packed byte, the global table's size and the descriptor's
// packed byte for depths and colour counts.
struct TableCase {
    int bits, colors;
    uint32_t gifFlags;
    // Bit 7 announces the global table and the low three bits n give 2^(n+1) entries: 0xB3 ends in
    // 3, so 16 entries.
    uint8_t screenPacked;
    int globalEntries;
    // 0 means no local table. 0x86 is the table flag plus 6, for 128 entries; 0xC6 adds the
    // interlace bit 0x40.
    uint8_t imagePacked;
    int localEntries;
};

class Tables : public testing::TestWithParam<TableCase> {};

TEST_P(Tables, FollowDepthAndColoursUsed)
{
    const TableCase c = GetParam();
    SaveHost h(gradientPage(4, 3, c.colors, c.bits));
    h.params.GifFlags = c.gifFlags;
    const Bytes b = savedBytes(h);
    EXPECT_EQ(b[10], c.screenPacked);
    // Offsets are built from the expected table sizes, so a table of another length puts the wrong
    // bytes under the checks. For 100 colours at 8 bits the control extension is at 13 + 768 =
    // 781, the descriptor at 789 and the code size at 789 + 10 + 384 = 1183.
    size_t at = 13 + 3 * size_t(c.globalEntries);
    EXPECT_EQ(slice(b, at, 3), (Bytes{0x21, 0xF9, 0x04})) << "global table size";
    at += 8;
    ASSERT_EQ(b[at], 0x2C);
    EXPECT_EQ(b[at + 9], c.imagePacked);
    at += 10 + 3 * size_t(c.localEntries);
    // GIF allows no minimum code size below 2, so 1-bit pages also use 2.
    EXPECT_EQ(b[at], c.bits <= 1 ? 2 : c.bits) << "minimum code size after the local table";
}

// 100 colours at 8 bits keep a 256-entry global table and add a local one rounded up to 128; 3
// colours at 2 bits round up to 4 and need no local table.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tables,
    testing::Values(TableCase{1, 2, 0, 0x80, 2, 0x00, 0},
                    TableCase{8, 256, 0, 0xF7, 256, 0x00, 0},
                    TableCase{8, 100, 0, 0xF7, 256, 0x86, 128},
                    TableCase{8, 100, FLT_GIF_INTERLACED, 0xF7, 256, 0xC6, 128},
                    TableCase{4, 16, 0, 0xB3, 16, 0x00, 0},
                    TableCase{2, 3, 0, 0x91, 4, 0x00, 0},
                    // More colours than the depth: the global table follows the colours.
                    TableCase{2, 20, 0, 0xC4, 32, 0x00, 0}));

TEST(NewFile, HostPaletteAsGlobalTableAndTheBackgroundFromIt)
{
    SaveHost h(gradientPage(4, 4, 16, 4));
    h.params.GifFlags = FLT_GIF_GLOBAL_PALETTE | FLT_GIF_BACKGROUND;
    // Entry k is grey k, so a table entry's bytes tell its index. All 256 are filled, though the
    // 4-bit page's table takes just 16.
    for (int k = 0; k < 256; ++k)
        h.params.Palette[k] = PaletteEntry{uint8_t(k), uint8_t(k), uint8_t(k), 0};
    h.params.BackgroundColor = 0x0A0A0A; // nearest grey: entry 10
    const Bytes b = savedBytes(h);
    EXPECT_EQ(b[10], 0xB3);
    EXPECT_EQ(b[11], 10);
    EXPECT_EQ(slice(b, 13 + 3 * 5, 3), (Bytes{5, 5, 5}));
    // The page's colours differ from the global table: it carries its own.
    EXPECT_EQ(b[13 + 48 + 8 + 9], 0x83);
}

// The marked value's index goes straight to byte 11, the screen's background index; no host
// palette is supplied here.
TEST(NewFile, BackgroundAsPaletteIndexNeedsNoLookup)
{
    SaveHost h(gradientPage(2, 2, 16, 4));
    h.params.GifFlags = FLT_GIF_BACKGROUND;
    h.params.BackgroundColor = FLT_PALETTE_INDEX | 5;
    EXPECT_EQ(savedBytes(h)[11], 5);
}

// With the width alone, the screen falls back to the page's 3 × 2. Once both are set they are
// used, low byte first: 300 is 0x2C, 0x01.
TEST(NewFile, ScreenSizeNeedsBothDimensions)
{
    SaveHost h(gradientPage(3, 2, 4, 2));
    h.params.ScreenWidth = 40;
    Bytes b = savedBytes(h);
    EXPECT_EQ(slice(b, 6, 4), (Bytes{3, 0, 2, 0}));
    h.params.ScreenHeight = 300;
    b = savedBytes(h);
    EXPECT_EQ(slice(b, 6, 4), (Bytes{40, 0, 0x2C, 0x01}));
}

// The sub-block follows 3 bytes of extension start and 11 of identifier, hence 19 + 14. The count
// field has 16 bits, so 65536 + 3 is stored as 3.
TEST(NewFile, LoopingExtensionFollowsTheGlobalTable)
{
    SaveHost h(onePixel());
    h.params.GifFlags = FLT_GIF_LOOPING;
    h.params.LoopCount = 65536 + 3;
    const Bytes b = savedBytes(h);
    EXPECT_EQ(slice(b, 19, 3), (Bytes{0x21, 0xFF, 0x0B}));
    EXPECT_EQ(slice(b, 19 + 14, 5), (Bytes{0x03, 0x01, 0x03, 0x00, 0x00}));
}

// Depth is checked before prepare, so there is nothing to release, unlike a failed prepare, which
// is still released once.
TEST(NewFile, DepthOutsideOneToEightCallsNoCallback)
{
    for (int bits : {9, 0, -1, INT32_MIN}) {
        SaveHost h(onePixel());
        h.params.BitsPerPixel = bits;
        const std::string path = tempPath("refused.gif");
        EXPECT_EQ(h.saveTo(path), FLT_BAD_BITS_PER_PIXEL) << bits;
        EXPECT_EQ(h.prepareCalls + h.releaseCalls, 0) << bits;
        EXPECT_THROW(readFile(path), std::runtime_error) << "no file made";
    }
}

// Zero counts as a failure of prepare too, and each failure code comes back to the caller
// unchanged.
TEST(NewFile, FailedPrepareIsReleasedWithTheZeroWord)
{
    Accounting accounting;
    for (int32_t failure : {0, -1, -1234}) {
        SaveHost h(onePixel());
        h.prepareResult = failure;
        EXPECT_EQ(h.saveTo(tempPath("prepare.gif")), failure);
        EXPECT_EQ(h.releaseCalls, 1);
        EXPECT_EQ(h.releasesAfterFailedPrepare, 1);
        EXPECT_TRUE(h.rowsAsked.empty());
    }
    accounting.expectBalanced();
}

// Bottom-up order starts at row height - 1, which would be -1 for a height of 0, so no row may be
// asked for. The data byte is 4 + (5 << 3) = 0x2C.
TEST(NewFile, EmptyHostBitmapFetchesNoRow)
{
    for (auto [w, hgt] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        Page p = onePixel();
        p.width = w;
        p.height = hgt;
        p.indices.assign(size_t(w * hgt), 0);
        SaveHost h(p, /*bottomUp=*/true);
        const Bytes b = savedBytes(h);
        EXPECT_TRUE(h.rowsAsked.empty());
        // Minimum code size 2: clear code 4 and end code 5 in three bits each.
        EXPECT_EQ(slice(b, b.size() - 5, 5), (Bytes{0x02, 0x01, 0x2C, 0x00, 0x3B}));
    }
}

TEST(NewFile, RowBufferCoversAHostBitmapWiderThanTheSaveBitmap)
{
    // The encoder takes the host bitmap's width of pixels from every row;
    // the buffer must hold them even when the save bitmap is narrower.
    Page p = gradientPage(4, 2, 4, 8);
    SaveHost h(p);
    // Neither the 1-byte line length nor the save bitmap's 4 pixels is enough to size the buffer
    // here.
    h.host.Width = 4000;
    h.host.BytesPerLine = 1;
    EXPECT_EQ(h.saveTo(tempPath("wide.gif")), FLT_OK);
}

// The callback's own error is returned and no row after 20 is requested, yet the file is still
// closed off as a GIF and the host released once.
TEST(NewFile, RowCallbackFailureEndsThePageWithTerminatorAndTrailer)
{
    Accounting accounting;
    SaveHost h(gradientPage(300, 40, 256, 8));
    h.failRow = 20;
    const Bytes b = savedBytes(h, h.rowFailure);
    EXPECT_EQ(h.rowsAsked.back(), 20);
    EXPECT_EQ(slice(b, b.size() - 2, 2), (Bytes{0x00, 0x3B}));
    EXPECT_EQ(h.releaseCalls, 1);
    accounting.expectBalanced();
}

// Interlacing visits five rows as 0, 4, 2, 1, 3; a bottom-up host counts from the other end, so
// row r is asked for as 4 - r.
TEST(NewFile, BottomUpHostIsAskedForItsLastRowFirst)
{
    SaveHost h(gradientPage(3, 5, 4, 2), /*bottomUp=*/true);
    h.params.GifFlags = FLT_GIF_INTERLACED;
    savedBytes(h);
    EXPECT_EQ(h.rowsAsked, (std::vector<int>{4, 0, 2, 3, 1}));
}

// A failed open still owes the host its one release.
TEST(NewFile, UnwritableNameFailsToOpen)
{
    Accounting accounting;
    SaveHost h(onePixel());
    EXPECT_EQ(h.saveTo("/nonexistent-dir/x.gif"), FLT_FILE_OPEN_FAILED);
    EXPECT_EQ(h.releaseCalls, 1);
    accounting.expectBalanced();
}

} // namespace
} // namespace zxtest
