// Turns GIF bytes in memory into a file that the filter can open by name: a
// sealed memory file, named by its descriptor under /proc/self/fd.
#pragma once

#include <cstddef>

namespace zxframes {

// The longest name memoryFileName writes, its zero included.
constexpr size_t kMemoryFileNameBytes = 32;

// Makes a memory file that holds a copy of the size bytes at data and seals
// it, so that no one can change it any more. Returns its descriptor, or -1.
int makeMemoryFile(const void* data, size_t size);

// Writes into name "/proc/self/fd/N", the name of descriptor N.
void memoryFileName(int descriptor, char name[kMemoryFileNameBytes]);

} // namespace zxframes
