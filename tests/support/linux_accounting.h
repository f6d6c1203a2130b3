// What only the Linux build can count in tests: the graphics layer's live
// objects. They stand apart from support/accounting.h because the Windows
// build's suites include that one, which also counts this process's open
// file descriptors.
#pragma once

#include <gtest/gtest.h>

#include "gdi/testing.h"
#include "support/accounting.h"

namespace zxtest {

// Snapshots the graphics layer's live objects of every kind on
// construction; expectBalanced() checks that no more are live now.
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

} // namespace zxtest
