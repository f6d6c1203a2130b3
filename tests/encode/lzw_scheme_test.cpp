// The encoder against the hashing scheme done the plain way, one step at a
// time: for every picture the bytes must be the same. The pictures are the
// corpus, noise that fills the table many times over, and pictures made to
// add (0, 0) behind a taken slot 0 again and again, where the scheme's
// probe stops at key 0 and forgets that string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "encode_harness.h"
#include "support/files.h"
#include "support/giflib_oracle.h"

using namespace zxtest;

namespace {

// The scheme with its own block of 254 bytes and its 5003-slot tables.
class PlainScheme {
public:
    explicit PlainScheme(int minCodeSize)
        : initCodeSize_(minCodeSize + 1), clearCode_(1 << minCodeSize), endCode_(clearCode_ + 1)
    {
    }

    // The data sub-blocks of pixels, taken in the order given.
    Bytes encode(const Bytes& pixels)
    {
        codeSize_ = initCodeSize_;
        maxCode_ = (1 << codeSize_) - 1;
        nextCode_ = clearCode_ + 2;
        std::fill(std::begin(hashTable_), std::end(hashTable_), -1);
        putCode(clearCode_);
        int prefix = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            const int c = pixels[i];
            const int key = (c << 12) + prefix;
            int slot = (c << 4) ^ prefix;
            if (hashTable_[slot] == key) {
                prefix = int(codeTable_[slot]);
                continue;
            }
            if (hashTable_[slot] >= 0) {
                const int step = slot == 0 ? 1 : kSize - slot;
                for (;;) {
                    slot -= step;
                    if (slot < 0)
                        slot += kSize;
                    if (hashTable_[slot] == key || hashTable_[slot] <= 0)
                        break;
                }
                if (hashTable_[slot] == key) {
                    prefix = int(codeTable_[slot]);
                    continue;
                }
                keyZeroStops += hashTable_[slot] == 0 ? 1 : 0;
            }
            putCode(prefix);
            ++misses;
            prefix = c;
            if (nextCode_ < 4096) {
                codeTable_[slot] = uint32_t(nextCode_++);
                hashTable_[slot] = key;
            } else {
                std::fill(std::begin(hashTable_), std::end(hashTable_), -1);
                ++clears;
                clearPending_ = true;
                nextCode_ = clearCode_ + 2;
                putCode(clearCode_);
            }
        }
        putCode(prefix);
        putCode(endCode_);
        return out_;
    }

    int keyZeroStops = 0; // probes that ended at the string (0, 0)
    int misses = 0;       // pixels that did not extend a known string
    int clears = 0;       // clear codes for a full table

private:
    static constexpr int kSize = 5003;

    void putCode(int code)
    {
        bitBuffer_ &= (1u << bitCount_) - 1;
        bitBuffer_ = bitCount_ > 0 ? (uint32_t(code) << bitCount_) | bitBuffer_ : uint32_t(code);
        bitCount_ += codeSize_;
        while (bitCount_ >= 8)
            putByte();
        if (clearPending_) {
            codeSize_ = initCodeSize_;
            maxCode_ = (1 << codeSize_) - 1;
            clearPending_ = false;
        } else if (nextCode_ > maxCode_) {
            ++codeSize_;
            maxCode_ = codeSize_ == 12 ? 4096 : (1 << codeSize_) - 1;
        }
        if (code == endCode_) {
            while (bitCount_ > 0)
                putByte();
            if (blockLength_ > 0)
                writeBlock();
        }
    }

    void putByte()
    {
        block_[blockLength_++] = uint8_t(bitBuffer_);
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
        if (blockLength_ == 254)
            writeBlock();
    }

    void writeBlock()
    {
        out_.push_back(uint8_t(blockLength_));
        out_.insert(out_.end(), block_, block_ + blockLength_);
        blockLength_ = 0;
    }

    int initCodeSize_, clearCode_, endCode_;
    int codeSize_ = 0, maxCode_ = 0, nextCode_ = 0;
    bool clearPending_ = false;
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    uint8_t block_[256] = {};
    int blockLength_ = 0;
    int32_t hashTable_[kSize] = {};
    uint32_t codeTable_[kSize] = {};
    Bytes out_;
};

struct Picture {
    std::string name;
    int width = 0, height = 0, bits = 8;
    Bytes indices;
};

// Our encoder's bytes and the plain scheme's for one picture, encoded with
// the tables given or fresh ones; returns the scheme, which has counted its
// steps.
PlainScheme expectSameBytes(const Picture& p, LzwTables* tables = nullptr)
{
    HostImage image;
    image.width = p.width;
    image.height = p.height;
    image.bitsPerPixel = p.bits;
    image.indices = p.indices;
    const int minCodeSize = p.bits <= 1 ? 2 : p.bits;
    const EncodeOutcome ours = tables ? encodeImage(image, minCodeSize, false, *tables)
                                      : encodeImage(image, minCodeSize, false);
    EXPECT_EQ(ours.result, FLT_OK) << p.name;
    PlainScheme scheme(minCodeSize);
    const Bytes expected = scheme.encode(p.indices);
    EXPECT_EQ(ours.bytes.size(), expected.size()) << p.name;
    EXPECT_TRUE(ours.bytes == expected) << p.name << " differs from the plain scheme";
    return scheme;
}

