// The encoder's output is fixed by its hashing scheme and its packing rules,
// so these cases pin bytes; the round trips check them against giflib.
#include <gtest/gtest.h>

#include <set>

#include "encode_harness.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"

using namespace zxtest;

namespace {

using Codes = std::vector<std::pair<int, int>>;

HostImage imageOf(int32_t width, int32_t height, int32_t bits, Bytes indices)
{
    HostImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.indices = std::move(indices);
    return image;
}

// Width of a code written while the next code to assign is next: a code
// gets the width of the largest code assigned so far, or of the one about to
// be assigned when it is the first of a new width.
int widthWhileNext(int next, int initialWidth)
{
    int width = initialWidth;
    while (width < 12 && next > (1 << width))
        ++width;
    return width;
}

// The codes an encoder must write for pixels in which it can match nothing:
// every pixel is a literal code, and a clear code follows the code written
// when all 4096 codes are taken.
Codes literalStream(const Bytes& pixels, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int initialWidth = minCodeSize + 1;
    Codes codes{{clear, initialWidth}};
    int next = clear + 2;
    for (size_t i = 0; i + 1 < pixels.size(); ++i) {
        codes.push_back({pixels[i], widthWhileNext(next, initialWidth)});
        if (next == 4096) {
            codes.push_back({clear, 12});
            next = clear + 2;
        } else {
            ++next;
        }
    }
    codes.push_back({pixels.back(), widthWhileNext(next, initialWidth)});
    codes.push_back({clear + 1, widthWhileNext(next + 1, initialWidth)});
    return codes;
}

Bytes asDataBlocks(const Codes& codes) { return splitSubBlocks(packCodes(codes), 254); }

void expectGiflibDecodes(const HostImage& image, int minCodeSize, bool interlaced,
                         const Bytes& data)
{
    const GiflibFile gif = giflibRead(wrapAsGif(image, minCodeSize, interlaced, data));
    ASSERT_TRUE(gif.ok) << "giflib error " << gif.error;
    ASSERT_EQ(gif.images.size(), 1u);
    EXPECT_EQ(gif.images[0].indices, image.indices);
}

} // namespace

TEST(LzwEncode, SinglePixelIsClearIndexEndInThreeBits)
{
    HostImage image = imageOf(1, 1, 1, {0});
    const EncodeOutcome out = encodeImage(image, 2, false);
    EXPECT_EQ(out.result, FLT_OK);
    EXPECT_EQ(out.bytes, (Bytes{0x02, 0x44, 0x01}));
}

TEST(LzwEncode, EmptyBitmapFetchesNoRowAndWritesClearAndEnd)
{
    for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        HostImage image = imageOf(width, height, 1, {});
        image.bottomUp = true;
        const EncodeOutcome out = encodeImage(image, 2, false);
        EXPECT_EQ(out.result, FLT_OK);
        EXPECT_EQ(out.bytes, (Bytes{0x01, 0x2C})) << width << "x" << height; // codes 4, 5
        EXPECT_TRUE(image.rowIndexes.empty());
    }
}

// 9-bit codes: a clear code, one per pixel and an end code. 223 pixels make
// 225 codes, 2025 bits: exactly one full sub-block and nothing after it.
TEST(LzwEncode, SubBlocksHold254Bytes)
{
    struct Case {
        size_t pixels;
        std::vector<size_t> blockSizes;
    };
    for (const Case& c : {Case{222, {252}}, Case{223, {254}}, Case{224, {254, 1}},
                          Case{450, {254, 254, 25}}}) {
        const Bytes pixels = distinctPairPixels(c.pixels);
        HostImage image = imageOf(int32_t(c.pixels), 1, 8, pixels);
        const EncodeOutcome out = encodeImage(image, 8, false);
        ASSERT_EQ(out.result, FLT_OK);
        EXPECT_EQ(out.bytes, asDataBlocks(literalStream(pixels, 8))) << c.pixels << " pixels";
        std::vector<size_t> sizes;
        for (size_t at = 0; at < out.bytes.size(); at += 1 + out.bytes[at])
            sizes.push_back(out.bytes[at]);
        EXPECT_EQ(sizes, c.blockSizes) << c.pixels << " pixels";
    }
}

