// The LZW encoder: the hashing scheme of the Unix compress program as GIF
// uses it. Strings are (prefix code, pixel) pairs in an open-addressing hash
// with a secondary probe; codes grow to 12 bits and a clear code is sent only
// when all 4096 codes are taken. The output is fixed by the scheme, byte for
// byte, so every rule below (slot, probe, width, block size) is deliberate.
// Strings are looked up in a faster table of the encoder's own for as long
// as it gives the hash's answers (see Compression), two pixels at a time
// where a pair table knows them; encode/README.md gives the argument.
#include "encode/lzw_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encode/writers.h"
#include "stream/interlace.h"
#include "zxgif/kernel.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the code packer stores its bits as little-endian words");

constexpr int32_t kBlockData = 254;      // data bytes of a full sub-block
constexpr int32_t kStagedSubBlocks = 16; // sub-blocks staged before they go to the output
constexpr int32_t kStagedBytes = kStagedSubBlocks * kBlockData;
constexpr int32_t kStoreSlack = 16; // room for the 8-byte stores past the last byte

// The code packer: codes least significant bit first. A code goes out with
// the bits still waiting before it in one 8-byte store, so the bytes at out
// need 8 bytes of room past the last whole one.
struct CodePacker {
    uint64_t bits;     // bits not yet in a whole byte; those above bitCount are 0
    uint32_t bitCount; // 0 to 7 between codes
    uint8_t* out;      // where the next whole byte goes

    void pack(uint32_t code, uint32_t codeSize) { packBits(code, codeSize); }

    // Up to 56 bits at once: a group of codes already joined, lowest first.
    void packBits(uint64_t group, uint32_t groupBits)
    {
        bits |= group << bitCount;
        bitCount += groupBits;
        std::memcpy(out, &bits, sizeof bits);
        out += bitCount >> 3;
        bits >>= bitCount & ~7u;
        bitCount &= 7;
    }
};

// The code stream of one image: the packer, its bytes staged until they
// make whole sub-blocks that go to the output, and the width rules.
struct CodeStream {
    CodePacker packer;
    uint8_t* data;    // the staged bytes
    uint8_t* flushAt; // whole sub-blocks go to the output once packer.out reaches it
    OutputBuffer* output;
    int32_t codeSize;
    int32_t maxCode;
    int32_t nextCode;
    int32_t clearPending;
    int32_t initCodeSize;
    int32_t maxBits;
    int32_t codeCeiling;
    int32_t clearCode;
    int32_t endCode;

    // Whole sub-blocks to the output; the bytes after them move to the start.
    void flushWholeBlocks()
    {
        const int32_t held = int32_t(packer.out - data);
        const int32_t whole = held - held % kBlockData;
        gifPutSubBlocks(*output, data, uint32_t(whole), kBlockData);
        std::memmove(data, data + whole, size_t(held - whole));
        packer.out = data + (held - whole);
    }

    // One code, as a single step of the rules: its bits, then the width of
    // the code after it, which follows the code about to be assigned or
    // returns to the start after a clear code; the end code flushes all.
    void put(int32_t code)
    {
        packer.pack(uint32_t(code), uint32_t(codeSize));
        if (packer.out >= flushAt)
            flushWholeBlocks();
        if (clearPending) {
            codeSize = initCodeSize;
            maxCode = (1 << codeSize) - 1;
            clearPending = 0;
        } else if (nextCode > maxCode) {
            ++codeSize;
            maxCode = codeSize == maxBits ? codeCeiling : (1 << codeSize) - 1;
        }
        if (code == endCode)
            finish();
    }

    // The last bits, with zero high bits, and every byte staged, the last
    // sub-block as short as it comes.
    void finish()
    {
        if (packer.bitCount > 0)
            *packer.out++ = uint8_t(packer.bits);
        packer.bits = 0;
        packer.bitCount = 0;
        gifPutSubBlocks(*output, data, uint32_t(packer.out - data), kBlockData);
        packer.out = data;
    }

    bool failed() const { return output->failed; }

    // The smallest nextCode at which a new string changes more than the
    // table: the width grows, or the table is full.
    int32_t nextWidthChange() const { return maxCode < codeCeiling - 1 ? maxCode + 1 : codeCeiling; }
};

