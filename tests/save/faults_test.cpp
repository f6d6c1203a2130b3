// Nothing lost: a full disk, a failing device, failing allocations and reads
// while pages are added to a real multi-page file.
#include <gtest/gtest.h>

#include "placement_model.h"
#include "support/save_host.h"
#include "kernel/testing.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/giflib_oracle.h"

namespace zxtest {
namespace {

struct Operation {
    const char* name;
    uint32_t gifFlags;
    int32_t page;
    uint32_t saveFlags;
};

const Operation kOperations[] = {
    {"add at the end", 0, 0, FLT_SAVE_APPEND_ONLY},
    {"insert before 1", FLT_GIF_INSERT, 1, 0},
    {"insert before the middle", FLT_GIF_INSERT, 8, 0},
    {"replace the first", FLT_GIF_REPLACE, 1, 0},
    {"replace the middle", FLT_GIF_REPLACE, 8, 0},
    {"replace the last", FLT_GIF_REPLACE, 15, 0},
};

// A small page in the colours of the file's global table, so that it needs
// no table of its own.
Page pageFor(const std::string& file)
{
    Page p = gradientPage(8, 6, 256, 8);
    p.rgb = giflibRead(file).globalPalette;
    p.delayMs = 120;
    return p;
}

struct Attempt {
    int32_t result;
    int releases;
};

Attempt attempt(const Operation& op, const std::string& path, const Page& page)
{
    SaveHost h(page);
    h.params.GifFlags = op.gifFlags;
    h.params.PageNumber = op.page;
    h.params.SaveFlags = op.saveFlags;
    const int32_t result = h.saveTo(path);
    return {result, h.releaseCalls};
}

// Every byte of the page's own writes, then points 7 bytes apart: each
// 1024-byte piece of a move is failed at many places.
int64_t nextFailurePoint(int64_t bytes) { return bytes < 512 ? bytes + 1 : bytes + 7; }

class Faults : public testing::Test {
protected:
    void SetUp() override
    {
        source = corpusPath("muybridge.gif");
        original = readFile(source);
        page = pageFor(source);
        syncsBefore = krnTestSyncs(0); // thousands of edits: no waiting for the disk
    }
    void TearDown() override
    {
        krnTestReset();
        krnTestSyncs(syncsBefore);
    }

    // A fresh copy of the multi-page file.
    std::string copy() const
    {
        const std::string path = tempPath("muybridge.gif");
        writeFile(path, original);
        return path;
    }

