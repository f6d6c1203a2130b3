// The LZW decoder: codes read through a small window over the page's data
// sub-blocks, strings unwound from the code table straight into the row.
#include "decode/lzw_decode.h"

#include <cstring>

#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

// The table block holds three arrays, one entry per code, one after another.
constexpr uint32_t kPrefixOffset = 0;
constexpr uint32_t kSuffixOffset = kPrefixOffset + kLzwMaxCodes * sizeof(uint16_t);
constexpr uint32_t kLengthOffset = kSuffixOffset + kLzwMaxCodes * sizeof(uint8_t);
static_assert(kLengthOffset + kLzwMaxCodes * sizeof(uint16_t) <= kLzwTableBytes);
static_assert(kLzwMaxStackEntries + 1 <= kLzwStackBytes);
static_assert(kLzwMaxCodes <= kLzwStackBytes, "the longest sound string waits at the stack's end");

// A code spans at most three bytes; the window's padding covers the fourth.
inline uint32_t takeBits(const uint8_t* window, uint32_t bitPos, uint32_t codeSize)
{
    const uint8_t* p = window + (bitPos >> 3);
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                    uint32_t(p[3]) << 24;
    return (bits >> (bitPos & 7)) & ((1u << codeSize) - 1);
}

// One data sub-block into destination: its length, 0 once the terminator
// has been read, or FLT_READ_FAILED.
int32_t lzwReadSubBlock(LzwDecoder& d, int32_t file, uint8_t* destination)
{
    if (d.terminatorRead)
        return 0;
    uint8_t count = 0;
    if (krnFileRead(file, &count, 1) != 1)
        return FLT_READ_FAILED;
    if (count == 0) {
        d.terminatorRead = true;
        return 0;
    }
    if (krnFileRead(file, destination, count) != count)
        return FLT_READ_FAILED;
    return count;
}

// Called when the code at bitPos would reach or pass the window's last bit:
// the last two bytes are carried to the front and the next sub-block read
// behind them (and one more after a 1-byte sub-block too short for a code).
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

int32_t lzwReadCode(LzwDecoder& d, int32_t file, bool afterClear)
{
    if (d.bitPos + d.codeSize >= d.bitEnd) {
        int32_t result = refillWindow(d, file, afterClear);
        if (result != FLT_OK)
            return result;
    }
    uint32_t code = takeBits(d.window, d.bitPos, d.codeSize);
    d.bitPos += d.codeSize;
    return int32_t(code);
}

// The entry that the code just decoded defines: the previous string and
// the first index of this one. A full table stays as it is.
inline void addEntry(uint16_t* prefix, uint8_t* suffix, uint16_t* length, uint32_t& nextCode,
                     uint32_t& codeLimit, uint32_t& codeSize, uint32_t prevCode, uint8_t firstChar)
{
    if (nextCode >= kLzwMaxCodes)
        return;
    prefix[nextCode] = uint16_t(prevCode);
    suffix[nextCode] = firstChar;
    length[nextCode] = uint16_t(length[prevCode] + 1);
    nextCode += 1;
    if (nextCode >= codeLimit && codeLimit < kLzwMaxCodes) {
        codeLimit <<= 1;
        codeSize += 1;
    }
}

// A clear code, or the page's first code: the table starts again, and the
// literal that follows (the first code itself, unless it is a clear code)
// is stored untested, as its low 8 bits. The roots are never written, so
// they need no reset. A literal that is no root leaves the table with
// chains from before the reset: the strings are then walked.
int32_t restartTable(LzwDecoder& d, int32_t file, uint32_t code, uint8_t* out)
{
    d.codeSize = uint32_t(d.minCodeSize) + 1;
    d.codeLimit = 2 * d.clearCode;
    d.nextCode = d.clearCode + 2;
    int32_t literal = int32_t(code);
    if (!d.fresh || code == d.clearCode) {
        literal = lzwReadCode(d, file, true);
        if (literal < 0)
            return literal;
    }
    d.fresh = false;
    d.prevCode = uint32_t(literal);
    d.firstChar = uint8_t(literal);
    d.walking = uint32_t(literal) >= d.clearCode;
    *out = uint8_t(literal);
    return FLT_OK;
}