CodeStream streamOf(const LzwEncoder& e, uint8_t* data, int32_t held, int32_t flushSize)
{
    const uint32_t bitCount = uint32_t(e.bitCount);
    return {{e.bitBuffer & ((1u << bitCount) - 1u), bitCount, data + held},
            data,
            data + flushSize,
            e.out,
            e.codeSize,
            e.maxCode,
            e.nextCode,
            e.clearPending,
            e.initCodeSize,
            e.maxBits,
            e.codeCeiling,
            e.clearCode,
            e.endCode};
}

void storeStream(const CodeStream& s, LzwEncoder& e)
{
    e.codeSize = s.codeSize;
    e.maxCode = s.maxCode;
    e.nextCode = s.nextCode;
    e.clearPending = s.clearPending;
    e.bitBuffer = uint32_t(s.packer.bits);
    e.bitCount = int32_t(s.packer.bitCount);
}

// The host's rows in GIF order: straight, or the four interlace passes.
struct RowSource {
    SaveParams* params;
    BitmapDescriptor* hostBitmap;
    BitmapDescriptor* saveBitmap;
    uint8_t* row;
    uint32_t saveFlags;
    uintptr_t data1;
    uintptr_t data2;
    PaletteInfo* palette;
    int32_t height;
    bool interlaced;
    int32_t next; // picture row fetched next
    int32_t pass;
};

bool hasNextRow(const RowSource& src) { return src.next < src.height; }

// Fetches row src.next into the row buffer as one index byte per pixel and
// works out the row after it. Returns 1 or the row callback's result.
int32_t fetchRow(RowSource& src)
{
    const int32_t r = src.next;
    const int32_t rowIndex = src.hostBitmap->RowOrder == FLT_ROW_ORDER_BOTTOM_UP ? src.height - 1 - r : r;
    const int32_t result =
        src.params->RowCallback(src.hostBitmap, src.saveBitmap, src.row, rowIndex, 1,
                                src.saveFlags, src.data1, src.data2, src.palette);
    if (result != FLT_OK)
        return result;
    krnConvertRowDepth(src.row, src.saveBitmap->Width, src.saveBitmap->BitsPerPixel, 8, 1, 1,
                       src.palette->Palette, src.palette->Palette);

    if (!src.interlaced) {
        src.next = r + 1;
        return FLT_OK;
    }
    src.next = r + kInterlaceStep[src.pass];
    while (src.next >= src.height && src.pass < kInterlacePasses - 1) {
        ++src.pass;
        src.next = kInterlaceFirstRow[src.pass];
    }
    return FLT_OK;
}

// The slot of a string is (pixel << hashShift) XOR prefix, with hashShift
// 8 less the doublings that take the table to 65536 slots.
int32_t hashShiftFor(int32_t hashSize)
{
    int32_t doublings = 0;
    for (int64_t size = hashSize; size < 65536; size *= 2)
        ++doublings;
    return 8 - doublings;
}

// The slot at which the scheme's probe for key, the string (c, prefix), ends:
// the key's own, or the slot a new string takes. A probe goes down by step,
// wrapping at hashSize, and ends at a match, an empty slot (-1) or key 0,
// the string (0, 0), whose slot the new string then takes over.
inline int32_t hashSlot(const int32_t* hashTable, int32_t hashSize, int32_t hashShift, int32_t c,
                        int32_t prefix, int32_t key)
{
    int32_t slot = (c << hashShift) ^ prefix;
    int32_t found = hashTable[slot];
    if (found == key || found < 0)
        return slot;
    const int32_t step = slot == 0 ? 1 : hashSize - slot;
    do {
        slot -= step;
        if (slot < 0)
            slot += hashSize;
        found = hashTable[slot];
    } while (found != key && found > 0);
    return slot;
}

// The string table: words (key << 12) | code, 0 for an empty slot, probed
// upwards. The first slot is twice the prefix XOR a scramble of the pixel,
// cut to the table's size (halfMask, one less than half its slots). It is
// read as the pixel's half of the table (the even or the odd slots) and a
// pair of slots in it, so that the load waits for a single XOR once the
// prefix is known. No prefix reaches half the table's size (see
// stringHalfMask), so the XOR stays inside it.
constexpr uint32_t kCodeMask = kLzwCodes - 1;

