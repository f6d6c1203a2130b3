// The LZW decoder: codes read through a small window over the page's data
// sub-blocks, strings written from the code table straight into the row.
// decode/README.md explains the table and walks a few codes through it.
#include "decode/lzw_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "stream/subblocks.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

// The table block starts with one 64-bit entry per code. Bits 0 to 31 hold
// the first four indices of the code's string (zero after the end of a
// shorter string), so that a short string takes one store. Bits 32 to 43
// hold the prefix code, bits 44 to 51 the last index and bits 52 to 63 the
// length (no string of a sound table reaches 4096 indices). The entries of
// the clear and end codes are zero, and their length 0 tells them from
// strings. One slot more than there are codes is kept: a full table keeps
// writing its next entry there, which spares the hot loop a test, and no
// code ever reads that slot.
constexpr uint32_t kTableSlots = kLzwMaxCodes + 1;
constexpr uint32_t kHeadBytes = 4;

// After the entries come the tails of strings longer than four indices.
// A string's indices after its head are cut into chunks of sixteen; its
// tail holds the last chunk (one to sixteen indices), and a third part of
// the block holds the code of the string that ends before that chunk.
// Writing a long string then takes one dependent load per sixteen indices.
// Tails are only written and read while the table is sound.
constexpr uint32_t kChunkBytes = 16;
struct LzwTail {
    uint8_t chunk[kChunkBytes];
};
constexpr uint32_t kTailsOffset = kTableSlots * sizeof(uint64_t);
constexpr uint32_t kBeforeOffset = kTailsOffset + kTableSlots * sizeof(LzwTail);
static_assert(kBeforeOffset + kTableSlots * sizeof(uint16_t) <= kLzwTableBytes);
// Strings that wait for the next row end here. The gap to the stack's end
// takes what the last store of a tail may write past a string.
constexpr uint32_t kWaitingEnd = kLzwStackBytes - (kChunkBytes - 1);
static_assert(kLzwMaxStackEntries + 1 <= kWaitingEnd);
static_assert(kLzwMaxCodes <= kWaitingEnd, "the longest sound string waits in the stack");

constexpr int kPrefixShift = 32;
constexpr int kSuffixShift = 44;
constexpr int kLengthShift = 52;

inline uint64_t* entries(uint8_t* table) { return reinterpret_cast<uint64_t*>(table); }
inline LzwTail* tails(uint8_t* table) { return reinterpret_cast<LzwTail*>(table + kTailsOffset); }
inline uint16_t* precedingCodes(uint8_t* table)
{
    return reinterpret_cast<uint16_t*>(table + kBeforeOffset);
}
inline uint32_t entryHead(uint64_t e) { return uint32_t(e); }
inline uint32_t entryPrefix(uint64_t e) { return uint32_t(e >> kPrefixShift) & (kLzwMaxCodes - 1); }
inline uint8_t entrySuffix(uint64_t e) { return uint8_t(e >> kSuffixShift); }
inline uint32_t entryLength(uint64_t e) { return uint32_t(e >> kLengthShift); }

// A root's string is its number's low 8 bits, alone.
constexpr uint64_t rootEntry(uint32_t root)
{
    uint64_t index = uint8_t(root);
    return index | index << kSuffixShift | uint64_t(1) << kLengthShift;
}

// The entries of 256 roots. With more than 256 roots the same entries
// repeat.
constexpr uint32_t kRootBlock = 256;
constexpr std::array<uint64_t, kRootBlock> kRootEntries = [] {
    std::array<uint64_t, kRootBlock> roots{};
    for (uint32_t root = 0; root < kRootBlock; ++root)
        roots[root] = rootEntry(root);
    return roots;
}();

// An Extension holds what the entry that extends a string by one index
// takes from that string (entry e, code c), worked out once when the
// string is decoded. base has the string's head, c as the prefix and the
// length plus one. spread is a multiplier that puts the new index in the
// last-index field and, after a string of fewer than four indices, in the
// head.
struct Extension {
    uint64_t base;
    uint64_t spread;
};

