// Reads, writes and copies at absolute offsets. The seek is checked so that
// a file the kernel cannot position is reported, never read or written at
// the wrong place.
#include "edit/file_bytes.h"

#include <algorithm>
#include <cstring>

#include "stream/walk.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

int32_t gifReadAt(int32_t file, uint32_t offset, uint8_t* bytes, uint32_t count)
{
    // A failed seek skips the read, and a short read counts as a failure even though part of bytes
    // may have been filled.
    if (!gifSeekTo(file, offset) || krnFileRead(file, bytes, count) != int32_t(count))
        return FLT_READ_FAILED;
    return FLT_OK;
}

int32_t gifWriteAt(int32_t file, uint32_t offset, const uint8_t* bytes, uint32_t count)
{
    if (!gifSeekTo(file, offset) || krnFileWrite(file, bytes, count) != int32_t(count))
        return FLT_WRITE_FAILED;
    return FLT_OK;
}

// With count 0 the write succeeds only if the kernel returns 0, and the null pointer is never
// paired with a length.
int32_t gifCutAt(int32_t file, uint32_t offset) { return gifWriteAt(file, offset, nullptr, 0); }

int32_t gifCopyDown(int32_t file, uint32_t from, uint32_t to, uint32_t length, uint8_t* buffer,
                    uint32_t bufferBytes)
{
    // bufferBytes must not be 0: the piece would be empty, and writing it would cut the file at
    // to.
    while (length > 0) {
        const uint32_t piece = std::min(length, bufferBytes);
        int32_t result = gifReadAt(file, from, buffer, piece);
        if (result == FLT_OK)
            result = gifWriteAt(file, to, buffer, piece);
        if (result != FLT_OK)
            return result;
        from += piece;
        to += piece;
        length -= piece;
    }
    return FLT_OK;
}

int32_t gifCopyUp(int32_t file, uint32_t from, uint32_t to, uint32_t length, uint8_t* buffer,
                  uint32_t bufferBytes, uint32_t* copied)
{
    const uint32_t gap = to - from;
    uint32_t done = 0;
    int32_t result = FLT_OK;
    while (done < length) {
        const uint32_t piece = std::min(length - done, bufferBytes);
        // With from 100, to 130, length 50 and a 20-byte buffer, the sources are 130, 110 and 100,
        // written to 160, 140 and 130; the last piece is 10 bytes.
        const uint32_t source = from + length - done - piece;
        result = gifReadAt(file, source, buffer, piece);
        if (result != FLT_OK)
            break;
        result = gifWriteAt(file, source + gap, buffer, piece);
        if (result != FLT_OK) {
            // buffer still holds what was read from source. This write's own result is dropped, so
            // the caller gets the first failure.
            gifWriteAt(file, source, buffer, piece);
            break;
        }
        done += piece;
    }
    if (copied)
        *copied = done;
    return result;
}

int32_t gifWriteZeros(int32_t file, uint32_t offset, uint32_t count, uint8_t* buffer,
                      uint32_t bufferBytes)
{
    // One clearing serves every piece, since none is longer than this and writing leaves buffer
    // unchanged.
    std::memset(buffer, 0, std::min(count, bufferBytes));
    while (count > 0) {
        const uint32_t piece = std::min(count, bufferBytes);
        if (gifWriteAt(file, offset, buffer, piece) != FLT_OK)
            return FLT_WRITE_FAILED;
        offset += piece;
        count -= piece;
    }
    return FLT_OK;
}

int32_t gifCloseEdited(int32_t file, int32_t result)
{
    // The file is closed whatever result says, so callers must not use the handle afterwards.
    const bool closed = krnFileClose(file) == 0;
    return result >= 0 && !closed ? FLT_WRITE_FAILED : result;
}
