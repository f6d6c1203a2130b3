// The small steps that every walker of a GIF stream takes: exact reads, the
// file position, the header check, block labels and skipping an image.
#pragma once

#include <cstdint>

#include "stream/blocks.h"
#include "stream/cursor.h"
#include "stream/subblocks.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

// 1 when count bytes came, else FLT_READ_FAILED: a short read means the
// file ended early.
inline int32_t gifReadExact(int32_t file, void* buffer, uint32_t count)
{
    return krnFileRead(file, buffer, count) == int32_t(count) ? FLT_OK : FLT_READ_FAILED;
}

inline int32_t gifReadByte(int32_t file, uint8_t* byte) { return gifReadExact(file, byte, 1); }

inline uint32_t gifFilePosition(int32_t file) { return krnFileSeek(file, 0, KRN_SEEK_CUR); }

// Positions the file at an absolute offset anywhere in 32 bits, also one
// beyond the reach of a single signed seek. Every absolute seek of the
// filter goes through here. False when the kernel cannot get there: the
// caller then fails with FLT_READ_FAILED (or FLT_WRITE_FAILED before a
// write) instead of reading from wherever the file happened to be.
inline bool gifSeekTo(int32_t file, uint32_t offset)
{
    if (offset == KRN_SEEK_FAILED)
        return false; // the kernel's failure value is no position
    const uint32_t first = offset < uint32_t(INT32_MAX) ? offset : uint32_t(INT32_MAX);
    if (krnFileSeek(file, int32_t(first), KRN_SEEK_SET) != first)
        return false;
    return offset == first || krnFileSeek(file, int32_t(offset - first), KRN_SEEK_CUR) == offset;
}

// Moves the file count bytes on, over a colour table or a sub-block;
// FLT_READ_FAILED when the kernel cannot, for the same reason.
inline int32_t gifSkipBytes(int32_t file, uint32_t count)
{
    return krnFileSeek(file, int32_t(count), KRN_SEEK_CUR) == KRN_SEEK_FAILED ? FLT_READ_FAILED : FLT_OK;
}

// Seeks to the start and reads the header with the logical screen
// descriptor: 1, FLT_READ_FAILED, or FLT_BAD_FORMAT when it is not "GIF"
// (the version bytes pass whatever they are).
inline int32_t gifReadHeader(int32_t file, uint8_t header[kHeaderBytes])
{
    if (!gifSeekTo(file, 0) || gifReadExact(file, header, kHeaderBytes) != FLT_OK)
        return FLT_READ_FAILED;
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F')
        return FLT_BAD_FORMAT;
    return FLT_OK;
}

// The packed byte of the logical screen descriptor within the header.
constexpr uint32_t kScreenFlagsAt = 10;

// Reads a block label. A zero byte stands for the trailer; anything but an
// extension, an image or the trailer is a format error.
inline int32_t gifReadBlockLabel(int32_t file, uint8_t* label)
{
    if (gifReadByte(file, label) != FLT_OK)
        return FLT_READ_FAILED;
    if (*label == 0)
        *label = kTrailer;
    if (*label != kExtensionIntroducer && *label != kImageSeparator && *label != kTrailer)
        return FLT_BAD_FORMAT;
    return FLT_OK;
}

// From just after an extension's label to just after its terminator. A
// fixed first block is passed over as a sub-block of its size, except that
// an application extension whose size byte is 0 still has the sub-blocks
// after it: the scanner reads it so, and a walker that saw other blocks
// than the scanner would put an edit inside one.
inline int32_t gifSkipExtension(int32_t file, uint8_t label)
{
    if (label == kApplicationLabel) {
        uint8_t size = 0;
        if (gifReadByte(file, &size) != FLT_OK)
            return FLT_READ_FAILED;
        if (gifSkipBytes(file, size) != FLT_OK)
            return FLT_READ_FAILED;
    }
    return gifReadSubBlocks(file, nullptr, nullptr);
}

// From just after a plain text extension's label: its block size, which
// must be 12, and the 12-byte header (grid, cells and colours).
inline int32_t gifReadPlainTextHeader(int32_t file, uint8_t header[kPlainTextHeaderBytes])
{
    uint8_t blockSize = 0;
    if (gifReadByte(file, &blockSize) != FLT_OK)
        return FLT_READ_FAILED;
    if (blockSize != kPlainTextHeaderBytes)
        return FLT_BAD_FORMAT;
    return gifReadExact(file, header, kPlainTextHeaderBytes);
}

// From just after an image descriptor with this packed byte: seeks over the
// local colour table and the LZW minimum code size byte, then skips the
// image's data sub-blocks.
inline int32_t gifSkipImageData(int32_t file, uint8_t imageFlags)
{
    uint32_t tableBytes = (imageFlags & kColorTableFlag) ? 3 * colorTableEntries(imageFlags) : 0;
    if (gifSkipBytes(file, tableBytes + 1) != FLT_OK)
        return FLT_READ_FAILED;
    return gifReadSubBlocks(file, nullptr, nullptr);
}
