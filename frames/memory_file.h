// GIF bytes in memory as a file the filter can open by name: a sealed
// memory file, named by its descriptor under /proc/self/fd.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zxframes {

// The longest name memoryFileName writes, its zero included.
constexpr size_t kMemoryFileNameBytes = 32;

// A memory file holding a copy of size bytes at data, which no one can
// change any more; its descriptor, or -1.
int makeMemoryFile(const void* data, size_t size);

// "/proc/self/fd/N" for descriptor N.
void memoryFileName(int descriptor, char name[kMemoryFileNameBytes]);

} // namespace zxframes
