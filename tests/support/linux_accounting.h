// What only the Linux build can count in tests: the graphics layer's live
// objects and this process's open file descriptors. They stand apart from
// support/accounting.h because the Windows build's suites include that one.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>

#include "gdi/testing.h"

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

// The file descriptors this process has open.
inline size_t openDescriptors()
{
    namespace fs = std::filesystem;
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

} // namespace zxtest