// An end code: the rest of the page's data is read and thrown away up to
// its terminator, and the page's indices are over.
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

// A clear or end code met in either mode; a clear code's literal takes
// row[pos].
int32_t treatControlCode(LzwDecoder& d, int32_t file, uint32_t code, uint8_t* row, uint32_t& pos)
{
    if (code == d.endCode)
        return endData(d, file);
    int32_t result = restartTable(d, file, code, row + pos);
    if (result == FLT_OK)
        pos += 1;
    return result;
}

// Indices waiting at the stack's end open the row.
uint32_t takeWaiting(LzwDecoder& d, uint8_t* row, uint32_t count)
{
    uint32_t waiting = kLzwStackBytes - d.waitingStart;
    uint32_t n = waiting < count ? waiting : count;
    std::memcpy(row, d.stack + d.waitingStart, n);
    d.waitingStart += n;
    return n;
}

// The string of a code whose table may loop, pushed entry by entry towards
// the stack's start, so that it ends up in its own order at the stack's
// end; FLT_LZW_OVERFLOW when the chain outgrows the stack.
int32_t walkString(LzwDecoder& d, uint32_t code)
{
    uint8_t* const stackEnd = d.stack + kLzwStackBytes;
    uint8_t* top = stackEnd;
    uint32_t incoming = code;
    uint32_t c = code;
    if (c >= d.nextCode) {
        *--top = d.firstChar;
        c = d.prevCode;
        incoming = d.nextCode;
    }
    while (c >= d.clearCode) {
        if (uint32_t(stackEnd - top) >= kLzwMaxStackEntries)
            return FLT_LZW_OVERFLOW;
        *--top = d.suffix[c];
        c = d.prefix[c];
    }
    d.firstChar = uint8_t(c);
    *--top = d.firstChar;
    addEntry(d.prefix, d.suffix, d.length, d.nextCode, d.codeLimit, d.codeSize, d.prevCode,
             d.firstChar);
    d.prevCode = incoming;
    d.waitingStart = uint32_t(top - d.stack);
    return FLT_OK;
}

// Codes until the row is full or a clear or end code, one string at a time
// through the stack.
int32_t decodeWalking(LzwDecoder& d, int32_t file, uint8_t* row, uint32_t& pos, uint32_t count)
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

