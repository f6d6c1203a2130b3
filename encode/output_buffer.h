// The bytes of a page on their way to the file. They gather in one buffer
// and reach the file when it is full and when the page is done, so that a
// page that fits costs a single write. After a short write nothing more
// reaches the file, so no byte lands out of place.
#pragma once

#include <cstdint>

struct OutputBuffer {
    int32_t file;
    uint8_t* bytes; // capacity bytes, the caller's
    uint32_t capacity;
    uint32_t held;   // bytes waiting at the start of bytes
    uint32_t offset; // the file offset that bytes[0] goes to
    bool failed;     // a write came up short
};

// An empty buffer over capacity bytes of memory, for bytes that go to the
// file from offset on (the file's position now).
OutputBuffer gifOutputStart(int32_t file, uint32_t offset, uint8_t* bytes, uint32_t capacity);

// The place for count more bytes (count at most capacity), after writing out
// what is held when they would not fit. The caller stores them and then
// calls gifOutputAdvance.
uint8_t* gifOutputRoom(OutputBuffer& out, uint32_t count);

inline void gifOutputAdvance(OutputBuffer& out, uint32_t count) { out.held += count; }

// Appends count bytes, as many at a time as fit.
void gifOutputPut(OutputBuffer& out, const void* data, uint32_t count);

// Writes out what is held. 1, or FLT_WRITE_FAILED once any write came up
// short.
int32_t gifOutputFlush(OutputBuffer& out);

// 1, or FLT_WRITE_FAILED once a write came up short.
int32_t gifOutputResult(const OutputBuffer& out);

// The file offset that the next byte put goes to.
inline uint32_t gifOutputPosition(const OutputBuffer& out) { return out.offset + out.held; }
