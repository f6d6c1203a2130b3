// Kernel accounting in tests: checks what an operation left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>

#include "gdi/testing.h"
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

// The same for the graphics layer's objects of every kind.
struct GraphicsAccounting {
    GdiTestCounters before{};
    GraphicsAccounting() { gdiTestCounters(&before); }
    void expectBalanced() const
    {
        GdiTestCounters now{};
        gdiTestCounters(&now);
        for (int kind = 0; kind < GDI_TEST_KINDS; ++kind)
            EXPECT_EQ(now.live[kind], before.live[kind]) << "graphics objects of kind " << kind;
    }
};

// The file descriptors this process has open.
inline size_t openDescriptors()
{
    namespace fs = std::filesystem;
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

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
