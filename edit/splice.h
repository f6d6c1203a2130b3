// The splicer: changes many byte ranges of a file in place, moving each byte
// between them at most once.
#pragma once

#include <cstdint>

// One change of a file: the bytes [offset, offset + removed) give way to
// count new bytes. With removed equal to count it overwrites in place; with
// removed 0 it inserts in front of the byte at offset.
struct GifSplice {
    uint32_t offset;
    uint32_t removed;
    uint32_t count;
    const uint8_t* bytes; // the count new bytes; NULL: they are in small
    uint8_t small[8];
};

// The new bytes of a splice.
inline const uint8_t* gifSpliceBytes(const GifSplice& s) { return s.bytes ? s.bytes : s.small; }

// The size of the copy buffer that the multi-page delete and the metadata
// editor hand gifApplySplices, so that a long tail moves in few reads and
// writes.
constexpr uint32_t kSpliceBufferBytes = 64 * 1024;

// Applies count splices to the open file through buffer, which holds
// bufferBytes bytes. The splices are sorted by offset, their ranges lie in
// the file and do not overlap; insertions at one offset go in in their
// order. A file that grows first grows to its final length; then the bytes
// between the splices move to their new places, those that move up taken
// from the file's end backwards and those that move down from its start
// forwards, so that none is overwritten before it has been copied; then the
// new bytes are written, and a file that shrinks is cut last.
//
// Returns 1, FLT_READ_FAILED or FLT_WRITE_FAILED (also for a final length
// past what 32-bit offsets reach, before anything is written). A full disk
// while the file grows leaves it as it was; a failure after that leaves it
// part-way, for the kernel's undo journal to put back when the handle is
// closed.
int32_t gifApplySplices(int32_t file, const GifSplice* splices, uint32_t count, uint8_t* buffer,
                        uint32_t bufferBytes);