inline uint32_t stringKey(uint32_t c, uint32_t prefix) { return (c << 12) | prefix; }

inline uint32_t pixelScramble(uint32_t c) { return (c * 0x85EBCA6Bu) >> 18; }
static_assert(2 * kCodeMask < kLzwStringSlots && (0xFFFFFFFFu >> 18) < kLzwStringSlots);

// A number that no code of an image of pixels pixels reaches: each pixel
// after the first adds one string at most, so its codes stay below
// clearCode + 1 + pixels.
uint32_t codeBoundOf(int32_t clearCode, int64_t pixels)
{
    return uint32_t(std::min<int64_t>(clearCode + 1 + pixels, kLzwCodes));
}

// One less than half the string table's slots for an image whose codes
// stay below codeBound. The table takes four slots for each of them,
// rounded up to a power of two: half of it holds every prefix, and it is
// never more than a quarter full, where probes seldom go past the first
// slot (a probe that does is a branch mispredicted). A picture of a few
// pixels thus clears a few KiB of table where a large one clears 64.
uint32_t stringHalfMask(uint32_t codeBound) { return 2 * std::bit_ceil(codeBound) - 1; }

inline uint32_t firstSlot(uint32_t halfMask, uint32_t c, uint32_t prefix)
{
    const uint32_t scramble = pixelScramble(c);
    return 2 * (prefix ^ ((scramble >> 1) & halfMask)) + (scramble & 1);
}

// The word in the first slot of (c, prefix).
inline uint32_t firstEntry(const uint32_t* strings, uint32_t halfMask, uint32_t c, uint32_t prefix)
{
    const uint32_t scramble = pixelScramble(c);
    const uint32_t* half = strings + (scramble & 1);
    asm(""
        : "+r"(half)); // a base of its own, not folded into the index
    return half[2 * size_t(prefix ^ ((scramble >> 1) & halfMask))];
}

// The code of (c, prefix) when entry, a word of the string table, holds it:
// the word's key bits cancel and leave the code, which is never 0.
// Anything else leaves 0 or a number above the largest code.
inline uint32_t codeIfMatched(uint32_t entry, uint32_t c, uint32_t prefix)
{
    return entry ^ (stringKey(c, prefix) << 12);
}

inline bool isCode(uint32_t matched) { return matched - 1 < kCodeMask; }

// The slot of (c, prefix) in the string table, where it is or where it goes;
// entry is that slot's word, 0 when the string is missing.
inline uint32_t findString(const uint32_t* strings, uint32_t halfMask, uint32_t c, uint32_t prefix,
                           uint32_t& entry)
{
    const uint32_t keyBits = stringKey(c, prefix) << 12;
    const uint32_t slotMask = 2 * halfMask + 1;
    uint32_t slot = firstSlot(halfMask, c, prefix);
    entry = firstEntry(strings, halfMask, c, prefix);
    // Occupied by another key: both the word and its key bits differ from
    // the key's, tested as one condition so that a hit and a miss look alike.
    while (std::min((entry ^ keyBits) >> 12, entry) != 0) {
        slot = (slot + 1) & slotMask;
        entry = strings[slot];
    }
    return slot;
}

// The pair table: for each code p, (epoch << 28) | (two pixels << 12) |
// code, the string p followed by the two pixels, as last found in the
// string table; 0 for none. Strings stay in the table until the next clear
// code, so a word of the current epoch is still true. A word of an older
// epoch belongs to a table before a clear code and never matches, and
// neither do the codes (below 4096, epoch 0) that the scheme's hash leaves
// in the table's memory while it decides.
constexpr uint32_t kPairEpochs = 16;

inline uint32_t pairKeyBits(uint32_t epoch, uint32_t twoPixels)
{
    return (epoch << 28) | (twoPixels << 12);
}

