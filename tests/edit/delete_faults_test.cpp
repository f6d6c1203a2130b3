// Page deletion on a real multi-page file under every fault the kernel can
// inject: the call never reports success when a fault hit it, leaks nothing,
// and a failure before any byte moved leaves the file as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "edit_files.h"
#include "edit/locate.h"
#include "support/accounting.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

class DeleteFaults : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        original = readFile(corpusPath("muybridge.gif"));
        path = tempPath("faults.gif");
        writeFile(path, original);
        {
            KernelFile file(path);
            ASSERT_EQ(gifLocatePage(file.handle, GetParam(), &start, &end), 1);
        }
        expected = withoutRange(original, start, end);
        krnTestReset();
        ASSERT_EQ(deleteOnce(), FLT_OK);
        krnTestCounters(&clean);
        ASSERT_EQ(readFile(path), expected);
    }
    void TearDown() override { krnTestReset(); }

    int32_t deleteOnce()
    {
        DeletePageParams params{path.c_str(), GetParam()};
        return fltDeletePage(&params);
    }
    // A fresh copy, the fault armed by arm(), one delete; its result.
    int32_t deleteWith(auto arm)
    {
        writeFile(path, original);
        krnTestReset();
        arm();
        int32_t result = deleteOnce();
        krnTestReset();
        return result;
    }
    // After a failure: the file as it was, or the page's bytes partly
    // overwritten with every byte after them still in the file.
    void expectNothingKeptIsLost() const
    {
        Bytes after = readFile(path);
        ASSERT_EQ(after.size(), original.size());
        size_t tail = original.size() - (end + 1);
        size_t moved = 0;
        while (moved < tail && after[start + moved] == original[end + 1 + moved])
            ++moved;
        EXPECT_TRUE(std::equal(original.begin() + long(end + 1 + moved), original.end(),
                               after.begin() + long(end + 1 + moved)))
            << "bytes after the page lost, " << moved << " moved";
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + start, after.begin()))
            << "bytes before the page changed";
    }

    Bytes original, expected;
    std::string path;
    uint32_t start = 0, end = 0;
    KrnTestCounters clean{};
};

TEST_P(DeleteFaults, TakesNoMemory)
{
    EXPECT_EQ(clean.allocations, 0) << "the shifter's one buffer is its own";
    Accounting accounting;
    EXPECT_EQ(deleteWith([] { krnTestFailAllocation(1); }), FLT_OK);
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), expected);
}

TEST_P(DeleteFaults, EveryReadFailing)
{
    ASSERT_GT(clean.reads, 50);
    for (int fail = 0; fail <= 1; ++fail) {
        for (int64_t n = 1; n <= clean.reads; ++n) {
            SCOPED_TRACE(testing::Message() << "read " << n << (fail ? " fails" : " short"));
            Accounting accounting;
            int32_t result = deleteWith([&] { krnTestShortRead(n, fail); });
            accounting.expectBalanced();
            ASSERT_TRUE(result == FLT_PAGE_NOT_FOUND || result == FLT_READ_FAILED) << result;
            if (result == FLT_PAGE_NOT_FOUND) {
                ASSERT_EQ(readFile(path), original) << "the locator changed the file";
            } else {
                expectNothingKeptIsLost();
            }
        }
    }
}

TEST_P(DeleteFaults, EveryWriteFailing)
{
    ASSERT_GT(clean.bytesWritten, 0);
    for (int64_t bytes = 0; bytes < clean.bytesWritten; bytes += 128) {
        SCOPED_TRACE(testing::Message() << "device fails after " << bytes << " bytes");
        Accounting accounting;
        int32_t result = deleteWith([&] { krnTestFailWritesAfter(bytes); });
        accounting.expectBalanced();
        ASSERT_EQ(result, FLT_WRITE_FAILED);
        if (bytes == 0) {
            ASSERT_EQ(readFile(path), original);
        } else {
            expectNothingKeptIsLost();
        }
    }
}

TEST_P(DeleteFaults, AFullDiskDoesNotStopADelete)
{
    Accounting accounting;
    EXPECT_EQ(deleteWith([] { krnTestLimitFileSize(0); }), FLT_OK);
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), expected);
}

// The middle page of fifteen, and the last, whose walk reads up to the trailer.
INSTANTIATE_TEST_SUITE_P(Pages, DeleteFaults, ::testing::Values(8, -1),
                         [](const auto& info) { return info.param == -1 ? std::string("last") : "page" + std::to_string(info.param); });

} // namespace
} // namespace zxtest
