// The LZW decoder on its own, reading sub-blocks from a kernel file.
#include "decode/lzw_decode.h"

#include <gtest/gtest.h>

#include <random>

#include "lzw_streams.h"
#include "support/files.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"
#include "kernel/testing.h"

using namespace zxtest;

namespace {

// A decoder over a file holding the given bytes (sub-blocks and whatever
// follows them), with its own table and stack.
struct DecoderFixture {
    int32_t file = -1;
    void* table = nullptr;
    void* stack = nullptr;
    LzwDecoder decoder{};
    int32_t setup = 0;

    DecoderFixture(int minCodeSize, const Bytes& fileBytes)
    {
        std::string path = tempPath("lzw.bin");
        writeFile(path, fileBytes);
        file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        table = krnMemAllocZeroed(kLzwTableBytes, 1);
        stack = krnMemAlloc(kLzwStackBytes);
        setup = lzwSetupDecoder(&decoder, minCodeSize, table, stack);
    }
    ~DecoderFixture()
    {
        krnMemFree(stack);
        krnMemFree(table);
        krnFileClose(file);
    }
    // Rows of the given widths until one fails; the indices decoded and the
    // first failure (0 when none).
    int32_t decode(const std::vector<uint32_t>& widths, Bytes& out)
    {
        for (uint32_t w : widths) {
            Bytes row(w + 1, 0xEE);
            int32_t result = lzwDecodeRow(&decoder, file, row.data(), w);
            EXPECT_EQ(row[w], 0xEE) << "wrote past the row";
            if (result != 0)
                return result;
            out.insert(out.end(), row.begin(), row.begin() + w);
        }
        return 0;
    }
    uint32_t position() const { return krnFileSeek(file, 0, KRN_SEEK_CUR); }
};

Bytes asSubBlocks(const Bytes& data, int chunk, const Bytes& after = {})
{
    GifBuilder b;
    b.subBlocks(data, chunk);
    b.raw(after);
    return b.bytes;
}

std::vector<uint32_t> rowsOf(uint32_t width, size_t total)
{
    std::vector<uint32_t> widths;
    for (size_t done = 0; done < total; done += width)
        widths.push_back(uint32_t(std::min<size_t>(width, total - done)));
    return widths;
}

Bytes noise(size_t n, int colors, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& v : out)
        v = uint8_t(rng() % uint32_t(colors));
    return out;
}

// Runs of a few colours: long strings, a table filled several times over.
Bytes runs(size_t n, int colors)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t((i / 7 + i / 131) % size_t(colors));
    return out;
}

// Stretches of noise and of runs taking turns: strings short and long on
// the average in turn, so that the decoder changes its way of writing them
// within a page and within a row.
Bytes noiseAndRuns(size_t n, int colors)
{
    Bytes noisy = noise(n, colors, 6);
    Bytes flat = runs(n, colors);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (i / 1500) % 2 ? flat[i] : noisy[i];
    return out;
}

} // namespace

TEST(LzwDecode, RoundTripsAtEveryCodeSizeRowWidthAndSubBlockLength)
{
    struct Case {
        int minCodeSize;
        Bytes indices;
    };
    std::vector<Case> cases = {
        {2, noise(5000, 4, 1)},     {2, runs(40000, 4)},   {3, noise(3000, 8, 2)},
        {4, gradientIndices(97, 31, 16)}, {8, noise(60000, 256, 3)}, {8, runs(90000, 256)},
        {8, noise(20000, 3, 4)},    {9, noise(9000, 256, 5)}, {11, runs(50000, 200)},
        {8, Bytes(30000, 7)},       {8, Bytes(1, 200)},      {8, noiseAndRuns(60000, 16)},
    };
    for (const Case& c : cases) {
        for (int chunk : {1, 2, 3, 254, 255}) {
            for (uint32_t width : {1u, 3u, 5u, 7u, 1000u, 70000u}) {
                SCOPED_TRACE("min " + std::to_string(c.minCodeSize) + " chunk " +
                             std::to_string(chunk) + " width " + std::to_string(width));
                const Bytes trailer = {0x3B};
                DecoderFixture f(c.minCodeSize, asSubBlocks(lzwCompress(c.indices, c.minCodeSize), chunk, trailer));
                Bytes out;
                ASSERT_EQ(f.decode(rowsOf(width, c.indices.size()), out), 0);
                EXPECT_EQ(out, c.indices);
            }
        }
    }
}