// Widths grow at 512, 1024 and 2048; when code 4095 has been assigned the
// next code is written in 12 bits, then a clear code in 12 bits, and the
// codes after it start again at 9 bits.
TEST(LzwEncode, ClearCodeIn12BitsAfterAll4096Codes)
{
    const Bytes pixels = distinctPairPixels(100 * 50);
    std::set<std::pair<int, int>> pairs;
    for (size_t i = 0; i + 1 < pixels.size(); ++i)
        pairs.insert({pixels[i], pixels[i + 1]});
    ASSERT_EQ(pairs.size(), pixels.size() - 1) << "the fixture must repeat no pair";
    HostImage image = imageOf(100, 50, 8, pixels);
    const EncodeOutcome out = encodeImage(image, 8, false);
    ASSERT_EQ(out.result, FLT_OK);

    const Codes expected = literalStream(pixels, 8);
    EXPECT_EQ(expected[3839], (std::pair<int, int>{pixels[3838], 12}));
    EXPECT_EQ(expected[3840], (std::pair<int, int>{256, 12}));
    EXPECT_EQ(expected[3841], (std::pair<int, int>{pixels[3839], 9}));
    EXPECT_EQ(out.bytes, asDataBlocks(expected));
    expectGiflibDecodes(image, 8, false, out.bytes);
}

// The table is the compress program's hash: (pixel << 12) + prefix keys in
// slot (pixel << 4) XOR prefix, probing downwards by 5003 - slot. A probe
// stops at a slot holding key 0, the string (0, 0), and the new string
// takes that slot: the encoder forgets (0, 0) and writes it out again as
// two codes where a full dictionary would use one.
TEST(LzwEncode, ProbeStopsAtKeyZeroAndOverwritesIt)
{
    // (16, 1) takes slot 0; (0, 0) probes to slot 5002; (32, 2) probes to
    // 5002 as well, finds key 0 there and takes the slot.
    const Bytes pixels{16, 1, 0, 0, 32, 2, 0, 0};
    HostImage image = imageOf(8, 1, 8, pixels);
    const EncodeOutcome out = encodeImage(image, 8, false);
    ASSERT_EQ(out.result, FLT_OK);
    const Codes expected{{256, 9}, {16, 9}, {1, 9}, {0, 9}, {0, 9},
                         {32, 9},  {2, 9},  {0, 9}, {0, 9}, {257, 9}};
    EXPECT_EQ(out.bytes, asDataBlocks(expected));
    EXPECT_NE(joinSubBlocks(out.bytes), lzwCompress(pixels, 8)) << "a full dictionary differs";
    expectGiflibDecodes(image, 8, false, out.bytes);
}

