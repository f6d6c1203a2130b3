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

// A journal that an edit left beside path when it ended without closing:
// the next open with these flags reads the file as it was before, and puts
// it back for good.
inline void expectJournalAppliedAtOpen(const std::string& path, const std::vector<uint8_t>& before,
                                       uint32_t flags)
{
    ASSERT_NE(readFile(path), before);
    int32_t h = krnFileOpen(path.c_str(), flags, KRN_PERMISSION_READ);
    ASSERT_GE(h, 0) << flags;
    std::vector<uint8_t> got(before.size() + 10000);
    EXPECT_EQ(krnFileRead(h, got.data(), uint32_t(got.size())), int32_t(before.size()))
        << "reads see the file put back";
    got.resize(before.size());
    EXPECT_EQ(got, before);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_FALSE(exists(journalOf(path)));
    EXPECT_EQ(readFile(path), before);
}

inline KrnTestCounters counters()
{
    KrnTestCounters c{};
    krnTestCounters(&c);
    return c;
}

} // namespace zxtest
