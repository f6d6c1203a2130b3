/*
 * Collects bytes in the caller's memory and passes them on through gifOutputFlush, which the other
 * functions call when space runs out. A short write sets failed for good, so a caller can put many
 * pieces and check the result once at the end.
 */
#include "encode/output_buffer.h"

#include <cstring>

#include "encode/write_bytes.h"

OutputBuffer gifOutputStart(int32_t file, uint32_t offset, uint8_t* bytes, uint32_t capacity)
{
    return {file, bytes, capacity, 0, offset, false};
}

int32_t gifOutputResult(const OutputBuffer& out) { return out.failed ? FLT_WRITE_FAILED : FLT_OK; }

int32_t gifOutputFlush(OutputBuffer& out)
{
    // A write of no bytes would cut the file: only bytes held are written.
    if (out.held > 0 && !out.failed)
        out.failed = gifWriteExact(out.file, out.bytes, out.held) != FLT_OK;
    // After a failed write the held bytes are dropped as well, which frees the room that
    // gifOutputPut needs to finish its loop.
    out.offset += out.held;
    out.held = 0;
    return gifOutputResult(out);
}

uint8_t* gifOutputRoom(OutputBuffer& out, uint32_t count)
{
    if (count > out.capacity - out.held)
        gifOutputFlush(out);
    return out.bytes + out.held;
}

void gifOutputPut(OutputBuffer& out, const void* data, uint32_t count)
{
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (count > 0) {
        if (out.held == out.capacity)
            gifOutputFlush(out);
        const uint32_t room = out.capacity - out.held;
        const uint32_t piece = count < room ? count : room;
        std::memcpy(out.bytes + out.held, from, piece);
        out.held += piece;
        from += piece;
        count -= piece;
    }
}
