// Keeps the memory blocks that the kernel's callers give back for the next
// request, in a small cache of the calling thread. A filter asks for the same
// blocks on every page (the decoder's table and stack, row buffers, the
// save's buffer): taken from the cache they cost no trip to the system's
// allocator, whose heap would otherwise grow and shrink by them on every
// page. The cache holds at most a few blocks and a few megabytes a thread,
// and frees them when its thread ends.
#pragma once

#include <cstddef>

namespace zxkrn {

// Returns a block of at least size bytes, cleared when zeroed is true. The
// block comes from the calling thread's cache when the cache has one that
// fits, and from the system's allocator otherwise. Returns nullptr when
// memory is short.
void* takeBlock(size_t size, bool zeroed);

// Takes back a block from takeBlock that holds at least size bytes. The
// calling thread's cache keeps it when there is room, and otherwise it is
// freed. A nullptr block is ignored.
void giveBlock(void* block, size_t size);

} // namespace zxkrn
