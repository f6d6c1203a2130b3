// Helpers shared by the kernel's file tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/testing.h"
#include "support/files.h"

namespace zxtest {

// Bytes 0, 1, 2, ... with a twist, so that a shifted range never matches.
inline std::vector<uint8_t> patternBytes(size_t size, uint32_t seed = 1)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

inline std::string patternFile(const std::string& name, size_t size, uint32_t seed = 1)
{
    std::string path = tempPath(name);
    writeFile(path, patternBytes(size, seed));
    return path;
}

// Journals off for the life of this object: the file shows each write as
// the device took it.
struct JournalOff {
    int32_t before = krnFileJournal(0);
    ~JournalOff() { krnFileJournal(before); }
};

inline KrnTestCounters counters()
{
    KrnTestCounters c{};
    krnTestCounters(&c);
    return c;
}

} // namespace zxtest
