// The LZW decoder of one image page: GIF's variable-width codes, read from
// the page's data sub-blocks, turned into one 8-bit palette index per pixel,
// a row at a time.
#pragma once

#include <cstdint>

constexpr int kLzwMaxCodes = 4096;

// The longest chain of prefixes walked for one code; only a looping chain
// of corrupt data reaches it.
constexpr uint32_t kLzwMaxStackEntries = 16384;

// The two blocks a decoder works in, taken by the load driver for one page:
// for every code an 8-byte entry, a 16-byte tail and the 2-byte code of
// the string before the tail, plus a spare slot of each; and the stack of
// indices, one byte each, with room for the last store of a tail.
constexpr uint32_t kLzwTableBytes = (kLzwMaxCodes + 1) * (8 + 16 + 2);
constexpr uint32_t kLzwStackBytes = kLzwMaxStackEntries + 16;

constexpr int kLzwMaxMinCodeSize = 11;

// Two carried bytes and a sub-block, or a 1-byte sub-block and the one
// after it, each read with the count byte that follows it; plus room for
// the 4-byte loads that take a code.
constexpr uint32_t kLzwWindowBytes = 2 + 1 + 255 + 1;
constexpr uint32_t kLzwWindowPadding = 21;

// One page's decoder. The load driver sets it up with lzwSetupDecoder and
// reads it only for terminatorRead; everything else is the decoder's own.
struct LzwDecoder {
    // Codes.
    int32_t minCodeSize;
    uint32_t clearCode;
    uint32_t endCode;
    uint32_t codeSize;
    uint32_t codeMask; // (1 << codeSize) - 1: the width grows when nextCode passes it
    uint32_t nextCode;
    uint32_t prevCode;
    uint8_t firstIndex; // the first index of the string decoded last
    bool fresh;         // the page's first code is still to come
    // Since the last reset the table may hold chains left over from an
    // earlier table, because the literal after the reset was no root. The
    // strings are then walked one entry at a time through the stack, within
    // its limit, instead of being written straight into the row.
    bool chainsMayLoop;
    // An end code has ended the page's indices: every index still wanted
    // is 0 and nothing more is read.
    bool ended;
    // The strings of the last run of codes were long on the average, which
    // picks the loop for the next run.
    bool longStrings;

    // The code table block: for every code its string's first indices,
    // length, prefix code and last index, and the tails of long strings.
    // Codes from max(highWater, nextCode) on have not been written in this
    // page, nor have clearCode and endCode: they count as prefix 0, last
    // index 0.
    uint8_t* table;
    uint32_t highWater; // the highest nextCode before the last reset

    // The stack block. A string that does not fit in the row waits near the
    // block's end, from waitingStart on, and opens the next row.
    uint8_t* stack;
    uint32_t waitingStart;

    // The code reader's window: two bytes carried over from the previous
    // sub-block, then the current one. Bit positions count from window[0].
    uint8_t window[kLzwWindowBytes + kLzwWindowPadding];
    uint32_t windowBytes;
    uint32_t bitPos;
    uint32_t bitEnd;
    // The count byte of the next sub-block, read with the data before it:
    // 0 to 255, kLzwCountUnknown when it is still to be read, or
    // kLzwCountUnreadable when the file ended or the read failed there.
    int32_t nextCount;
    bool dataEnded;      // the last refill brought no data bytes
    bool terminatorRead; // the page's zero-length sub-block has been read
};

constexpr int32_t kLzwCountUnknown = -1;
constexpr int32_t kLzwCountUnreadable = -2;

// Sets up a decoder for one page, in the table block (kLzwTableBytes) and
// the stack block (kLzwStackBytes), neither of which need be cleared.
// firstCount is the count byte of the page's first sub-block when the
// caller read it with the minimum code size: 0 to 255, or
// kLzwCountUnreadable when the file ended or the read failed before it;
// with kLzwCountUnknown the decoder reads it from the file's position.
// FLT_OK, or FLT_BAD_FORMAT for a minimum code size above 11, whose codes
// would not fit the table; lzwSkipRemainingData works after either.
int32_t lzwSetupDecoder(LzwDecoder* decoder, int32_t minCodeSize, void* table, void* stack,
                        int32_t firstCount = kLzwCountUnknown);

// Fills row with count indices read from the file (positioned after the
// minimum code size byte for the first row) and returns 0; or a failure:
// FLT_READ_FAILED when the data end or a read fails while indices are still
// wanted, FLT_BAD_FORMAT when the data had ended where a literal must follow
// a clear code, FLT_LZW_OVERFLOW for a chain of prefixes that loops.
// A string that runs past the row opens the next one. After an end code the
// rest of the row, and every later row, is index 0. decoded, when given,
// receives how many indices at the row's start are written: count, or on a
// failure those that came before it. The row may hold several of the
// page's rows, which then cost one call.
int32_t lzwDecodeRow(LzwDecoder* decoder, int32_t file, uint8_t* row, uint32_t count,
                     uint32_t* decoded = nullptr);

// After the last row: the sub-blocks of the page's data that the decoder
// has not read are skipped, up to and including the terminator, so that the
// file is positioned after the data. FLT_OK once the terminator has been
// read (at once when the decoder read it), else FLT_READ_FAILED, with the
// file where the reads stopped.
int32_t lzwSkipRemainingData(LzwDecoder* decoder, int32_t file);