int depthFor(const Bytes& indices)
{
    const int maxIndex = *std::max_element(indices.begin(), indices.end());
    int bits = 1;
    while ((1 << bits) <= maxIndex)
        ++bits;
    return bits;
}

uint32_t nextNoise(uint32_t& seed)
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

} // namespace

TEST(LzwScheme, CorpusImagesGiveTheSchemesBytes)
{
    size_t pictures = 0;
    for (const std::string& path : corpusGifs()) {
        const GiflibFile source = giflibRead(path);
        if (!source.ok)
            continue; // damaged on purpose
        for (size_t i = 0; i < source.images.size(); ++i) {
            const GiflibImage& page = source.images[i];
            if (page.width == 0 || page.height == 0)
                continue;
            for (int bits : {depthFor(page.indices), 8}) {
                expectSameBytes({path + " image " + std::to_string(i) + " at " + std::to_string(bits),
                                 page.width, page.height, bits, page.indices});
                ++pictures;
            }
        }
    }
    EXPECT_GT(pictures, 20u);
}

// Noise at every depth, on pictures large enough to fill the table many
// times, in rows of several widths.
TEST(LzwScheme, NoiseGivesTheSchemesBytes)
{
    uint32_t seed = 2463534242u;
    for (int bits = 1; bits <= 8; ++bits) {
        for (int width : {1, 7, 640}) {
            Picture p{"noise at " + std::to_string(bits) + " bits, width " + std::to_string(width),
                      width,
                      60000 / width,
                      bits,
                      {}};
            for (int i = 0; i < p.width * p.height; ++i) {
                // Runs of a colour among the noise, for strings of every length.
                const uint32_t r = nextNoise(seed);
                const uint32_t colour = (r >> 8) & ((1u << bits) - 1);
                p.indices.push_back(uint8_t((r & 3) == 0 && i > 0 ? p.indices.back() : colour));
            }
            expectSameBytes(p);
        }
    }
}

// Pixels 16 c followed by c take slot 0 of the scheme's hash before a run of
// zeros adds (0, 0); strings starting at slot 0 then probe past it. Every
// table of this picture forgets (0, 0) at least once.
TEST(LzwScheme, KeyZeroBehindATakenSlotZeroGivesTheSchemesBytes)
{
    uint32_t seed = 88172645u;
    for (int width : {5, 300}) {
        Picture p{"slot zero, width " + std::to_string(width), width, 200000 / width, 8, {}};
        for (int i = 0; i < p.width * p.height; ++i) {
            const uint32_t r = nextNoise(seed);
            const uint32_t c = 1 + (r >> 4) % 8;
            switch (r & 7) {
            case 0:
                p.indices.push_back(uint8_t(16 * c));
                p.indices.push_back(uint8_t(c));
                break;
            case 1:
            case 2:
                p.indices.push_back(0);
                break;
            default:
                p.indices.push_back(uint8_t(r >> 12));
            }
        }
        p.indices.resize(size_t(p.width * p.height));
        EXPECT_GT(expectSameBytes(p).keyZeroStops, 10)
            << "the picture should make probes stop at key 0";
    }
}

// Runs of a few colours, as in flat pictures: nearly every pixel extends a
// known string, so the encoder takes the pixels two at a time where it can,
// and the table fills and starts afresh many times, in the middle of rows.
// In the second picture a pixel 16 c followed by c now and then comes
// before the first two zeros of a table, so that the scheme's hash takes
// over from such a stretch. The pictures share one set of tables, as the
// save driver's memory comes: each encoding starts from what the one before
// left there.
TEST(LzwScheme, RunsGiveTheSchemesBytes)
{
    uint32_t seed = 362436069u;
    std::vector<Picture> pictures;
    for (bool slotZero : {false, true}) {
        Picture p{slotZero ? "runs with slot zero taken" : "runs", 997, 1200, 8, {}};
        const size_t pixels = size_t(p.width * p.height);
        while (p.indices.size() < pixels) {
            const uint32_t r = nextNoise(seed);
            if (slotZero && (r & 31) == 0) {
                const uint32_t c = 1 + (r >> 5) % 15;
                p.indices.insert(p.indices.end(), {uint8_t(16 * c), uint8_t(c), 0, 0, 0});
            }
            p.indices.insert(p.indices.end(), 1 + (r >> 16) % 24, uint8_t((r >> 8) & 3));
        }
        p.indices.resize(pixels);
        pictures.push_back(std::move(p));
    }
    const auto tables = std::make_unique<LzwTables>();
    for (const Picture* p : {&pictures[0], &pictures[1], &pictures[0]}) {
        const PlainScheme scheme = expectSameBytes(*p, tables.get());
        const size_t pixels = p->indices.size();
        EXPECT_GT(scheme.clears, 16) << p->name << ": the table should start afresh many times";
        EXPECT_LT(size_t(scheme.misses) * 8, pixels) << p->name << ": misses should be rare";
        if (p == &pictures[1]) {
            EXPECT_GT(scheme.keyZeroStops, 0) << p->name << ": the hash should have taken over";
        }
    }
}

