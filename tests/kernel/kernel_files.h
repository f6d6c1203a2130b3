// Helpers shared by the kernel's file tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

// The file of a handle from its start to its end, read in pieces that
// cross the ends of the buffer's fills.
inline std::vector<uint8_t> readWhole(int32_t h)
{
    std::vector<uint8_t> bytes;
    if (krnFileSeek(h, 0, KRN_SEEK_SET) != 0)
        return bytes;
    uint8_t piece[3000];
    int32_t got = 0;
    while ((got = krnFileRead(h, piece, sizeof piece)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    return bytes;
}

// Journals off for the life of this object: the file shows each write as
// the device took it.
struct JournalOff {
    int32_t before = krnFileJournal(0);
    ~JournalOff() { krnFileJournal(before); }
};

// The undo journal the kernel keeps beside path.
inline std::string journalOf(const std::string& path)
{
    return path + ".zxundo";
}

// Whether anything is at path, a dangling link included.
inline bool exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// The file opened for an edit, as the filter opens it.
inline int32_t openUpdate(const std::string& path)
{
    return krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
}

inline bool writeAt(int32_t h, int64_t at, const uint8_t* bytes, uint32_t count)
{
    return krnFileSeek(h, int32_t(at), KRN_SEEK_SET) == at && krnFileWrite(h, bytes, count) == int32_t(count);
}

inline bool readAt(int32_t h, int64_t at, uint8_t* bytes, uint32_t count)
{
    return krnFileSeek(h, int32_t(at), KRN_SEEK_SET) == at && krnFileRead(h, bytes, count) == int32_t(count);
}

// The file as the next open with these flags shows it, as any host opens
// it: the journal applied or removed.
inline std::vector<uint8_t> afterNextOpen(const std::string& path, uint32_t flags = KRN_OPEN_READ)
{
    int32_t h = krnFileOpen(path.c_str(), flags, KRN_PERMISSION_WRITE);
    EXPECT_GE(h, 0) << "a file left by an edit opens";
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_FALSE(exists(journalOf(path))) << "the open applies or removes the journal";
    return readFile(path);
}

inline KrnTestCounters counters()
{
    KrnTestCounters c{};
    krnTestCounters(&c);
    return c;
}

} // namespace zxtest
