// Kernel accounting in tests: what an operation left behind.
#pragma once

#include <gtest/gtest.h>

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

} // namespace zxtest