    std::string source;
    Bytes original;
    Page page;
    int32_t syncsBefore = 1;
};

// A full disk at every byte by which the operation grows the file: each
// attempt fails and leaves the file as it was, until the page fits.
void sweepFullDisk(const Bytes& original, const Page& page, const Operation& op)
{
    Accounting accounting;
    const std::string path = tempPath("full.gif");
    writeFile(path, original);
    int64_t room = 0;
    for (;; ++room) {
        ASSERT_LT(room, 1 << 16) << op.name << ": never fits";
        krnTestLimitFileSize(int64_t(original.size()) + room);
        const Attempt a = attempt(op, path, page);
        krnTestReset();
        EXPECT_EQ(a.releases, 1) << op.name;
        if (a.result == FLT_OK)
            break;
        ASSERT_EQ(a.result, FLT_WRITE_FAILED) << op.name << ", room " << room;
        ASSERT_EQ(readFile(path), original) << op.name << ", room " << room;
    }
    // Once it fits, the page is where it was asked to go.
    const std::string unlimited = tempPath("unlimited.gif");
    writeFile(unlimited, original);
    ASSERT_EQ(attempt(op, unlimited, page).result, FLT_OK);
    EXPECT_EQ(readFile(path), readFile(unlimited)) << op.name;
    EXPECT_GT(room, int64_t(page.width * page.height / 2)) << op.name << ": the page grows the file";
    accounting.expectBalanced();
}

TEST_F(Faults, FullDiskAtEveryByteOfGrowthLeavesTheFileAsItWas)
{
    for (const Operation& op : kOperations)
        sweepFullDisk(original, page, op);
}

TEST(FullDisk, BlocksAfterTheLastImageMoveWithTheNewPage)
{
    const Bytes original = readFile(multiPageFile(3, /*trailingComment=*/true));
    const Operation operations[] = {
        {"insert before 1", FLT_GIF_INSERT, 1, 0},
        {"insert before 3", FLT_GIF_INSERT, 3, 0},
        {"replace 1", FLT_GIF_REPLACE, 1, 0},
        {"replace 2", FLT_GIF_REPLACE, 2, 0},
        {"replace 3", FLT_GIF_REPLACE, 3, 0},
    };
    for (const Operation& op : operations)
        sweepFullDisk(original, newPage(), op);
}

TEST(FullDisk, ZeroByteStandingForTheTrailerIsPutBack)
{
    Bytes original = readFile(multiPageFile(2));
    original.back() = 0x00;
    sweepFullDisk(original, newPage(), {"add at the end", 0, 0, FLT_SAVE_APPEND_ONLY});
    sweepFullDisk(original, newPage(), {"insert before 1", FLT_GIF_INSERT, 1, 0});
}

TEST_F(Faults, FailingDeviceAtEveryWriteNeverReportsSuccess)
{
    for (const Operation& op : kOperations) {
        Accounting accounting;
        const std::string reference = copy();
        KrnTestCounters counts{};
        krnTestReset();
        ASSERT_EQ(attempt(op, reference, page).result, FLT_OK);
        krnTestCounters(&counts);
        for (int64_t bytes = 0; bytes < counts.bytesWritten; bytes = nextFailurePoint(bytes)) {
            const std::string path = copy();
            krnTestFailWritesAfter(bytes);
            const Attempt a = attempt(op, path, page);
            krnTestReset();
            ASSERT_LT(a.result, 0) << op.name << ", writes fail after " << bytes;
            ASSERT_EQ(a.releases, 1);
        }
        accounting.expectBalanced();
    }
}

TEST_F(Faults, FailedAllocationTouchesNothing)
{
    for (const Operation& op : kOperations) {
        Accounting accounting;
        KrnTestCounters counts{};
        krnTestReset();
        ASSERT_EQ(attempt(op, copy(), page).result, FLT_OK);
        krnTestCounters(&counts);
        for (int64_t n = 1; n <= counts.allocations; ++n) {
            const std::string path = copy();
            krnTestFailAllocation(n);
            const Attempt a = attempt(op, path, page);
            krnTestReset();
            EXPECT_EQ(a.result, FLT_NO_MEMORY) << op.name << ", allocation " << n;
            EXPECT_EQ(a.releases, 1);
            EXPECT_EQ(readFile(path), original) << op.name << ", allocation " << n;
        }
        accounting.expectBalanced();
    }
}

TEST_F(Faults, FailedReadsNeverGiveAWrongSuccess)
{
    for (const Operation& op : kOperations) {
        Accounting accounting;
        const std::string reference = copy();
        KrnTestCounters counts{};
        krnTestReset();
        ASSERT_EQ(attempt(op, reference, page).result, FLT_OK);
        krnTestCounters(&counts);
        const Bytes expected = readFile(reference);
        for (int32_t fail : {0, 1}) {
            for (int64_t n = 1; n <= counts.reads; ++n) {
                const std::string path = copy();
                krnTestShortRead(n, fail);
                const Attempt a = attempt(op, path, page);
                krnTestReset();
                ASSERT_EQ(a.releases, 1);
                // A failed read makes the file fail the check for adding, hides
                // page N (0: the page stays at the end), or stops a move, which
                // is undone unless it was the last one of a replace.
                if (a.result == FLT_OK) {
                    ASSERT_EQ(readFile(path), expected) << op.name << ", read " << n;
                } else if (a.result != 0 && !(op.gifFlags & FLT_GIF_REPLACE)) {
                    ASSERT_EQ(readFile(path), original) << op.name << ", read " << n;
                }
            }
        }
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