TEST(LzwEncode, RowsAreFetchedInGifOrder)
{
    struct Case {
        int32_t height;
        bool interlaced;
        bool bottomUp;
        std::vector<int32_t> rowIndexes;
    };
    const Case cases[] = {
        {4, false, false, {0, 1, 2, 3}},
        {4, false, true, {3, 2, 1, 0}},
        {1, true, false, {0}},
        {3, true, false, {0, 2, 1}},
        {10, true, false, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {10, true, true, {9, 1, 5, 7, 3, 8, 6, 4, 2, 0}},
        {5, true, false, {0, 4, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        HostImage image = imageOf(7, c.height, 4, gradientIndices(7, c.height, 16));
        image.bottomUp = c.bottomUp;
        const EncodeOutcome out = encodeImage(image, 4, c.interlaced);
        ASSERT_EQ(out.result, FLT_OK);
        EXPECT_EQ(image.rowIndexes, c.rowIndexes)
            << "height " << c.height << (c.interlaced ? " interlaced" : "")
            << (c.bottomUp ? " bottom-up" : "");
    }
}

TEST(LzwEncode, RoundTripsThroughGiflibAtEveryDepth)
{
    for (int32_t bits = 1; bits <= 8; ++bits) {
        for (bool interlaced : {false, true}) {
            for (bool bottomUp : {false, true}) {
                const int32_t width = 61, height = 37;
                Bytes indices(size_t(width * height));
                uint32_t seed = 12345u + uint32_t(bits);
                for (size_t i = 0; i < indices.size(); ++i) {
                    seed = seed * 1103515245u + 12345u;
                    // Runs and noise, so that strings both grow and break.
                    indices[i] = uint8_t(((i / 5) + (seed >> 29)) & ((1u << bits) - 1));
                }
                HostImage image = imageOf(width, height, bits, indices);
                image.bottomUp = bottomUp;
                const int minCodeSize = bits <= 1 ? 2 : bits;
                const EncodeOutcome out = encodeImage(image, minCodeSize, interlaced);
                ASSERT_EQ(out.result, FLT_OK);
                SCOPED_TRACE(testing::Message() << bits << " bits" << (interlaced ? " interlaced" : "")
                                                << (bottomUp ? " bottom-up" : ""));
                expectGiflibDecodes(image, minCodeSize, interlaced, out.bytes);
            }
        }
    }
}

TEST(LzwEncode, FailingRowCallbackEndsAtOnceWithItsResult)
{
    const int32_t width = 300, height = 40;
    Bytes indices(size_t(width * height));
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t((i * 7919u) >> 3);
    HostImage whole = imageOf(width, height, 8, indices);
    const Bytes complete = encodeImage(whole, 8, false).bytes;

    for (int32_t failOn : {0, 1, 25, height - 1}) {
        HostImage image = imageOf(width, height, 8, indices);
        image.failOnFetch = failOn;
        const EncodeOutcome out = encodeImage(image, 8, false);
        EXPECT_EQ(out.result, -42);
        EXPECT_EQ(image.rowIndexes.size(), size_t(failOn + 1)) << "no row after the failing one";
        // Only whole sub-blocks reached the file, the same as a complete run's.
        EXPECT_EQ(out.bytes.size() % 255, 0u) << "fail on fetch " << failOn;
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), complete.begin()));
        if (failOn == 0) {
            EXPECT_TRUE(out.bytes.empty());
        }
    }
}

// A failing device and a full disk, at every byte the encoder writes: the
// result is a write failure, never success, and no row is asked for after
// the failure was seen.
TEST(LzwEncode, EveryWriteIsChecked)
{
    const int32_t width = 64, height = 48;
    Bytes indices(size_t(width * height));
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t((i * 2654435761u) >> 27);
    HostImage whole = imageOf(width, height, 8, indices);
    const size_t total = encodeImage(whole, 8, false).bytes.size();
    ASSERT_GT(total, 3 * 255u);

    Accounting accounting;
    for (int failingDevice = 0; failingDevice < 2; ++failingDevice) {
        for (size_t n = 0; n < total; ++n) {
            HostImage image = imageOf(width, height, 8, indices);
            if (failingDevice)
                krnTestFailWritesAfter(int64_t(n));
            else
                krnTestLimitFileSize(int64_t(n));
            const EncodeOutcome out = encodeImage(image, 8, false);
            krnTestReset();
            ASSERT_EQ(out.result, FLT_WRITE_FAILED) << "after " << n << " bytes";
            ASSERT_LE(out.bytes.size(), n);
        }
    }
    accounting.expectBalanced();
}

TEST(LzwEncode, PutCodePacksLeastSignificantBitFirst)
{
    const std::string path = tempPath("codes.bin");
    LzwEncoder encoder{};
    encoder.maxBits = 12;
    encoder.codeCeiling = 4096;
    encoder.hashSize = kLzwHashSize;
    encoder.initCodeSize = 3;
    encoder.codeSize = 3;
    encoder.maxCode = 7;
    encoder.clearCode = 4;
    encoder.endCode = 5;
    encoder.nextCode = 6;
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE);
    ASSERT_GE(file, 0);
    uint8_t buffer[64];
    OutputBuffer out = gifOutputStart(file, 0, buffer, sizeof buffer);
    encoder.out = &out;
    for (int code : {4, 1, 3, 5})
        lzwPutCode(&encoder, code);
    EXPECT_EQ(gifOutputFlush(out), FLT_OK);
    krnFileClose(file);
    EXPECT_EQ(readFile(path), asDataBlocks({{4, 3}, {1, 3}, {3, 3}, {5, 3}}));
}
