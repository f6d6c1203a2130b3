/*
 * Drives the three encoder functions that write sub-blocks, the loop extension and the control
 * extension, and compares the exact bytes that reach a file. writeWith carries each case: it opens
 * a fresh file, hands the writer an output buffer over it, flushes, closes and reads the file back
 * into a Written. The first three tests check bytes against tables of inputs, and the last reruns
 * the same writers with kernel faults armed. Those faults are global to the kernel, so they are
 * armed before writeWith and reset right after it.
 */
#include "encode/writers.h"

#include <gtest/gtest.h>

#include <functional>

#include "encode_harness.h"
#include "support/accounting.h"
#include "support/files.h"
#include "zxgif/kernel.h"

using namespace zxtest;

namespace {

struct Written {
    // The writer's own result, or that of the flush when the writer itself reported FLT_OK.
    int32_t result = 0;
    Bytes bytes;
};

// Runs a writer on an output buffer over a fresh kernel file, flushes it and
// returns what it left there. The buffer is smaller than a comment of a few
// sub-blocks, so that such a comment takes several writes.
Written writeWith(const std::function<int32_t(OutputBuffer& out)>& writer)
{
    const std::string path = tempPath("writer.bin");
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE);
    EXPECT_GE(file, 0);
    uint8_t buffer[400];
    OutputBuffer out = gifOutputStart(file, 0, buffer, sizeof buffer);
    Written w;
    w.result = writer(out);
    // Flushing happens even after a failed writer, but its result counts only when the writer
    // succeeded, so an earlier error is not replaced by a later one. Small outputs may meet the
    // file no sooner than here.
    const int32_t flushed = gifOutputFlush(out);
    if (w.result == FLT_OK)
        w.result = flushed;
    // The file is closed before it is read back, so the bytes compared are those left on disk.
    krnFileClose(file);
    w.bytes = readFile(path);
    return w;
}

// Test data of 7, 38, 69 and so on. As 31 is odd, the values repeat after 256 bytes and not
// sooner, so neighbouring 255-byte sub-blocks differ and a lost, doubled or shifted byte shows up
// in a comparison.
Bytes numbered(size_t length)
{
    Bytes data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = uint8_t(i * 31 + 7);
    return data;
}

BitmapDescriptor saveBitmap(uint32_t flags, int32_t delay, int32_t disposal,
                            uint32_t transparentColor, int32_t bitsPerPixel = 8)
{
    BitmapDescriptor b{};
    b.Flags = flags;
    b.Delay = delay;
    b.DisposalMethod = disposal;
    b.TransparentColor = transparentColor;
    b.BitsPerPixel = bitsPerPixel;
    return b;
}

// The whole 8-byte extension, with the delay in hundredths of a second and its low byte first: a
// delay of 123 becomes 0x7B, 0x00.
Bytes controlExtension(uint8_t packed, uint16_t delay, uint8_t index)
{
    return {0x21, 0xF9, 0x04, packed, uint8_t(delay), uint8_t(delay >> 8), index, 0x00};
}

} // namespace

TEST(WriteSubBlocks, SplitsInto255ByteSubBlocks)
{
    struct Case {
        uint32_t length;
        int32_t terminate;
        std::vector<size_t> blocks; // lengths of the sub-blocks, a 0 for the terminator
    };
    // The lengths sit around the 255-byte limit. 256 spills one byte into a second sub-block, 510
    // fills two without an empty third, and 600 splits into 255 + 255 + 90. Without terminate,
    // empty data writes nothing at all.
    const Case cases[] = {
        {0, 0, {}},          {0, 1, {0}},          {1, 1, {1, 0}},
        {255, 0, {255}},     {256, 0, {255, 1}},   {510, 1, {255, 255, 0}},
        {600, 1, {255, 255, 90, 0}},
    };
    for (const Case& c : cases) {
        const Bytes data = numbered(c.length);
        const Written w = writeWith(
            [&](OutputBuffer& out) { return gifWriteSubBlocks(out, data.data(), c.length, c.terminate); });
        EXPECT_EQ(w.result, FLT_OK);
        Bytes expected;
        size_t at = 0;
        // Each sub-block is its length byte followed by the next n data bytes. A 0 in the list
        // copies no data and so leaves just the terminator byte.
        for (size_t n : c.blocks) {
            expected.push_back(uint8_t(n));
            expected.insert(expected.end(), data.begin() + long(at), data.begin() + long(at + n));
            at += n;
        }
        EXPECT_EQ(w.bytes, expected) << "length " << c.length << " terminate " << c.terminate;
    }
}