// Branchless computes the head's bit for the new index without a branch,
// for strings whose lengths the branch predictor cannot foresee; where
// nearly all strings are shorter than four, the branch costs less.
template <bool Branchless = false>
inline Extension extensionOf(uint64_t e, uint32_t c)
{
    uint32_t n = entryLength(e);
    uint64_t base = entryHead(e) | uint64_t(c) << kPrefixShift | uint64_t(n + 1) << kLengthShift;
    uint64_t headBit = 0;
    if constexpr (Branchless)
        headBit = uint64_t(n < kHeadBytes) << (8 * (n % kHeadBytes));
    else if (n < kHeadBytes)
        headBit = uint64_t(1) << (8 * n);
    return {base, uint64_t(1) << kSuffixShift | headBit};
}

// The fields the index lands in do not overlap, so the product carries
// nothing from one into another.
inline uint64_t extended(const Extension& x, uint8_t index) { return x.base | index * x.spread; }

// While strings are walked, a new entry holds only its prefix and its last
// index.
inline uint64_t walkedEntry(uint32_t prevCode, uint8_t index)
{
    return uint64_t(prevCode) << kPrefixShift | uint64_t(index) << kSuffixShift;
}

inline void storeLittle32(uint8_t* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
}

inline uint32_t loadLittle32(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

// A code spans at most three bytes; the window's padding covers the fourth
// byte of the load.
inline uint32_t takeBits(const uint8_t* window, uint32_t bitPos, uint32_t codeMask)
{
    return (loadLittle32(window + (bitPos >> 3)) >> (bitPos & 7)) & codeMask;
}

// Reads one data sub-block into destination, which has room for 256 bytes,
// and returns its length: 0 once the terminator has been read, or
// FLT_READ_FAILED. The count byte of the next sub-block comes in the same
// read, which halves the reads of a page. After a failure the next count
// is unknown again, so that skipping the rest of the data starts where the
// reads stopped, as it would without the count read ahead.
int32_t lzwReadSubBlock(LzwDecoder& d, int32_t file, uint8_t* destination)
{
    if (d.terminatorRead)
        return 0;
    int32_t count = d.nextCount;
    d.nextCount = kLzwCountUnknown;
    if (count == kLzwCountUnknown) {
        uint8_t byte = 0;
        if (krnFileRead(file, &byte, 1) != 1)
            return FLT_READ_FAILED;
        count = byte;
    }
    if (count == kLzwCountUnreadable)
        return FLT_READ_FAILED;
    if (count == 0) {
        d.terminatorRead = true;
        return 0;
    }
    int32_t got = krnFileRead(file, destination, uint32_t(count) + 1);
    if (got < count)
        return FLT_READ_FAILED;
    d.nextCount = got > count ? destination[count] : kLzwCountUnreadable;
    return count;
}

// Refills the window when the code at bitPos would reach or pass its last
// bit: the last two bytes move to the front and the next sub-block is read
// behind them, and one more after a 1-byte sub-block too short for a code.
[[gnu::noinline]] int32_t refillWindow(LzwDecoder& d, int32_t file, bool afterClear)
{
    if (afterClear && d.dataEnded && d.bitPos >= d.bitEnd)
        return FLT_BAD_FORMAT;
    d.window[0] = d.window[d.windowBytes - 2];
    d.window[1] = d.window[d.windowBytes - 1];
    int32_t n = lzwReadSubBlock(d, file, d.window + 2);
    if (n < 0)
        return n;
    if (n == 0)
        d.dataEnded = true;
    // The bits left over are at most one code's, so they sit in the two
    // carried bytes: unsigned wrap-around of bitPos - bitEnd is intended.
    d.windowBytes = uint32_t(n) + 2;
    d.bitPos = d.bitPos - d.bitEnd + 16;
    d.bitEnd = 8 * d.windowBytes;
    if (n > 0 && d.bitPos + d.codeSize >= d.bitEnd) {
        int32_t more = lzwReadSubBlock(d, file, d.window + d.windowBytes);
        if (more < 0)
            return more;
        d.windowBytes += uint32_t(more);
        d.bitEnd += 8 * uint32_t(more);
    }
    if (d.bitPos + d.codeSize > d.bitEnd)
        return FLT_READ_FAILED;
    return FLT_OK;
}

// Returns the next code, or a failure. afterClear marks the read of the
// literal after a clear code, which fails with FLT_BAD_FORMAT when the
// data have ended.
int32_t lzwReadCode(LzwDecoder& d, int32_t file, bool afterClear)
{
    if (d.bitPos + d.codeSize >= d.bitEnd) {
        int32_t result = refillWindow(d, file, afterClear);
        if (result != FLT_OK)
            return result;
    }
    uint32_t code = takeBits(d.window, d.bitPos, d.codeMask);
    d.bitPos += d.codeSize;
    return int32_t(code);
}

// Puts the entry that the code just decoded defines at nextCode, and
// returns whether the code width grew. A full table stays as it is: its
// writes go to the spare slot.
inline bool addEntry(uint64_t* table, uint32_t& nextCode, uint32_t& codeMask, uint32_t& codeSize,
                     uint64_t entry)
{
    table[nextCode] = entry;
    if (++nextCode <= codeMask) [[likely]]
        return false;
    if (codeMask < kLzwMaxCodes - 1) {
        codeMask = 2 * codeMask + 1;
        codeSize += 1;
        return true;
    }
    nextCode = kLzwMaxCodes;
    return false;
}

// Takes the table back to its roots and the code width to its start. The
// roots are never written, so they need no reset.
void resetTable(LzwDecoder& d)
{
    d.highWater = std::max(d.highWater, d.nextCode);
    d.codeSize = uint32_t(d.minCodeSize) + 1;
    d.codeMask = 2 * d.clearCode - 1;
    d.nextCode = d.clearCode + 2;
}

// Treats an end code: the rest of the page's data is read and thrown away
// up to its terminator, and the page has no more indices.
int32_t endData(LzwDecoder& d, int32_t file)
{
    while (!d.terminatorRead) {
        int32_t n = lzwReadSubBlock(d, file, d.window);
        if (n < 0)
            return n;
    }
    d.ended = true;
    return FLT_OK;
}

// Treats the code where a literal is due: the page's first code, or a
// clear code. Each clear code resets the table, and the code after it is
// due in turn, however many clear codes come in a row. An end code there
// ends the data. Any other code is the literal: its low 8 bits go to
// row[pos] untested. A literal that is no root leaves the table with
// chains from before the reset, so the strings after it are walked entry
// by entry.
int32_t takeLiteral(LzwDecoder& d, int32_t file, uint32_t code, uint8_t* row, uint32_t& pos)
{
    while (code == d.clearCode) {
        resetTable(d);
        int32_t next = lzwReadCode(d, file, true);
        if (next < 0)
            return next;
        code = uint32_t(next);
    }
    if (code == d.endCode)
        return endData(d, file);
    d.prevCode = code;
    d.firstIndex = uint8_t(code);
    d.chainsMayLoop = code >= d.clearCode;
    row[pos] = uint8_t(code);
    pos += 1;
    return FLT_OK;
}

// Treats a clear or end code that either decoding mode met.
int32_t treatControlCode(LzwDecoder& d, int32_t file, uint32_t code, uint8_t* row, uint32_t& pos)
{
    if (code == d.endCode)
        return endData(d, file);
    return takeLiteral(d, file, code, row, pos);
}

// Copies n bytes, from one to two Words, as a Word at each end; the two
// stores overlap when n is less than two Words.
template <typename Word>
inline void copyEnds(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    Word head, last;
    std::memcpy(&head, src, sizeof(Word));
    std::memcpy(&last, src + n - sizeof(Word), sizeof(Word));
    std::memcpy(dst, &head, sizeof(Word));
    std::memcpy(dst + n - sizeof(Word), &last, sizeof(Word));
}

// Copies n indices from src to dst, which do not overlap. These are the
// short copies at a row's ends, so the common sizes make no call.
inline void copyIndices(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        copyEnds<uint64_t>(dst, src, n);
    } else if (n >= 4) {
        copyEnds<uint32_t>(dst, src, n);
    } else {
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

// Copies the indices that wait in the stack to the row's start, as many
// as fit, and returns how many.
uint32_t takeWaiting(LzwDecoder& d, uint8_t* row, uint32_t count)
{
    uint32_t n = std::min(kWaitingEnd - d.waitingStart, count);
    copyIndices(row, d.stack + d.waitingStart, n);
    d.waitingStart += n;
    return n;
}

// Pushes the string of a code whose table may loop onto the stack, entry
// by entry from its last index back, so that it waits there in its own
// order. Returns FLT_LZW_OVERFLOW when the chain outgrows the stack.
int32_t walkString(LzwDecoder& d, uint32_t code)
{
    uint8_t* const stackEnd = d.stack + kWaitingEnd;
    uint8_t* top = stackEnd;
    uint32_t incoming = code;
    uint32_t c = code;
    if (c >= d.nextCode) {
        *--top = d.firstIndex;
        c = d.prevCode;
        incoming = d.nextCode;
    }
    const uint32_t written = std::max(d.highWater, d.nextCode);
    while (c >= d.clearCode) {
        if (uint32_t(stackEnd - top) >= kLzwMaxStackEntries)
            return FLT_LZW_OVERFLOW;
        bool known = c < written && c > d.endCode;
        uint64_t e = known ? entries(d.table)[c] : 0;
        *--top = entrySuffix(e);
        c = entryPrefix(e);
    }
    d.firstIndex = uint8_t(c);
    *--top = d.firstIndex;
    // Lengths, heads and tails are only read while the table is sound,
    // which a reset with a root literal starts afresh, so they stay 0 here.
    addEntry(entries(d.table), d.nextCode, d.codeMask, d.codeSize,
             walkedEntry(d.prevCode, d.firstIndex));
    d.prevCode = incoming;
    d.waitingStart = uint32_t(top - d.stack);
    return FLT_OK;
}

// Decodes codes until the row is full or a clear or end code comes, each
// string walked through the stack. This is the mode for tables that may
// loop.
int32_t decodeThroughStack(LzwDecoder& d, int32_t file, uint8_t* row, uint32_t& pos, uint32_t count)
{
    while (pos < count) {
        int32_t code = lzwReadCode(d, file, false);
        if (code < 0)
            return code;
        if (uint32_t(code) == d.clearCode || uint32_t(code) == d.endCode)
            return treatControlCode(d, file, uint32_t(code), row, pos);
        int32_t result = walkString(d, uint32_t(code));
        if (result != FLT_OK)
            return result;
        pos += takeWaiting(d, row + pos, count - pos);
    }
    return FLT_OK;
}

// Makes the tail of the entry at nextCode, which extends prevCode's string
// of prevLength indices by one index: the index joins the last chunk, or
// starts a new one after a full chunk or a head. After a string of fewer
// than four, whose extension has no tail, it writes only bytes that no
// string reads.
inline void addTail(uint8_t* table, uint32_t nextCode, uint32_t prevCode, uint32_t prevLength,
                    uint8_t index)
{
    uint32_t used = (prevLength - kHeadBytes) % kChunkBytes;
    LzwTail* tail = tails(table);
    uint16_t* before = precedingCodes(table);
    // Both cases copy the previous chunk, so that no branch depends on how
    // full it is: after a full chunk, or a head with no tail, the copied
    // bytes lie past the string.
    std::memcpy(tail[nextCode].chunk, tail[prevCode].chunk, kChunkBytes);
    tail[nextCode].chunk[used] = index;
    uint16_t previousBefore = before[prevCode];
    before[nextCode] = used == 0 ? uint16_t(prevCode) : previousBefore;
}

// Where the last chunk of a string of n indices (more than four) starts.
inline uint32_t lastChunkAt(uint32_t n)
{
    return kHeadBytes + ((n - kHeadBytes - 1) & ~(kChunkBytes - 1));
}

// Writes the full chunks of code c's string that come before the chunk at
// at, from the one just before it back to the head's end.
[[gnu::noinline]] void writeEarlierChunks(uint8_t* table, uint8_t* dest, uint32_t at, uint32_t c)
{
    const LzwTail* tail = tails(table);
    const uint16_t* before = precedingCodes(table);
    do {
        c = before[c];
        at -= kChunkBytes;
        std::memcpy(dest + at, tail[c].chunk, kChunkBytes);
    } while (at != kHeadBytes);
}

// Writes the indices of a string of more than four after its head, sixteen
// at a time from the last chunk back. The last chunk's store may run
// fifteen bytes past the string. Kept out of the loops, whose registers it
// would take.
[[gnu::noinline]] void writeTail(uint8_t* table, uint8_t* dest, uint32_t n, uint32_t c)
{
    uint32_t at = lastChunkAt(n);
    std::memcpy(dest + at, tails(table)[c].chunk, kChunkBytes);
    if (at != kHeadBytes)
        writeEarlierChunks(table, dest, at, c);
}

// Writes the n indices of the string of code c, whose entry is e, at dest,
// which has room for fifteen bytes more.
inline void writeString(uint8_t* table, uint8_t* dest, uint64_t e, uint32_t n, uint32_t c)
{
    storeLittle32(dest, entryHead(e));
    if (n > kHeadBytes) [[unlikely]]
        writeTail(table, dest, n, c);
}

// What a string written in place may store past its end: fifteen bytes
// after a tail, and after a string of one index the three bytes of its head
// and the sixteen of the chunk behind them.
constexpr uint32_t kInPlaceSlack = kHeadBytes + kChunkBytes - 1;

// Writes the n indices of the string of code c, whose entry is e, at dest,
// which has room for kInPlaceSlack bytes more. Whatever its length, the string
// takes the store of its head and the store of a chunk, so that no branch
// depends on whether it has a tail: a string of four or fewer stores the
// slot of its own tail, which no string ever wrote or which holds bytes
// of an earlier one, after its head, where the next strings go. Only
// strings of more than twenty indices take a loop.
inline void writeInPlace(uint8_t* table, uint8_t* dest, uint64_t e, uint32_t n, uint32_t c)
{
    storeLittle32(dest, entryHead(e));
    // max(n - 5, 0) with no branch, for which compilers tend to make one.
    int32_t beyond = int32_t(n) - int32_t(kHeadBytes + 1);
    uint32_t at = kHeadBytes + (uint32_t(beyond & ~(beyond >> 31)) & ~(kChunkBytes - 1));
    std::memcpy(dest + at, tails(table)[c].chunk, kChunkBytes);
    if (at != kHeadBytes) [[unlikely]]
        writeEarlierChunks(table, dest, at, c);
}

// Places a string too close to the row's end to be written in place. The
// string is written into the stack so that it ends where waiting strings
// end (all of the stack is free within a row); as much of it as fits is
// copied to the rest of the row, and the rest waits for the next row.
// Returns how many indices went to the row.
[[gnu::noinline]] uint32_t placeString(LzwDecoder& d, uint8_t* out, uint32_t room, uint64_t e,
                                       uint32_t n, uint32_t c)
{
    uint32_t start = kWaitingEnd - n;
    writeString(d.table, d.stack + start, e, n, c);
    uint32_t placed = std::min(n, room);
    copyIndices(out, d.stack + start, placed);
    d.waitingStart = start + placed;
    return placed;
}

// RunEnd says why a run of codes at one width stopped.
enum class RunEnd {
    RowFull,
    ControlCode,
    WidthGrows,
    Failed
};

// A run of codes returns why it stopped, and the code or the failure that
// stopped it.
struct RunResult {
    RunEnd end;
    uint32_t code;
    int32_t failure;
};

// Decodes codes of Width bits until the row is full, a clear or end code
// comes, or the table reaches the next width. This is the mode for sound
// tables, where every string's chain of prefixes ends at a root after
// length - 1 steps and its entry's head, length and tail are right. Each
// code makes its entry, unless the table is Frozen full; then its string
// is written straight into the row, its head in one store and any further
// indices a chunk at a time. A string that runs past the row waits in the
// stack. The width is a constant of the loop, and the hot state lives in
// locals that go back to the decoder on the way out. The caller has room
// for at least one index.
//
// Where strings are long (LongStrings), every string takes the stores of
// its head and of one chunk, with no branch on its length, which the
// branch predictor cannot foresee when long and short strings alternate.
// Where nearly all strings are short, as in photographs, that chunk would
// be a wasted load and store per code, and a string takes its chunks only
// when it has a tail.
template <uint32_t Width, bool Frozen, bool LongStrings>
[[gnu::noinline]] RunResult decodeRun(LzwDecoder& d, int32_t file, uint8_t* row,
                                      uint32_t& posInOut, uint32_t count)
{
    constexpr uint32_t kMask = (1u << Width) - 1;
    uint64_t* const table = entries(d.table);
    uint8_t* const block = d.table;
    uint32_t bitPos = d.bitPos;
    // The window needs refilling once bitPos reaches this.
    int32_t refillAt = int32_t(d.bitEnd) - int32_t(Width);
    uint32_t nextCode = d.nextCode;
    // The extension of the string decoded last.
    Extension prev = extensionOf(table[d.prevCode], d.prevCode);
    uint8_t* out = row + posInOut;
    uint32_t left = count - posInOut; // indices still wanted in the row
    RunResult result{RunEnd::RowFull, 0, FLT_OK};

    for (;;) {
        if (int32_t(bitPos) >= refillAt) [[unlikely]] {
            d.bitPos = bitPos;
            result.failure = refillWindow(d, file, false);
            if (result.failure != FLT_OK) {
                result.end = RunEnd::Failed;
                break;
            }
            bitPos = d.bitPos;
            refillAt = int32_t(d.bitEnd) - int32_t(Width);
        }
        uint32_t code = takeBits(d.window, bitPos, kMask);
        bitPos += Width;
        uint64_t e;
        if (!Frozen && code >= nextCode) [[unlikely]] {
            // A code not yet in the table (only nextCode itself in sound
            // data) is the previous string and its own first index: the
            // entry that this very code defines, made below.
            code = nextCode;
            e = extended(prev, uint8_t(prev.base));
        } else {
            e = table[code];
        }
        uint32_t n = entryLength(e);
        if (n == 0) [[unlikely]] { // the clear and end codes, below every nextCode
            result = {RunEnd::ControlCode, code, FLT_OK};
            break;
        }
        if (!Frozen) {
            // Only strings longer than four have a tail. Where strings are
            // long, every entry gets one with no branch: extending a string
            // of four starts a chunk, and the tail made for a shorter one
            // holds only bytes that land past its string.
            if (LongStrings || entryLength(prev.base) > kHeadBytes) [[unlikely]]
                addTail(block, nextCode, entryPrefix(prev.base), entryLength(prev.base) - 1,
                        uint8_t(e));
            table[nextCode] = extended(prev, uint8_t(e));
        }
        prev = extensionOf<LongStrings>(e, code);
        // The bytes stored past the string land where the next strings go,
        // inside the row.
        uint32_t placed = n;
        if (LongStrings) {
            if (n + kInPlaceSlack <= left) [[likely]]
                writeInPlace(block, out, e, n, code);
            else
                placed = placeString(d, out, left, e, n, code);
        } else {
            // A head alone stores three bytes past the string, a tail
            // fifteen.
            bool inPlace = false;
            if (n + (kHeadBytes - 1) <= left) [[likely]] {
                storeLittle32(out, entryHead(e));
                inPlace = n <= kHeadBytes;
                if (!inPlace) [[unlikely]] {
                    inPlace = n + (kChunkBytes - 1) <= left;
                    if (inPlace)
                        writeTail(block, out, n, code);
                }
            }
            if (!inPlace)
                placed = placeString(d, out, left, e, n, code);
        }
        out += placed;
        left -= placed;
        if (!Frozen && ++nextCode > kMask) [[unlikely]] {
            result.end = RunEnd::WidthGrows;
            break;
        }
        if (left == 0) [[unlikely]]
            break;
    }

    d.bitPos = bitPos;
    d.nextCode = nextCode;
    d.prevCode = entryPrefix(prev.base);
    d.firstIndex = uint8_t(prev.base);
    posInOut = uint32_t(out - row);
    return result;
}

using RunFunction = RunResult (*)(LzwDecoder&, int32_t, uint8_t*, uint32_t&, uint32_t);

template <bool LongStrings, uint32_t... WidthsBelow>
constexpr std::array<RunFunction, sizeof...(WidthsBelow)>
runsByWidth(std::integer_sequence<uint32_t, WidthsBelow...>)
{
    return {decodeRun<WidthsBelow + 1, false, LongStrings>...};
}

// kRuns holds the run of every code width from 1 to 12 bits, for short
// strings and for long ones.
constexpr std::array<std::array<RunFunction, 12>, 2> kRuns = {
    runsByWidth<false>(std::make_integer_sequence<uint32_t, 12>{}),
    runsByWidth<true>(std::make_integer_sequence<uint32_t, 12>{})};

// Strings count as long from this average length on, which photographs
// stay below and flat pictures and animations of small frames pass.
constexpr uint32_t kLongStringLength = 4;

// Decodes codes straight into the row until it is full or a clear or end
// code comes, while the table is sound: run after run, the width growing
// between them. Each run takes the loop for the length of strings that
// the run before it decoded.
int32_t decodeIntoRow(LzwDecoder& d, int32_t file, uint8_t* row, uint32_t& pos, uint32_t count)
{
    for (;;) {
        bool frozen = d.nextCode >= kLzwMaxCodes;
        uint32_t codesBefore = d.nextCode;
        uint32_t posBefore = pos;
        RunFunction runCodes = kRuns[d.longStrings][d.codeSize - 1];
        if (frozen)
            runCodes = d.longStrings ? decodeRun<12, true, true> : decodeRun<12, true, false>;
        RunResult run = runCodes(d, file, row, pos, count);
        if (!frozen && d.nextCode > codesBefore)
            d.longStrings = pos - posBefore > kLongStringLength * (d.nextCode - codesBefore);
        if (run.end == RunEnd::Failed)
            return run.failure;
        if (run.end == RunEnd::ControlCode)
            return treatControlCode(d, file, run.code, row, pos);
        if (run.end == RunEnd::WidthGrows) {
            if (d.codeMask < kLzwMaxCodes - 1) {
                d.codeMask = 2 * d.codeMask + 1;
                d.codeSize += 1;
            } else {
                d.nextCode = kLzwMaxCodes; // full: from now on the table is frozen
            }
        }
        if (pos == count)
            return FLT_OK;
    }
}

// Reads the page's first code, which is due as a literal like the code
// after a clear code.
int32_t decodeFirstCode(LzwDecoder& d, int32_t file, uint8_t* row, uint32_t& pos)
{
    int32_t code = lzwReadCode(d, file, false);
    if (code < 0)
        return code;
    d.fresh = false;
    return takeLiteral(d, file, uint32_t(code), row, pos);
}

} // namespace

int32_t lzwSetupDecoder(LzwDecoder* decoder, int32_t minCodeSize, void* table, void* stack,
                        int32_t firstCount)
{
    LzwDecoder& d = *decoder;
    d = LzwDecoder{};
    d.nextCount = firstCount;
    if (minCodeSize < 0 || minCodeSize > kLzwMaxMinCodeSize)
        return FLT_BAD_FORMAT;
    d.minCodeSize = minCodeSize;
    d.clearCode = 1u << minCodeSize;
    d.endCode = d.clearCode + 1;
    d.codeSize = uint32_t(minCodeSize) + 1;
    d.codeMask = 2 * d.clearCode - 1;
    d.nextCode = d.clearCode + 2;
    d.fresh = true;
    d.table = static_cast<uint8_t*>(table);
    for (uint32_t root = 0; root < d.clearCode; root += kRootBlock)
        std::memcpy(entries(d.table) + root, kRootEntries.data(),
                    std::min(kRootBlock, d.clearCode - root) * sizeof(uint64_t));
    // Length 0 tells the clear and end codes from strings in the hot loop.
    entries(d.table)[d.clearCode] = 0;
    entries(d.table)[d.endCode] = 0;
    d.highWater = d.nextCode;
    d.stack = static_cast<uint8_t*>(stack);
    d.waitingStart = kWaitingEnd;
    d.windowBytes = 2;
    return FLT_OK;
}

int32_t lzwDecodeRow(LzwDecoder* decoder, int32_t file, uint8_t* row, uint32_t count,
                     uint32_t* decoded)
{
    LzwDecoder& d = *decoder;
    uint32_t pos = count == 0 ? 0 : takeWaiting(d, row, count);
    int32_t result = FLT_OK;
    while (pos < count && result == FLT_OK) {
        if (d.ended) {
            std::memset(row + pos, 0, count - pos);
            pos = count;
            break;
        }
        result = d.fresh           ? decodeFirstCode(d, file, row, pos)
                 : d.chainsMayLoop ? decodeThroughStack(d, file, row, pos, count)
                                   : decodeIntoRow(d, file, row, pos, count);
    }
    if (decoded)
        *decoded = pos;
    return result == FLT_OK ? 0 : result;
}

int32_t lzwSkipRemainingData(LzwDecoder* decoder, int32_t file)
{
    LzwDecoder& d = *decoder;
    if (d.nextCount == 0)
        d.terminatorRead = true; // read ahead with the last data
    if (d.terminatorRead)
        return FLT_OK;
    if (d.nextCount == kLzwCountUnreadable)
        return FLT_READ_FAILED;
    if (d.nextCount > 0)
        krnFileSeek(file, d.nextCount, KRN_SEEK_CUR);
    int32_t result = gifReadSubBlocks(file, nullptr, nullptr);
    d.terminatorRead = result == FLT_OK;
    return result;
}