// The run table: for each code p, (epoch << 28) | (pixel << 20) | (count <<
// 12) | code, the string p followed by count copies of the pixel, as last
// learnt from hits and misses in the string table; 0 for none. Its words
// keep the pair table's epochs, and the scheme's hash never reaches its
// memory. Taking a run is taking its count hits at once: a hit writes no
// code and adds no string, so the codes come out as they would one by one.
// A run is learnt once kRunPixels (or one more, as pairs come) copies of
// its pixel were hits, and the next one starts where it ends, so that a
// long string of one pixel is taken kRunPixels at a time, and a word is
// never replaced by a shorter run that would fail where the longer one
// served.
constexpr uint32_t kRunPixels = 16;

inline uint32_t runWord(uint32_t epoch, uint32_t pixel, uint32_t count, uint32_t code)
{
    return (epoch << 28) | (pixel << 20) | (count << 12) | code;
}

inline uint32_t runCount(uint32_t word) { return (word >> 12) & 0xFF; }

// Whether the count pixels from pixel on, at least 8 (a run's), are all c.
inline bool allPixelsAre(const uint8_t* pixel, uint32_t count, uint32_t c)
{
    static_assert(kRunPixels >= 8);
    const uint64_t pattern = 0x0101010101010101ull * c;
    const auto eight = [](const uint8_t* at) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    for (uint32_t i = 0; i + 8 < count; i += 8)
        if (eight(pixel + i) != pattern)
            return false;
    return eight(pixel + count - 8) == pattern;
}

// The compression of one image: the code stream, the tables, the string
// matched so far and which table decides.
//
// The scheme's hash behaves as a plain dictionary but in one case: a probe
// that meets (0, 0) in a slot other than its first stops there, and the new
// string takes the slot over. (0, 0) starts its probe at slot 0, and no
// other probe comes back to slot 0 before it has passed every slot (5003 is
// prime), so that happens only once (0, 0) was added while slot 0 was taken,
// by a string (c, 16 c). Until then the string table decides alone; from
// then to the next clear code the hash, built from the keys in code order,
// decides as the scheme does.
struct Compression {
    CodeStream& s;
    uint32_t* strings; // the string table, the pair table and the run table ...
    uint32_t* pairs;
    uint32_t* runs;
    int32_t* hashTable; // ... or the scheme's hash and its codes, in the same memory
    uint32_t* codeTable;
    uint32_t epoch;     // of the pair and run tables' words, 1 to kPairEpochs - 1, or 0
                        // before they are first used in the image
    uint32_t halfMask;  // of the string table, sized to the image
    uint32_t codeBound; // no code of the image reaches it
    int32_t hashSize;
    int32_t hashShift;
    int32_t prefix;
    bool hashDecides;
    int32_t misses; // strings missed in the last stretch compressed with the string table

    uint32_t stringSlots() const { return 2 * (halfMask + 1); }
};

Compression compressionOf(CodeStream& s, LzwTables& tables, int32_t hashSize, int64_t pixels,
                          int32_t prefix)
{
    const uint32_t codeBound = codeBoundOf(s.clearCode, pixels);
    return {s,
            tables.words,
            tables.words + kLzwStringSlots,
            tables.words + kLzwStringSlots + kLzwCodes,
            reinterpret_cast<int32_t*>(tables.words),
            tables.words + hashSize,
            0,
            stringHalfMask(codeBound),
            codeBound,
            hashSize,
            hashShiftFor(hashSize),
            prefix,
            false,
            0};
}

// The pair and run tables emptied for every code the image can have,
// whatever their memory held, and the first epoch. An image whose misses
// are many never uses them and never touches their memory.
void forgetPairs(Compression& z)
{
    std::memset(z.pairs, 0, z.codeBound * sizeof *z.pairs);
    std::memset(z.runs, 0, z.codeBound * sizeof *z.runs);
    z.epoch = 1;
}

// A clear code, and the strings start afresh in the string table. The pair
// table's words of the tables before stay, marked by an older epoch, until
// the epochs run out.
void startNewTable(Compression& z)
{
    std::memset(z.strings, 0, z.stringSlots() * sizeof *z.strings);
    if (z.epoch != 0 && ++z.epoch == kPairEpochs)
        forgetPairs(z);
    z.hashDecides = false;
    z.s.clearPending = 1;
    z.s.nextCode = z.s.clearCode + 2;
    z.s.put(z.s.clearCode);
}

