// Kernel accounting in tests: checks what an operation left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#if !defined(_WIN32)
#include <filesystem>
#include <iterator>
#endif

#include "kernel/testing.h"

namespace zxtest {

// Snapshots the live counts on construction; expectBalanced() checks that
// nothing more is live now, but for the cursor blocks a test keeps.
struct Accounting {
    KrnTestCounters before{};
    Accounting() { krnTestCounters(&before); }
    KrnTestCounters now() const
    {
        KrnTestCounters c{};
        krnTestCounters(&c);
        return c;
    }
    void expectBalanced(int64_t keptBlocks = 0, int64_t keptPalettes = 0) const
    {
        KrnTestCounters c = now();
        EXPECT_EQ(c.liveBlocks, before.liveBlocks + keptBlocks) << "memory blocks";
        EXPECT_EQ(c.openFiles, before.openFiles) << "file handles";
        EXPECT_EQ(c.liveBitmaps, before.liveBitmaps) << "bitmap storage";
        EXPECT_EQ(c.livePalettes, before.livePalettes + keptPalettes) << "palette handles";
    }
};

// A test that starts and ends with the kernel's controls disarmed, and
// fails when it leaves anything live behind.
class BalancedTest : public ::testing::Test {
protected:
    void SetUp() override { krnTestReset(); }
    void TearDown() override
    {
        krnTestReset();
        accounting.expectBalanced();
    }
    Accounting accounting;
};

// The file descriptors this process has open, as /proc/self/fd lists them.
// Windows has no such list: there it is always 0, so that a check that a
// call left none open holds there without counting.
inline size_t openDescriptors()
{
#if defined(_WIN32)
    return 0;
#else
    namespace fs = std::filesystem;
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
#endif
}

// Returns the most bytes of memory blocks that call had live at once, beyond
// what was live before it. Resets the kernel's test controls.
template <class Call>
int64_t peakBytesDuring(Call&& call)
{
    krnTestReset();
    KrnTestCounters before{};
    krnTestCounters(&before);
    call();
    KrnTestCounters after{};
    krnTestCounters(&after);
    return after.peakBytes - before.liveBytes;
}

} // namespace zxtest