TEST(WriteLoopExtension, WritesNetscapeBlockOnlyWhenAsked)
{
    struct Case {
        uint32_t gifFlags;
        uint32_t loopCount;
        Bytes expected;
    };
    const Bytes head{0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    auto with = [&](Bytes tail) {
        Bytes b = head;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The count is stored in 16 bits, low byte first: 65537 keeps its low half and becomes 1, and
    // 0x1234 becomes 0x34, 0x12. Without the looping flag a count of 5 writes nothing, and the
    // interlace flag makes no difference.
    const Case cases[] = {
        {0, 5, {}},
        {FLT_GIF_LOOPING, 0, with({0x03, 0x01, 0x00, 0x00, 0x00})},
        {FLT_GIF_LOOPING, 65536 + 1, with({0x03, 0x01, 0x01, 0x00, 0x00})},
        {FLT_GIF_LOOPING | FLT_GIF_INTERLACED, 0x1234, with({0x03, 0x01, 0x34, 0x12, 0x00})},
    };
    for (const Case& c : cases) {
        SaveParams params{};
        params.GifFlags = c.gifFlags;
        params.LoopCount = c.loopCount;
        const Written w = writeWith([&](OutputBuffer& out) { return gifWriteLoopExtension(out, &params); });
        EXPECT_EQ(w.result, FLT_OK);
        EXPECT_EQ(w.bytes, c.expected) << "loop count " << c.loopCount;
        if (!c.expected.empty()) {
            EXPECT_EQ(w.bytes.size(), 19u);
        }
    }
}

TEST(WriteControlExtension, FieldsComeFromTheSaveBitmap)
{
    PaletteInfo palette{};
    for (int i = 0; i < 256; ++i)
        palette.Palette[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    // Entry k is blue k, green 255 - k, red k / 2.
    const uint32_t nearEntry200 = 101u | (55u << 8) | (200u << 16);
    const uint32_t entry1 = 0u | (254u << 8) | (1u << 16);
    struct Case {
        const char* what;
        BitmapDescriptor bitmap;
        Bytes expected;
    };
    // Delays are divided by 10 and then cut to 16 bits: 655860 gives 65586, which leaves 50. In
    // the packed byte the disposal sits at bit 2, user input is 2 and transparency 1, so disposal
    // 2 with both is 8 + 2 + 1 = 0x0B. Disposal 9 keeps its low three bits, 1, and gives 0x04.
    const Case cases[] = {
        {"all clear", saveBitmap(0, 0, 0, 0), controlExtension(0x00, 0, 0)},
        {"delay 1234 ms", saveBitmap(0, 1234, 0, 0), controlExtension(0x00, 123, 0)},
        {"delay 9 ms", saveBitmap(0, 9, 0, 0), controlExtension(0x00, 0, 0)},
        {"delay as unsigned", saveBitmap(0, -10, 0, 0),
         controlExtension(0x00, uint16_t(0xFFFFFFF6u / 10), 0)},
        {"delay low 16 bits", saveBitmap(0, 655360 + 500, 0, 0), controlExtension(0x00, 50, 0)},
        {"palette index", saveBitmap(FLT_BITMAP_TRANSPARENT, 0, 0, FLT_PALETTE_INDEX | 7),
         controlExtension(0x01, 0, 7)},
        {"index without the flag", saveBitmap(0, 0, 0, FLT_PALETTE_INDEX | 7),
         controlExtension(0x00, 0, 0)},
        {"disposal 2, input, transparent",
         saveBitmap(FLT_BITMAP_USER_INPUT | FLT_BITMAP_TRANSPARENT, 0, 2, FLT_PALETTE_INDEX | 0),
         controlExtension(0x0B, 0, 0)},
        {"disposal 9", saveBitmap(0, 0, 9, 0), controlExtension(0x04, 0, 0)},
        {"nearest colour", saveBitmap(FLT_BITMAP_TRANSPARENT, 0, 0, nearEntry200),
         controlExtension(0x01, 0, 200)},
        // Only the first 2^depth entries are candidates.
        {"nearest within depth", saveBitmap(FLT_BITMAP_TRANSPARENT, 0, 0, nearEntry200, 2),
         controlExtension(0x01, 0, 3)},
        {"exact small entry", saveBitmap(FLT_BITMAP_TRANSPARENT, 0, 0, entry1, 2),
         controlExtension(0x01, 0, 1)},
        // A save bitmap deeper than a palette holds looks only at its 256 entries.
        {"depth above 8", saveBitmap(FLT_BITMAP_TRANSPARENT, 0, 0, nearEntry200, 24),
         controlExtension(0x01, 0, 200)},
    };
    for (const Case& c : cases) {
        const Written w = writeWith(
            [&](OutputBuffer& out) { return gifWriteControlExtension(out, &c.bitmap, &palette); });
        EXPECT_EQ(w.result, FLT_OK) << c.what;
        EXPECT_EQ(w.bytes, c.expected) << c.what;
    }
}

// Every writer under a failing device and a full disk at every byte: the
// result is -5, and nothing follows the first failed write.
TEST(Writers, EveryWriteIsChecked)
{
    const Bytes comment = numbered(600);
    SaveParams params{};
    params.GifFlags = FLT_GIF_LOOPING;
    params.LoopCount = 3;
    PaletteInfo palette{};
    const BitmapDescriptor bitmap = saveBitmap(FLT_BITMAP_TRANSPARENT, 100, 1, 0x00FF00);
    const std::function<int32_t(OutputBuffer&)> writers[] = {
        [&](OutputBuffer& f) { return gifWriteSubBlocks(f, comment.data(), uint32_t(comment.size()), 1); },
        [&](OutputBuffer& f) { return gifWriteLoopExtension(f, &params); },
        [&](OutputBuffer& f) { return gifWriteControlExtension(f, &bitmap, &palette); },
    };
    Accounting accounting;
    for (const auto& writer : writers) {
        // A run without faults gives the reference bytes, and its length bounds the loop below.
        // With n short of that length at least one byte cannot be written, so every armed run has
        // to fail. The 600-byte comment makes 604 bytes, more than the 400-byte buffer.
        const Bytes complete = writeWith(writer).bytes;
        for (int failingDevice = 0; failingDevice < 2; ++failingDevice) {
            for (size_t n = 0; n < complete.size(); ++n) {
                if (failingDevice)
                    krnTestFailWritesAfter(int64_t(n));
                else
                    krnTestLimitFileSize(int64_t(n));
                const Written w = writeWith(writer);
                // Reset before the assertions, since a failing ASSERT leaves the test at once and
                // would keep the fault armed for later tests.
                krnTestReset();
                ASSERT_EQ(w.result, FLT_WRITE_FAILED) << "after " << n << " bytes";
                // The size check has to come first: std::equal below reads as many bytes of
                // complete as w.bytes holds.
                ASSERT_LE(w.bytes.size(), n);
                ASSERT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), complete.begin()));
            }
        }
    }
    accounting.expectBalanced();
}