// Whether a string other than (0, 0) starts its probe at slot 0 of the hash
// and so took that slot: (c, c << hashShift) for a pixel c above 0, with a
// prefix the image can have.
bool slotZeroTaken(const Compression& z)
{
    for (uint32_t c = 1; c < 256 && (c << z.hashShift) < z.codeBound; ++c) {
        uint32_t entry = 0;
        findString(z.strings, z.halfMask, c, c << z.hashShift, entry);
        if (entry != 0)
            return true;
    }
    return false;
}

// The scheme's hash as it stands after adding every string of the table,
// in the order of their codes. It takes over the string table's memory, so
// the keys are first read out of it, by code.
void buildHash(Compression& z)
{
    uint32_t keysByCode[kLzwCodes];
    for (uint32_t slot = 0; slot < z.stringSlots(); ++slot) {
        const uint32_t entry = z.strings[slot];
        if (entry != 0)
            keysByCode[entry & kCodeMask] = entry >> 12;
    }
    int32_t* const hashTable = z.hashTable;
    for (int32_t i = 0; i < z.hashSize; ++i)
        hashTable[i] = -1;
    for (int32_t code = z.s.clearCode + 2; code < z.s.nextCode; ++code) {
        const int32_t key = int32_t(keysByCode[code]);
        const int32_t slot = hashSlot(hashTable, z.hashSize, z.hashShift, key >> 12,
                                      key & int32_t(kCodeMask), key);
        hashTable[slot] = key;
        z.codeTable[slot] = uint32_t(code);
    }
}

// A string missing from the string table at a width change or as (0, 0):
// the prefix's code goes out with the rules of the code stream, and the
// string takes its slot, or, with all codes taken, the table starts afresh.
// Adding (0, 0) while slot 0 of the hash is taken hands the decisions to it.
void addStringWithCare(Compression& z, uint32_t slot, uint32_t key)
{
    CodeStream& s = z.s;
    s.put(z.prefix);
    if (s.nextCode >= s.codeCeiling) {
        startNewTable(z);
        return;
    }
    z.strings[slot] = (key << 12) | uint32_t(s.nextCode++);
    if (key == 0 && slotZeroTaken(z)) {
        buildHash(z);
        z.hashDecides = true;
    }
}

// Packs count codes, all of the stream's current width, into its bytes.
// Four codes of at most 12 bits are joined into one group of at most 48
// bits first, so that the packer's chain of shifts runs once per four
// codes; a group moves the bytes on by at most 6, within the staging
// slack past flushAt.
void packCodes(CodeStream& s, const uint32_t* codes, uint32_t count)
{
    const uint32_t codeSize = uint32_t(s.codeSize);
    CodePacker packer = s.packer;
    const auto flushWhenFull = [&] {
        if (__builtin_expect(packer.out >= s.flushAt, 0)) {
            s.packer = packer;
            s.flushWholeBlocks();
            packer = s.packer;
        }
    };
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint64_t group = uint64_t(codes[i]) | (uint64_t(codes[i + 1]) << codeSize) |
                               (uint64_t(codes[i + 2]) << (2 * codeSize)) |
                               (uint64_t(codes[i + 3]) << (3 * codeSize));
        packer.packBits(group, 4 * codeSize);
        flushWhenFull();
    }
    for (; i < count; ++i) {
        packer.pack(codes[i], codeSize);
        flushWhenFull();
    }
    s.packer = packer;
}

// Codes of a chunk of pixels wait for packing until the chunk is done.
constexpr int32_t kChunkPixels = 256;
constexpr uint32_t kNoPixel = 0x100;