TEST(LzwDecode, LongStringsAtEveryOffsetOfTheRowEnd)
{
    // Runs of one index, one longer each time, then a run of two indices
    // taking turns: strings of every length up to some hundreds, each made
    // by a code equal to nextCode or by an older one. Every row width from
    // 1 to 40 puts their ends at every offset from the row's end.
    Bytes indices;
    for (int length = 1; length <= 160; ++length)
        indices.insert(indices.end(), size_t(length), uint8_t(length % 3));
    for (int k = 0; k < 3000; ++k)
        indices.push_back(uint8_t(k % 2 + 3));
    Bytes data = asSubBlocks(lzwCompress(indices, 3), 255);
    for (uint32_t width = 1; width <= 40; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        DecoderFixture f(3, data);
        Bytes out;
        ASSERT_EQ(f.decode(rowsOf(width, indices.size()), out), 0);
        EXPECT_EQ(out, indices);
    }
}

TEST(LzwDecode, TableFullWithoutClearDecodesFromTheFrozenTable)
{
    // 3839 codes after the first literal fill entries 258 to 4095; later
    // codes are 12 bits wide and use the table unchanged until a clear.
    CodeStream s(8);
    s.add({256, 1});
    Bytes expected = {1};
    for (int k = 0; k < 3839; ++k) {
        s.add({k % 200});
        expected.push_back(uint8_t(k % 200));
    }
    ASSERT_EQ(s.nextCode, 4096);
    // Entry 258 spells 1 0; entry 4095, made by k = 3837, spells 36 37.
    s.add({258, 4095, 258});
    for (uint8_t v : {1, 0, 36, 37, 1, 0})
        expected.push_back(v);
    s.add({256, 9, 258});
    for (uint8_t v : {9, 9, 9})
        expected.push_back(v);
    s.add({257});
    DecoderFixture f(8, asSubBlocks(s.bytes(), 255));
    Bytes out;
    ASSERT_EQ(f.decode({uint32_t(expected.size())}, out), 0);
    EXPECT_EQ(out, expected);
}

struct HandCase {
    const char* name;
    int minCodeSize;
    std::vector<int> codes;
    std::vector<uint32_t> rows;
    int32_t result;
    Bytes indices; // the rows that completed
};

class LzwHandMade : public testing::TestWithParam<HandCase> {};

