// The kernel's test controls: each fault fires where it is armed, and only there.
#include <gtest/gtest.h>

#include "kernel_files.h"
#include "support/accounting.h"

namespace {

using zxtest::counters;
using zxtest::patternBytes;
using zxtest::patternFile;
using zxtest::readFile;

class KernelFaults : public zxtest::BalancedTest {
protected:
    // Uses EXPECT because ASSERT macros need a function that returns void; after a failure the
    // negative handle still goes to the caller.
    int32_t openUpdate(const std::string& path)
    {
        int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, 0);
        EXPECT_GE(h, 0);
        return h;
    }
};

TEST_F(KernelFaults, NthReadComesBackShortOrFails)
{
    std::string path = patternFile("short", 1000);
    std::vector<uint8_t> expected = patternBytes(1000);
    for (int32_t fail : {0, 1}) {
        int32_t h = openUpdate(path);
        // Armed after the open, the fault hits the third read from here. With fail 0 that read
        // gives 50 of 100 bytes and the next starts at 250; with fail 1 it gives -1 and the next
        // starts at 200.
        krnTestShortRead(3, fail);
        uint8_t bytes[100];
        EXPECT_EQ(krnFileRead(h, bytes, 100), 100);
        EXPECT_EQ(krnFileRead(h, bytes, 100), 100);
        EXPECT_EQ(krnFileRead(h, bytes, 100), fail ? -1 : 50);
        if (!fail) {
            EXPECT_TRUE(std::equal(bytes, bytes + 50, expected.begin() + 200));
        }
        EXPECT_EQ(krnFileRead(h, bytes, 100), 100) << "fires once";
        EXPECT_TRUE(std::equal(bytes, bytes + 100, expected.begin() + (fail ? 200 : 250)))
            << "a failed read moves nothing";
        EXPECT_EQ(krnFileClose(h), 0);
    }
}

TEST_F(KernelFaults, FailingDeviceTakesBytesUpToItsLimit)
{
    zxtest::JournalOff raw;
    std::string path = patternFile("device", 100);
    int32_t h = openUpdate(path);
    // The limit counts bytes written from now on: the first 100 leave 50, the second write gets
    // those 50, and later ones fail.
    krnTestFailWritesAfter(150);
    std::vector<uint8_t> bytes = patternBytes(100, 3);
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 100), 100) << "inside the file";
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 100), 50) << "short at the limit";
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 1), -1) << "then failing";
    EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_SET), 0u);
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 1), -1) << "wherever it writes";
    // A negative limit disarms the fault. The position is still 0 after the failed write, and the
    // byte written there equals the one already in place, so the expected contents do not change.
    krnTestFailWritesAfter(-1);
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 1), 1) << "disarmed";
    EXPECT_EQ(krnFileClose(h), 0);
    std::vector<uint8_t> expected(bytes);
    expected.insert(expected.end(), bytes.begin(), bytes.begin() + 50);
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(KernelFaults, FullDiskStopsGrowthButNotWritesInside)
{
    zxtest::JournalOff raw;
    std::string path = patternFile("full", 1000);
    int32_t h = openUpdate(path);
    // The limit is on the file's length, 20 bytes above its present 1000, so writes below 1000
    // need no room.
    krnTestLimitFileSize(1020);
    std::vector<uint8_t> bytes = patternBytes(100, 5);
    ASSERT_EQ(krnFileSeek(h, 300, KRN_SEEK_SET), 300u);
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 100), 100) << "inside the file";
    ASSERT_EQ(krnFileSeek(h, 980, KRN_SEEK_SET), 980u);
    // Of these bytes 20 overwrite 980 to 999 and 20 extend the file to 1020, which leaves the
    // position at the limit.
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 100), 40) << "grows to the limit only";
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 10), -1);
    ASSERT_EQ(krnFileSeek(h, 0, KRN_SEEK_SET), 0u);
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 100), 100) << "inside again";
    EXPECT_EQ(krnFileClose(h), 0);
    std::vector<uint8_t> expected = patternBytes(1000);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + 300);
    expected.resize(1020);
    std::copy(bytes.begin(), bytes.begin() + 40, expected.begin() + 980);
    std::copy(bytes.begin(), bytes.end(), expected.begin());
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(KernelFaults, NthOpenFails)
{
    std::string path = patternFile("open", 10);
    krnTestFailOpen(2);
    int32_t first = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    EXPECT_GE(first, 0);
    EXPECT_EQ(krnFileOpen(path.c_str(), KRN_OPEN_READ, 0), -1);
    int32_t third = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    EXPECT_GE(third, 0);
    // The refused open leaves no open file behind, yet the call count below includes it.
    EXPECT_EQ(accounting.now().openFiles, accounting.before.openFiles + 2);
    EXPECT_EQ(counters().opens, 3);
    EXPECT_EQ(krnFileClose(first), 0);
    EXPECT_EQ(krnFileClose(third), 0);
}

TEST_F(KernelFaults, ResetDisarmsEveryControlAndZeroesTheCounts)
{
    std::string path = patternFile("reset", 10);
    // Opened before the faults are armed, to show that a handle stays usable across the reset.
    int32_t h = openUpdate(path);
    // Each control is set to strike at the first chance, so one that survived the reset would
    // break the calls below.
    krnTestFailAllocation(1);
    krnTestShortRead(1, 1);
    krnTestFailWritesAfter(0);
    krnTestLimitFileSize(0);
    krnTestFailOpen(1);
    krnTestReset();
    KrnTestCounters zero = counters();
    EXPECT_EQ(zero.reads + zero.writes + zero.seeks + zero.opens + zero.allocations, 0);
    void* block = krnMemAlloc(1);
    EXPECT_NE(block, nullptr);
    krnMemFree(block);
    int32_t other = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    EXPECT_GE(other, 0);
    EXPECT_EQ(krnFileClose(other), 0);
    uint8_t bytes[20];
    EXPECT_EQ(krnFileRead(h, bytes, 20), 10);
    // The read has moved the position to the end, so this write grows the file from 10 to 20
    // bytes, which a leftover size limit of 0 would refuse.
    EXPECT_EQ(krnFileWrite(h, bytes, 10), 10);
    EXPECT_EQ(krnFileClose(h), 0);
    KrnTestCounters c = counters();
    EXPECT_EQ(c.bytesRead, 10);
    EXPECT_EQ(c.bytesWritten, 10);
    EXPECT_EQ(c.systemWrites, 1);
}

} // namespace