// Compresses the row from column on while the string table decides, a
// chunk of pixels at a time: first the strings, the codes of the misses
// set aside, then the codes packed. Every pixel takes the same steps, a hit
// or a miss, with a mask of ones on a miss: a miss's code is kept and its
// string goes into the table, a hit's steps add nothing. Where misses are
// rare (mostlyHits) a hit skips those steps instead, on a branch that is
// then well predicted, and two pixels that the pair table holds for the
// prefix are taken at once, and so is a run of one pixel as long as the
// one that the run table holds for the prefix. A pixel at a width change,
// with all codes taken or of the key (0, 0) goes the careful way. Returns
// the column after the last pixel compressed: width, or earlier when the
// hash took over.
template <bool mostlyHits>
[[gnu::noinline]] int32_t compressWithStrings(Compression& z, const uint8_t* row, int32_t column,
                                              int32_t width)
{
    CodeStream& s = z.s;
    uint32_t* const strings = z.strings;
    uint32_t* const pairs = z.pairs;
    uint32_t* const runs = z.runs;
    const uint32_t halfMask = z.halfMask;
    uint32_t epoch = z.epoch;
    const uint8_t* pixel = row + column;
    const uint8_t* const end = row + width;
    uint32_t nextCode = uint32_t(s.nextCode);
    uint32_t widthChange = uint32_t(s.nextWidthChange());
    uint32_t prefix = uint32_t(z.prefix);
    // Misses are counted from the codes assigned, at every careful step
    // and at the end.
    uint32_t misses = 0;
    uint32_t countedFrom = nextCode;
    uint32_t codes[kChunkPixels];
    // The run being learnt where hits are many: the prefix is the string
    // runFrom followed by runLength copies of runPixel (kNoPixel: none yet).
    uint32_t runFrom = prefix;
    uint32_t runPixel = kNoPixel;
    uint32_t runLength = 0;
    // The prefix became code to, and the next run starts from it, of pixel
    // c or of the next pixel hit.
    const auto restartRun = [&](uint32_t to, uint32_t c) {
        prefix = to;
        runFrom = to;
        runPixel = c;
        runLength = 0;
    };
    // count hits of pixel c took the prefix to code to: the run goes on, is
    // learnt once it is long enough, or starts afresh from the prefix.
    const auto takeRun = [&](uint32_t c, uint32_t count, uint32_t to) {
        if (c != runPixel)
            restartRun(prefix, c);
        runLength += count;
        prefix = to;
        if (runLength >= kRunPixels) {
            runs[runFrom] = runWord(epoch, c, runLength, to);
            restartRun(to, c);
        }
    };

    while (pixel < end && !z.hashDecides) {
        const uint8_t* const chunkEnd = end - pixel > kChunkPixels ? pixel + kChunkPixels : end;
        uint32_t held = 0;
        // The last pixel, when it was matched in the string table, and the
        // prefix before it: with this pixel's match the pair table learns
        // the two.
        uint32_t pairFrom = 0;
        uint32_t lastPixel = kNoPixel;
        // A hit: the string of pixel c after the prefix has code matched.
        const auto extend = [&](uint32_t c, uint32_t matched) {
            if (lastPixel != kNoPixel)
                pairs[pairFrom] = pairKeyBits(epoch, (lastPixel << 8) | c) | matched;
            pairFrom = prefix;
            lastPixel = c;
            takeRun(c, 1, matched);
        };
        while (pixel < chunkEnd) {
            if constexpr (mostlyHits) {
                const uint32_t first = pixel[0];
                const uint32_t run = runs[prefix];
                const uint32_t count = runCount(run);
                if (((run ^ runWord(epoch, first, 0, 0)) >> 20) == 0 && count <= uint32_t(end - pixel) &&
                    allPixelsAre(pixel, count, first)) {
                    restartRun(run & kCodeMask, first);
                    pixel += count;
                    lastPixel = kNoPixel;
                    continue;
                }
                if (pixel + 1 < chunkEnd) {
                    const uint32_t second = pixel[1];
                    const uint32_t matched = pairs[prefix] ^ pairKeyBits(epoch, (first << 8) | second);
                    if (__builtin_expect(isCode(matched), 1)) {
                        if (first == second)
                            takeRun(first, 2, matched);
                        else
                            restartRun(matched, kNoPixel);
                        pixel += 2;
                        lastPixel = kNoPixel;
                        continue;
                    }
                }
            }
            const uint32_t c = *pixel++;
            if constexpr (mostlyHits) {
                const uint32_t matched = codeIfMatched(firstEntry(strings, halfMask, c, prefix), c, prefix);
                if (__builtin_expect(isCode(matched), 1)) {
                    extend(c, matched);
                    continue;
                }
            }
            const uint32_t key = stringKey(c, prefix);
            uint32_t entry = 0;
            const uint32_t slot = findString(strings, halfMask, c, prefix, entry);
            if constexpr (mostlyHits) {
                if (entry != 0) {
                    extend(c, entry & kCodeMask);
                    continue;
                }
                lastPixel = kNoPixel;
            }
            if (__builtin_expect((nextCode >= widthChange) | (key == 0), 0)) {
                if (entry != 0) {
                    prefix = entry & kCodeMask;
                    continue;
                }
                packCodes(s, codes, held);
                held = 0;
                misses += nextCode - countedFrom + 1;
                s.nextCode = int32_t(nextCode);
                z.prefix = int32_t(prefix);
                addStringWithCare(z, slot, key);
                epoch = z.epoch; // a clear code starts a new one
                nextCode = uint32_t(s.nextCode);
                countedFrom = nextCode;
                widthChange = uint32_t(s.nextWidthChange());
                restartRun(c, kNoPixel);
                if (z.hashDecides)
                    break;
                continue;
            }
            if constexpr (mostlyHits) {
                // The string added below may complete the run.
                if (c == runPixel && runLength + 1 == kRunPixels)
                    runs[runFrom] = runWord(epoch, c, kRunPixels, nextCode);
                runFrom = c;
                runPixel = kNoPixel;
                runLength = 0;
            }
            const uint32_t miss = uint32_t((int64_t(entry) - 1) >> 63);
            codes[held] = prefix;
            held -= miss;
            strings[slot] = entry | (((key << 12) | nextCode) & miss);
            nextCode -= miss;
            prefix = entry != 0 ? entry & kCodeMask : c;
        }
        packCodes(s, codes, held);
    }

    s.nextCode = int32_t(nextCode);
    z.prefix = int32_t(prefix);
    z.misses = int32_t(misses + nextCode - countedFrom);
    return int32_t(pixel - row);
}