TEST_P(LzwHandMade, DecodesAsTheCodesSay)
{
    const HandCase& c = GetParam();
    CodeStream s(c.minCodeSize);
    for (int code : c.codes)
        s.add({code});
    DecoderFixture f(c.minCodeSize, asSubBlocks(s.bytes(), 255));
    Bytes out;
    EXPECT_EQ(f.decode(c.rows, out), c.result);
    EXPECT_EQ(out, c.indices);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LzwHandMade,
    testing::Values(
        HandCase{"CodeEqualToNextCode", 2, {4, 1, 6, 7, 5}, {6}, 0, {1, 1, 1, 1, 1, 1}},
        // A code beyond nextCode decodes as nextCode, and nextCode's number
        // becomes the previous code: 6 then spells 1 1.
        HandCase{"CodeAboveNextCode", 2, {4, 1, 7, 6, 5}, {5}, 0, {1, 1, 1, 1, 1}},
        HandCase{"FirstCodeNotClear", 2, {2, 3, 6, 5}, {4}, 0, {2, 3, 2, 3}},
        // A string that runs past a row opens the next one.
        HandCase{"StringAcrossRows", 2, {4, 1, 2, 6, 7, 5}, {3, 3}, 0, {1, 2, 1, 2, 2, 1}},
        // Where a literal is due, every clear code resets the table again:
        // the code after the last one is the literal, at the reset width.
        HandCase{"ClearCodesInARow", 2, {4, 4, 4, 1, 6, 5}, {3}, 0, {1, 1, 1}},
        HandCase{"ClearCodesInARowAfterTheWidthGrew", 2,
                 {4, 1, 2, 6, 7, 8, 9, 10, 4, 4, 4, 3, 6, 5},
                 {19}, 0, {1, 2, 1, 2, 2, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        // An end code where the literal is due ends the data: the rest of
        // the row, and every later row, is index 0.
        HandCase{"EndCodeAsFirstCode", 2, {5, 0, 5}, {2, 3}, 0, {0, 0, 0, 0, 0}},
        HandCase{"EndCodeAfterClearCodes", 2, {4, 2, 4, 4, 5, 3}, {4}, 0, {2, 0, 0, 0}},
        // Any other code there is the literal, stored as its low bits
        // untested. A literal that is no root walks entries never written
        // (0, 0); clear codes in a row then lead back to sound strings.
        HandCase{"LiteralAboveTheRoots", 2, {4, 7, 6, 5}, {4}, 0, {7, 0, 0, 7}},
        HandCase{"ClearCodesInARowWhileWalking", 2, {4, 7, 6, 4, 4, 1, 6, 5}, {7}, 0,
                 {7, 0, 0, 7, 1, 1, 1}},
        HandCase{"EndCodeAfterAClearWhileWalking", 2, {4, 7, 6, 4, 5, 1}, {4, 2}, 0,
                 {7, 0, 0, 7, 0, 0}},
        // An end code completes its row early; the rest of that row and
        // every later row are index 0, with nothing more read.
        HandCase{"EndCodeCompletesTheRow", 2, {4, 3, 3, 5, 1, 1}, {4, 3}, 0, {3, 3, 0, 0, 0, 0, 0}},
        HandCase{"MinimumCodeSize0", 0, {1, 0, 0, 3, 2}, {4, 1}, 0, {0, 0, 0, 0, 0}},
        HandCase{"MinimumCodeSize1", 1, {2, 1, 0, 4, 3}, {4}, 0, {1, 0, 1, 0}},
        HandCase{"MinimumCodeSize11", 11, {2048, 300, 2050, 2049}, {3}, 0, {44, 44, 44}},
        // Data ending while indices are wanted; the last byte's padding
        // bits are codes too.
        HandCase{"DataEndsAtTheTerminator", 2, {4, 1, 2}, {2, 2, 2}, FLT_READ_FAILED, {1, 2, 0, 0}},
        // Chains that loop: 6 -> 7 -> 6 once the literal 7 has no entry.
        HandCase{"LoopingPrefixChain", 2, {4, 7, 6, 7, 6}, {100}, FLT_LZW_OVERFLOW, {}}),
    [](const testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

TEST(LzwDecode, LiteralAfterClearWhenTheDataHadEndedIsBadFormat)
{
    // 3 + 3 + 3 + 3 + 4 bits: the clear code ends exactly at the last bit
    // of the data, so the refill before it reads the terminator.
    CodeStream s(2);
    s.add({4, 1, 1, 1, 4});
    ASSERT_EQ(s.bytes().size(), 2u);
    DecoderFixture f(2, asSubBlocks(s.bytes(), 255));
    Bytes out;
    EXPECT_EQ(f.decode({10}, out), FLT_BAD_FORMAT);
}

TEST(LzwDecode, DataEndingWithTheFileIsReadFailed)
{
    CodeStream s(8);
    s.add({256, 1, 2, 3, 4, 5, 6, 7, 8});
    Bytes blocks = asSubBlocks(s.bytes(), 255);
    blocks.pop_back(); // no terminator: the file ends
    DecoderFixture f(8, blocks);
    Bytes out;
    EXPECT_EQ(f.decode({5, 20}, out), FLT_READ_FAILED);
    EXPECT_EQ(out, Bytes({1, 2, 3, 4, 5}));
}

TEST(LzwDecode, EndCodeSkipsTheRestOfTheDataAndReadsNothingAfter)
{
    CodeStream s(2);
    s.add({4, 1, 5});
    Bytes data = s.bytes();
    GifBuilder b;
    b.raw({uint8_t(data.size())}).raw(data).raw({3, 9, 9, 9, 2, 9, 9, 0, 0x3B});
    DecoderFixture f(2, b.bytes);
    Bytes out;
    ASSERT_EQ(f.decode({3}, out), 0);
    EXPECT_EQ(out, Bytes({1, 0, 0}));
    EXPECT_TRUE(f.decoder.terminatorRead);
    EXPECT_EQ(f.position(), b.bytes.size() - 1);
    krnTestReset();
    Bytes later;
    ASSERT_EQ(f.decode({50, 50}, later), 0);
    KrnTestCounters counters{};
    krnTestCounters(&counters);
    EXPECT_EQ(counters.reads, 0);
    EXPECT_EQ(later, Bytes(100, 0));
}

TEST(LzwDecode, RowOfNoPixelsReadsNothing)
{
    DecoderFixture f(8, asSubBlocks(lzwCompress({1, 2, 3}, 8), 255));
    krnTestReset();
    EXPECT_EQ(lzwDecodeRow(&f.decoder, f.file, nullptr, 0), 0);
    KrnTestCounters counters{};
    krnTestCounters(&counters);
    EXPECT_EQ(counters.reads, 0);
}

TEST(LzwDecode, MinimumCodeSizeAbove11IsRefused)
{
    for (int size : {12, 13, 255}) {
        DecoderFixture f(size, asSubBlocks({0}, 255));
        EXPECT_EQ(f.setup, FLT_BAD_FORMAT) << size;
    }
}

TEST(LzwDecode, ReadsEachSubBlockWithTheCountAfterItInOneRead)
{
    Bytes indices = noise(20000, 256, 9);
    Bytes data = lzwCompress(indices, 8);
    Bytes blocks = asSubBlocks(data, 255);
    DecoderFixture f(8, blocks);
    krnTestReset();
    Bytes out;
    ASSERT_EQ(f.decode({uint32_t(indices.size())}, out), 0);
    KrnTestCounters counters{};
    krnTestCounters(&counters);
    // The first count byte alone, then each sub-block's data with the
    // count after it; every byte once, up to the terminator.
    int64_t dataBlocks = int64_t((data.size() + 254) / 255);
    EXPECT_EQ(counters.reads, dataBlocks + 1);
    EXPECT_EQ(counters.bytesRead, int64_t(blocks.size()));
    EXPECT_EQ(out, indices);
}

TEST(LzwDecode, SkippingWhatIsLeftReadsTheBytesTheDecoderDidNot)
{
    // After a first row that needs only part of the data, the rest is
    // skipped: the count read ahead is not read again, and the file ends
    // up after the terminator, whatever row width stopped the decoding.
    Bytes indices = noise(5000, 256, 10);
    Bytes blocks = asSubBlocks(lzwCompress(indices, 8), 100, {0x3B});
    for (uint32_t first : {1u, 150u, 1000u, 4999u, 5000u}) {
        SCOPED_TRACE("first row " + std::to_string(first));
        DecoderFixture f(8, blocks);
        krnTestReset();
        Bytes out;
        ASSERT_EQ(f.decode({first}, out), 0);
        EXPECT_EQ(lzwSkipRemainingData(&f.decoder, f.file), FLT_OK);
        KrnTestCounters counters{};
        krnTestCounters(&counters);
        EXPECT_EQ(f.position(), blocks.size() - 1);
        EXPECT_LT(counters.bytesRead, int64_t(blocks.size()));
        EXPECT_EQ(out, Bytes(indices.begin(), indices.begin() + first));
    }
}