// Long runs of one colour, as in charts and drawings, where the encoder
// takes a run that its run table knows at once: runs of every length from
// one pixel to several rows, runs that end before the one learnt last,
// runs that go on past a row's end and past a clear code, and the strings
// of one colour that grow by a pixel at each miss. The pictures share one
// set of tables.
TEST(LzwScheme, LongRunsGiveTheSchemesBytes)
{
    uint32_t seed = 521288629u;
    std::vector<Picture> pictures;
    // A chart: a background with grid lines and a curve two pixels thick.
    Picture chart{"chart", 1201, 400, 8, {}};
    for (int y = 0; y < chart.height; ++y)
        for (int x = 0; x < chart.width; ++x)
            chart.indices.push_back(x % 97 == 0 || y % 61 == 0                     ? 200
                                    : std::abs(y - (200 + (x * 7) % 150 - 75)) < 2 ? 3
                                                                                   : 255);
    pictures.push_back(std::move(chart));
    // Runs of random lengths up to 700 of three colours, in narrow and
    // wide rows.
    for (int width : {13, 640}) {
        Picture p{"long runs, width " + std::to_string(width), width, 300000 / width, 8, {}};
        const size_t pixels = size_t(p.width * p.height);
        while (p.indices.size() < pixels) {
            const uint32_t r = nextNoise(seed);
            p.indices.insert(p.indices.end(), 1 + (r >> 8) % 700, uint8_t(r & 3) * 60);
        }
        p.indices.resize(pixels);
        pictures.push_back(std::move(p));
    }
    // One colour everywhere, and one colour with a pixel of another now
    // and then.
    pictures.push_back({"one colour", 1000, 300, 8, Bytes(300000, 7)});
    Picture speckled{"speckled", 1000, 300, 2, Bytes(300000, 1)};
    for (size_t i = 0; i < speckled.indices.size(); i += 1 + nextNoise(seed) % 3000)
        speckled.indices[i] = 2;
    pictures.push_back(std::move(speckled));

    const auto tables = std::make_unique<LzwTables>();
    for (const Picture& p : pictures)
        expectSameBytes(p, tables.get());
    expectSameBytes(pictures[0], tables.get());
}

// Pictures of a few pixels to a few thousand, which use a string table
// sized to them, at every size where that table's size changes and beside
// it: pixels that no string matches, noise with runs, and pixels 16 c
// followed by c before zeros, so that the scheme's hash takes over in a
// small table too. Pictures of one size follow each other on one set of
// tables, first empty, then as a large picture left them: a string that a
// small table put past its end would survive the next picture's clearing
// and give it a code it never made.
TEST(LzwScheme, SmallPicturesOnUsedTablesGiveTheSchemesBytes)
{
    uint32_t seed = 1442695041u;
    const auto tables = std::make_unique<LzwTables>();
    int keyZeroStops = 0;
    for (int bits : {1, 4, 8}) {
        const int clearCode = bits <= 1 ? 4 : 1 << bits;
        for (int tableCodes = 16; tableCodes <= 4096; tableCodes *= 2) {
            const int edge = tableCodes - clearCode - 1; // the most pixels of that size
            for (int pixels : {edge - 1, edge, edge + 1}) {
                if (pixels < 1)
                    continue;
                for (int kind : {0, 1, 2}) {
                    const int width = pixels % 7 == 0 ? 7 : pixels;
                    Picture p{std::to_string(pixels) + " pixels at " + std::to_string(bits) +
                                  " bits, kind " + std::to_string(kind),
                              width,
                              pixels / width,
                              bits,
                              {}};
                    if (kind == 0 && bits == 8)
                        p.indices = distinctPairPixels(size_t(pixels));
                    while (p.indices.size() < size_t(pixels)) {
                        const uint32_t r = nextNoise(seed);
                        const uint32_t c = 1 + (r >> 4) % 8;
                        if (kind == 2 && bits == 8 && (r & 7) == 0)
                            p.indices.insert(p.indices.end(), {uint8_t(16 * c), uint8_t(c), 0, 0});
                        p.indices.insert(p.indices.end(), 1 + (r >> 16) % (kind + 1),
                                         uint8_t((r >> 8) & ((1u << bits) - 1)));
                    }
                    p.indices.resize(size_t(pixels));
                    keyZeroStops += expectSameBytes(p, tables.get()).keyZeroStops;
                }
            }
        }
        Picture noise{"a large picture between", 640, 100, bits, {}};
        for (int i = 0; i < noise.width * noise.height; ++i)
            noise.indices.push_back(uint8_t(i % 5 == 0 ? 1 : nextNoise(seed) & ((1u << bits) - 1)));
        expectSameBytes(noise, tables.get());
    }
    EXPECT_GT(keyZeroStops, 0) << "the hash should have taken over in some small picture";
}