// Misses below one pixel in eight make the hit branch the cheaper way; the
// pair table is emptied when an image first takes it.
int32_t compressWithStrings(Compression& z, const uint8_t* row, int32_t column, int32_t width,
                            int32_t pixelsBefore)
{
    if (z.misses * 8 >= pixelsBefore)
        return compressWithStrings<false>(z, row, column, width);
    if (z.epoch == 0)
        forgetPairs(z);
    return compressWithStrings<true>(z, row, column, width);
}

// Compresses the row from column on with the scheme's hash. Returns the
// column after the last pixel compressed: width, or earlier when a clear
// code gave the decisions back to the string table.
int32_t compressWithHash(Compression& z, const uint8_t* row, int32_t column, int32_t width)
{
    CodeStream& s = z.s;
    int32_t* const hashTable = z.hashTable;
    uint32_t* const codeTable = z.codeTable;
    const int32_t hashSize = z.hashSize;
    const int32_t hashShift = z.hashShift;
    CodePacker packer = s.packer;
    int32_t nextCode = s.nextCode;
    int32_t codeSize = s.codeSize;
    int32_t widthChange = s.nextWidthChange();
    int32_t prefix = z.prefix;

    while (column < width) {
        const int32_t c = row[column++];
        const int32_t key = (c << 12) + prefix;
        const int32_t slot = hashSlot(hashTable, hashSize, hashShift, c, prefix, key);
        if (hashTable[slot] == key) {
            prefix = int32_t(codeTable[slot]);
            continue;
        }
        if (__builtin_expect(nextCode >= widthChange, 0)) {
            s.packer = packer;
            s.nextCode = nextCode;
            s.put(prefix);
            prefix = c;
            if (s.nextCode >= s.codeCeiling) {
                startNewTable(z);
                z.prefix = prefix;
                return column;
            }
            codeTable[slot] = uint32_t(s.nextCode++);
            hashTable[slot] = key;
            packer = s.packer;
            nextCode = s.nextCode;
            codeSize = s.codeSize;
            widthChange = s.nextWidthChange();
            continue;
        }
        packer.pack(uint32_t(prefix), uint32_t(codeSize));
        if (__builtin_expect(packer.out >= s.flushAt, 0)) {
            s.packer = packer;
            s.flushWholeBlocks();
            packer = s.packer;
        }
        codeTable[slot] = uint32_t(nextCode++);
        hashTable[slot] = key;
        prefix = c;
    }

    s.packer = packer;
    s.nextCode = nextCode;
    z.prefix = prefix;
    return column;
}