// Codes until the row is full or a clear or end code, while every string
// of the table is sound: its chain of prefixes ends at a root after
// length - 1 steps. Each string is then written back to front straight into
// the row, or, when it runs past the row, to the stack's end to wait there.
// The hot state lives in locals and goes back to the decoder on the way out.
int32_t decodeSound(LzwDecoder& d, int32_t file, uint8_t* row, uint32_t& posInOut, uint32_t count)
{
    uint16_t* const prefix = d.prefix;
    uint8_t* const suffix = d.suffix;
    uint16_t* const length = d.length;
    const uint8_t* const window = d.window;
    const uint32_t clearCode = d.clearCode;
    uint32_t bitPos = d.bitPos;
    uint32_t bitEnd = d.bitEnd;
    uint32_t codeSize = d.codeSize;
    uint32_t codeLimit = d.codeLimit;
    uint32_t nextCode = d.nextCode;
    uint32_t prevCode = d.prevCode;
    uint8_t firstChar = d.firstChar;
    uint32_t pos = posInOut;
    int32_t result = FLT_OK;
    bool control = false;
    uint32_t code = 0;

    while (pos < count) {
        if (bitPos + codeSize >= bitEnd) [[unlikely]] {
            d.bitPos = bitPos;
            d.codeSize = codeSize;
            result = refillWindow(d, file, false);
            bitPos = d.bitPos;
            bitEnd = d.bitEnd;
            if (result != FLT_OK)
                break;
        }
        code = takeBits(window, bitPos, codeSize);
        bitPos += codeSize;
        uint32_t incoming = code;
        if (code < clearCode) {
            row[pos++] = uint8_t(code);
            firstChar = uint8_t(code);
        } else if (code <= clearCode + 1) [[unlikely]] {
            control = true;
            break;
        } else {
            uint32_t c = code;
            uint32_t n;
            if (code < nextCode) {
                n = length[code];
            } else {
                c = prevCode;
                n = length[prevCode] + 1u;
                incoming = nextCode;
            }
            uint32_t room = count - pos;
            uint8_t* out = n <= room ? row + pos : d.stack + kLzwStackBytes - n;
            uint8_t* p = out + n - 1;
            if (code >= nextCode)
                *p-- = firstChar;
            while (p > out) {
                *p-- = suffix[c];
                c = prefix[c];
            }
            firstChar = uint8_t(c);
            *out = firstChar;
            if (n <= room) {
                pos += n;
            } else {
                std::memcpy(row + pos, out, room);
                d.waitingStart = uint32_t(out - d.stack) + room;
                pos = count;
            }
        }
        addEntry(prefix, suffix, length, nextCode, codeLimit, codeSize, prevCode, firstChar);
        prevCode = incoming;
    }

    d.bitPos = bitPos;
    d.codeSize = codeSize;
    d.codeLimit = codeLimit;
    d.nextCode = nextCode;
    d.prevCode = prevCode;
    d.firstChar = firstChar;
    if (control)
        result = treatControlCode(d, file, code, row, pos);
    posInOut = pos;
    return result;
}

// The page's first code always restarts the table.
int32_t decodeFirstCode(LzwDecoder& d, int32_t file, uint8_t* row, uint32_t& pos)
{
    int32_t code = lzwReadCode(d, file, false);
    if (code < 0)
        return code;
    int32_t result = restartTable(d, file, uint32_t(code), row + pos);
    if (result == FLT_OK)
        pos += 1;
    return result;
}

} // namespace

int32_t lzwSetupDecoder(LzwDecoder* decoder, int32_t minCodeSize, void* table, void* stack)
{
    if (minCodeSize < 0 || minCodeSize > kLzwMaxMinCodeSize)
        return FLT_BAD_FORMAT;
    LzwDecoder& d = *decoder;
    d = LzwDecoder{};
    d.minCodeSize = minCodeSize;
    d.clearCode = 1u << minCodeSize;
    d.endCode = d.clearCode + 1;
    d.codeSize = uint32_t(minCodeSize) + 1;
    d.codeLimit = 2 * d.clearCode;
    d.nextCode = d.clearCode + 2;
    d.fresh = true;
    auto* bytes = static_cast<uint8_t*>(table);
    d.prefix = reinterpret_cast<uint16_t*>(bytes + kPrefixOffset);
    d.suffix = bytes + kSuffixOffset;
    d.length = reinterpret_cast<uint16_t*>(bytes + kLengthOffset);
    for (uint32_t root = 0; root < d.clearCode; ++root) {
        d.suffix[root] = uint8_t(root);
        d.length[root] = 1;
    }
    d.stack = static_cast<uint8_t*>(stack);
    d.waitingStart = kLzwStackBytes;
    d.windowBytes = 2;
    return FLT_OK;
}

int32_t lzwDecodeRow(LzwDecoder* decoder, int32_t file, uint8_t* row, uint32_t count)
{
    if (count == 0)
        return 0;
    LzwDecoder& d = *decoder;
    uint32_t pos = takeWaiting(d, row, count);
    while (pos < count) {
        if (d.ended) {
            std::memset(row + pos, 0, count - pos);
            break;
        }
        int32_t result = d.fresh     ? decodeFirstCode(d, file, row, pos)
                         : d.walking ? decodeWalking(d, file, row, pos, count)
                                     : decodeSound(d, file, row, pos, count);
        if (result != FLT_OK)
            return result;
    }
    return 0;
}