// Compresses every pixel after the first, row by row. Returns 1, a row
// callback's failing result, or FLT_WRITE_FAILED (looked at once a row: no
// row is fetched after a short write).
int32_t compressRows(CodeStream& s, RowSource& src, int32_t width, LzwTables& tables,
                     int32_t hashSize)
{
    Compression z =
        compressionOf(s, tables, hashSize, int64_t(width) * int64_t(src.height), src.row[0]);
    startNewTable(z);
    int32_t column = 1;
    int32_t pixelsBefore = 0;
    int32_t result = FLT_OK;
    for (;;) {
        const int32_t start = column;
        column = z.hashDecides ? compressWithHash(z, src.row, column, width)
                               : compressWithStrings(z, src.row, column, width, pixelsBefore);
        pixelsBefore = column - start;
        if (column < width)
            continue;
        if (s.failed() || !hasNextRow(src))
            break;
        result = fetchRow(src);
        if (result != FLT_OK)
            break;
        column = 0;
    }

    if (result == FLT_OK && !s.failed()) {
        s.put(z.prefix);
        s.put(s.endCode);
    } else {
        s.flushWholeBlocks(); // they are the file's; the bytes after them are not
        s.packer.out = s.data;
    }
    return s.failed() ? FLT_WRITE_FAILED : result;
}

} // namespace

int32_t lzwEncodeImage(SaveParams* params, LzwEncoder* encoder, int32_t initCodeSize,
                       OutputBuffer* out, BitmapDescriptor* hostBitmap, BitmapDescriptor* saveBitmap,
                       uint8_t* rowBuffer, uint32_t saveFlags, uintptr_t data1, uintptr_t data2,
                       LzwTables* tables, PaletteInfo* palette)
{
    encoder->initCodeSize = initCodeSize;
    encoder->out = out;
    encoder->clearPending = 0;
    encoder->codeSize = initCodeSize;
    encoder->maxCode = (1 << initCodeSize) - 1;
    encoder->clearCode = 1 << (initCodeSize - 1);
    encoder->endCode = encoder->clearCode + 1;
    encoder->nextCode = encoder->clearCode + 2;
    encoder->blockLength = 0;

    // The image's bytes are staged here and go to the output 16 sub-blocks
    // at a time; the record's own block serves single codes (lzwPutCode).
    uint8_t data[kStagedBytes + kStoreSlack];
    CodeStream stream = streamOf(*encoder, data, 0, kStagedBytes);

    const int32_t width = hostBitmap->Width;
    const int32_t height = hostBitmap->Height;
    int32_t result = FLT_OK;
    if (width <= 0 || height <= 0) {
        // An empty bitmap has no row to fetch: its data are a clear code and
        // an end code.
        stream.put(stream.clearCode);
        stream.put(stream.endCode);
    } else {
        RowSource src{params, hostBitmap, saveBitmap, rowBuffer, saveFlags, data1,
                      data2, palette, height, (params->GifFlags & FLT_GIF_INTERLACED) != 0,
                      0, 0};
        result = fetchRow(src);
        if (result == FLT_OK)
            result = compressRows(stream, src, width, *tables, encoder->hashSize);
    }
    storeStream(stream, *encoder);
    if (stream.failed())
        return FLT_WRITE_FAILED;
    return result;
}

void lzwPutCode(LzwEncoder* encoder, int32_t code)
{
    CodeStream stream = streamOf(*encoder, encoder->block, encoder->blockLength, kBlockData);
    stream.put(code);
    storeStream(stream, *encoder);
    encoder->blockLength = int32_t(stream.packer.out - stream.data);
}
