// The byte shifter against a model of the move in memory, and under every
// read, write and disk-full fault it can meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "edit_files.h"
#include "edit/shift.h"
#include "support/accounting.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

// What the file should hold after a shift of its tail from `from` to `to`.
Bytes shifted(const Bytes& before, uint32_t from, uint32_t to)
{
    // Builds the result in memory: the tail is copied out, the first to bytes are kept, and the
    // tail is put back behind them, giving to + (size - from) bytes. On a move up the old bytes
    // between from and to stay as they were. With size 3000, from 2999 and to 6000 that is 3000
    // old bytes, 3000 zeros and the one tail byte, 6001 in all.
    Bytes tail(before.begin() + from, before.end());
    // The minimum keeps the end iterator inside before when to lies past the end of the file; the
    // resize below then fills the rest with zeros.
    Bytes after(before.begin(), before.begin() + std::min<size_t>(to, before.size()));
    after.resize(to, 0);
    after.insert(after.end(), tail.begin(), tail.end());
    return after;
}

// Opens the file for this one call, so callers compare its contents by path after the KernelFile
// object is gone.
int32_t shiftFile(const std::string& path, uint32_t from, uint32_t to)
{
    KernelFile file(path);
    EXPECT_GE(file.handle, 0);
    return gifShiftFileTail(file.handle, from, to);
}

// The counters are reset after the file is opened and read before the KernelFile object ends, so
// they cover the shift alone.
KrnTestCounters countersAfterShift(const std::string& path, uint32_t from, uint32_t to)
{
    KernelFile file(path);
    krnTestReset();
    EXPECT_EQ(gifShiftFileTail(file.handle, from, to), FLT_OK);
    KrnTestCounters c{};
    krnTestCounters(&c);
    return c;
}

// The offset from must not exceed size, since the model builds an iterator from it; to may lie
// beyond the end.
struct ShiftCase {
    size_t size;
    uint32_t from;
    uint32_t to;
};

class Shift : public ::testing::TestWithParam<ShiftCase> {};

// Accounting starts after the fixture is written and is checked once shiftFile has dropped its
// file object, so whatever the shift or the open file still held would show up as an imbalance.
TEST_P(Shift, MovesTheTailAsTheModelDoes)
{
    const ShiftCase& c = GetParam();
    Bytes before = numbered(c.size);
    std::string path = tempPath("shift.bin");
    writeFile(path, before);
    Accounting accounting;
    EXPECT_EQ(shiftFile(path, c.from, c.to), FLT_OK);
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), shifted(before, c.from, c.to));
}

// The first six cases move down and the last six move up. An empty tail is covered both ways:
// 5000, 5000, 100 only cuts the file to 100 bytes, and 3000, 3000, 3100 only adds 100 zeros. The
// case 5000, 1, 0 has source and target overlapping in all but one byte, where a wrong copy order
// would show.
INSTANTIATE_TEST_SUITE_P(
    Moves, Shift,
    ::testing::Values(ShiftCase{3010, 10, 0}, ShiftCase{4096, 2048, 1024}, ShiftCase{5000, 1, 0},
                      ShiftCase{5000, 4999, 3}, ShiftCase{5000, 5000, 100},
                      ShiftCase{300000, 150000, 70000}, ShiftCase{3000, 10, 15},
                      ShiftCase{3000, 0, 1024}, ShiftCase{3000, 2999, 6000},
                      ShiftCase{3000, 3000, 3100}, ShiftCase{300000, 70000, 150000},
                      ShiftCase{0, 0, 7}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and must differ, so the three
        // numbers are joined by words; a repeated case would clash.
        return "size" + std::to_string(info.param.size) + "from" + std::to_string(info.param.from) +
               "to" + std::to_string(info.param.to);
    });

TEST(ShiftEdges, SameOffsetTouchesNothing)
{
    std::string path = tempPath("same.bin");
    writeFile(path, numbered(2000));
    // The helper also requires FLT_OK, so equal offsets count as a success and not as a bad
    // argument.
    KrnTestCounters c = countersAfterShift(path, 700, 700);
    EXPECT_EQ(c.writes, 0);
    EXPECT_EQ(c.reads, 0);
    EXPECT_EQ(readFile(path), numbered(2000));
}

TEST(ShiftEdges, ThreeThousandByteTailDownByTenTakesThreeReads)
{
    Bytes before = numbered(3100);
    std::string path = tempPath("down.bin");
    writeFile(path, before);
    KrnTestCounters c = countersAfterShift(path, 100, 90);
    // The tail is 3100 - 100 = 3000 bytes. The exact count ties this test to the size of the
    // pieces the shifter reads: pieces of 1500 bytes, for example, would take only two reads.
    EXPECT_EQ(c.reads, 3);
    EXPECT_EQ(c.bytesRead, 3000);
    EXPECT_EQ(readFile(path), shifted(before, 100, 90));
    EXPECT_EQ(readFile(path).size(), before.size() - 10);
}

TEST(ShiftEdges, HundredByteTailUpByFiveThousandOpensZeros)
{
    Bytes before = numbered(600);
    std::string path = tempPath("up.bin");
    writeFile(path, before);
    countersAfterShift(path, 500, 5500);
    Bytes after = readFile(path);
    // An assertion and not an expectation, because the iterators below reach up to offset 5600 and
    // would run outside a shorter vector.
    ASSERT_EQ(after.size(), before.size() + 5000);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "old bytes kept";
    EXPECT_TRUE(std::all_of(after.begin() + 600, after.begin() + 5500, [](uint8_t v) { return v == 0; }));
    // The tail now stands in the file twice: at 500 to 599, where the move up left it, and at 5500
    // to 5599.
    EXPECT_TRUE(std::equal(before.begin() + 500, before.end(), after.begin() + 5500));
}

// Sparse files beyond the reach of one signed 32-bit seek.
class ShiftLargeFile : public ::testing::Test {
protected:
    // Creates an empty file, extends it to size - last.size() without writing data, then appends
    // last. The size must be at least last.size(), or the unsigned subtraction wraps. The
    // temporary stream closes at the end of its statement, so the file is complete on return.
    void make(uint64_t size, const Bytes& last)
    {
        path = tempPath("sparse.bin");
        std::filesystem::resize_file((writeFile(path, {}), path), size - last.size());
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(last.data()), std::streamsize(last.size()));
    }
    // Reads only the end of the file, so the gigabytes before it are never loaded. The count must
    // not exceed the file size, or the seek fails and the result stays zeros.
    Bytes lastBytes(size_t count) const
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        Bytes b(count);
        in.seekg(-std::streamoff(count), std::ios::end);
        in.read(reinterpret_cast<char*>(b.data()), std::streamsize(count));
        return b;
    }
    // Runs even when an ASSERT ends the test early, so the huge file does not stay behind.
    void TearDown() override { std::filesystem::remove(path); }
    std::string path;
};

TEST_F(ShiftLargeFile, MovesATailAboveTwoGigabytes)
{
    constexpr uint64_t kSize = 2300000000u;
    Bytes tail = numbered(3000);
    make(kSize, tail);
    // This is 2299998000, above the signed 32-bit limit of 2147483647, so a seek that took the
    // offset as a signed number would go wrong.
    uint32_t from = uint32_t(kSize - 2000);
    ASSERT_EQ(shiftFile(path, from, from - 100), FLT_OK);
    EXPECT_EQ(std::filesystem::file_size(path), kSize - 100);
    // The known bytes start at kSize - 3000, so from is their index 1000 and to is index 900. The
    // move drops indices 900 to 999, which leaves 900 + 2000 = 2900 bytes to compare.
    Bytes expected(tail.begin(), tail.begin() + 900);
    expected.insert(expected.end(), tail.begin() + 1000, tail.end());
    EXPECT_EQ(lastBytes(2900), expected);
}

TEST_F(ShiftLargeFile, RefusesToGrowPastThe32BitOffsets)
{
    constexpr uint64_t kSize = 0xFFFFFF00u;
    Bytes tail = numbered(200);
    make(kSize, tail);
    // The new end would be 0xFFFFFFF0 + 200 = 4294967480, past the largest 32-bit offset
    // 4294967295. A 32-bit sum would wrap to 184 and look harmless, so the refusal has to come
    // before anything is changed.
    EXPECT_EQ(shiftFile(path, uint32_t(kSize - 200), 0xFFFFFFF0u), FLT_WRITE_FAILED);
    EXPECT_EQ(std::filesystem::file_size(path), kSize);
    EXPECT_EQ(lastBytes(200), tail);
}

// A failed move down has kept every byte of the tail: its first part at to,
// the rest where it was.
void expectTailRecoverable(const Bytes& before, const Bytes& after, uint32_t from, uint32_t to)
{
    // Also keeps the indexing below in range. The ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(after.size(), before.size()) << "the file is not cut after a failure";
    size_t tailLength = before.size() - from;
    size_t moved = 0;
    // Measures how much of the tail already stands at to, then demands the remainder at its old
    // place. With from 1000, to 300 and 1000 bytes moved, offsets 300 to 1299 hold the first part
    // and everything from 2000 on must be untouched.
    while (moved < tailLength && after[to + moved] == before[from + moved])
        ++moved;
    EXPECT_TRUE(std::equal(before.begin() + long(from + moved), before.end(),
                           after.begin() + long(from + moved)))
        << "tail bytes lost after " << moved << " moved";
}

class ShiftFaults : public ::testing::Test {
protected:
    void TearDown() override { krnTestReset(); }

    // Writes the fixture, arms a fault through arm(), shifts; the result.
    int32_t shiftWith(const Bytes& before, uint32_t from, uint32_t to, auto arm)
    {
        path = tempPath("fault.bin");
        writeFile(path, before);
        // The file is written and opened before the fault is armed, and the reset in between makes
        // read numbers and byte budgets count from the start of the shift.
        KernelFile file(path);
        krnTestReset();
        arm();
        int32_t result = gifShiftFileTail(file.handle, from, to);
        // Ends the fault while the file is still open, so closing it runs without the fault.
        krnTestReset();
        return result;
    }
    std::string path;
};

// Long enough for at least five reads, which the loops over n need: if the shift finished in
// fewer, the fault armed for read 5 would never strike and the call would succeed.
constexpr uint32_t kTail = 5000;

// Growth: a full disk, a failing read and a failing device at every point.
TEST_F(ShiftFaults, GrowingOnAFullDiskLeavesTheFileAsItWas)
{
    Bytes before = numbered(1000 + kTail);
    for (uint32_t gap : {7u, 1024u, 3000u}) {
        // Room stays below gap, so the growth can never fit. The steps widen as room rises, 0, 1,
        // 2, 3, 5, 7, 10 and so on, which tests the small values closely without trying every one.
        for (int64_t room = 0; room < int64_t(gap); room += 1 + room / 3) {
            SCOPED_TRACE(testing::Message() << "gap " << gap << ", room " << room);
            Accounting accounting;
            int32_t result = shiftWith(before, 1000, 1000 + gap,
                                       [&] { krnTestLimitFileSize(int64_t(before.size()) + room); });
            EXPECT_EQ(result, FLT_WRITE_FAILED);
            EXPECT_EQ(readFile(path), before);
            accounting.expectBalanced();
        }
    }
}

TEST_F(ShiftFaults, GrowingWithAFailingReadPutsTheFileBack)
{
    Bytes before = numbered(1000 + kTail);
    for (int fail = 0; fail <= 1; ++fail) {
        for (int64_t n = 1; n <= 5; ++n) {
            SCOPED_TRACE(testing::Message() << "read " << n << (fail ? " fails" : " short"));
            Accounting accounting;
            // The old place of the tail, 1000 to 5999, overlaps the new one, 1700 to 6699. A move
            // stopped part-way may therefore have to restore overwritten bytes as well as the old
            // length.
            int32_t result = shiftWith(before, 1000, 1700, [&] { krnTestShortRead(n, fail); });
            EXPECT_EQ(result, FLT_READ_FAILED);
            EXPECT_EQ(readFile(path), before);
            accounting.expectBalanced();
        }
    }
}

TEST_F(ShiftFaults, GrowingOnAFailingDeviceNeverReportsSuccess)
{
    Bytes before = numbered(1000 + kTail);
    // A full shift writes 700 bytes of growth and 5000 of tail. Each budget tried is below that
    // sum, so success would mean that a failed write went unnoticed.
    for (int64_t bytes = 0; bytes < 700 + kTail; bytes += 97) {
        SCOPED_TRACE(testing::Message() << "device fails after " << bytes);
        Accounting accounting;
        int32_t result = shiftWith(before, 1000, 1700, [&] { krnTestFailWritesAfter(bytes); });
        EXPECT_EQ(result, FLT_WRITE_FAILED);
        accounting.expectBalanced();
        // Only a failure during the growth promises the old contents. Once the tail is moving,
        // just the result and the accounting are checked.
        if (bytes < 700) {
            EXPECT_EQ(readFile(path), before) << "the growth is cut off again";
        }
    }
}

// Shrinking: a failure before the first write changes nothing; a later one
// keeps the whole tail in the file.
TEST_F(ShiftFaults, ShrinkingWithAFailingReadKeepsTheTail)
{
    Bytes before = numbered(1000 + kTail);
    for (int fail = 0; fail <= 1; ++fail) {
        for (int64_t n = 1; n <= 5; ++n) {
            SCOPED_TRACE(testing::Message() << "read " << n << (fail ? " fails" : " short"));
            Accounting accounting;
            int32_t result = shiftWith(before, 1000, 300, [&] { krnTestShortRead(n, fail); });
            EXPECT_EQ(result, FLT_READ_FAILED);
            Bytes after = readFile(path);
            // A move down reads before it writes, so a failure of the first read must leave the
            // file identical.
            if (n == 1) {
                EXPECT_EQ(after, before);
            }
            expectTailRecoverable(before, after, 1000, 300);
            accounting.expectBalanced();
        }
    }
}

TEST_F(ShiftFaults, ShrinkingOnAFailingDeviceKeepsTheTail)
{
    Bytes before = numbered(1000 + kTail);
    // The move down writes the 5000 bytes of the tail, and the largest budget tried is 4949, so
    // the device always fails before the move is complete.
    for (int64_t bytes = 0; bytes < kTail; bytes += 101) {
        SCOPED_TRACE(testing::Message() << "device fails after " << bytes);
        Accounting accounting;
        int32_t result = shiftWith(before, 1000, 300, [&] { krnTestFailWritesAfter(bytes); });
        EXPECT_EQ(result, FLT_WRITE_FAILED);
        Bytes after = readFile(path);
        if (bytes == 0) {
            EXPECT_EQ(after, before);
        }
        expectTailRecoverable(before, after, 1000, 300);
        accounting.expectBalanced();
    }
}

TEST_F(ShiftFaults, ShrinkingNeverNeedsRoom)
{
    Bytes before = numbered(1000 + kTail);
    // The limit of 0 is below the 6000 bytes the file already has, so success shows that a move
    // down asks for no growth at all.
    int32_t result = shiftWith(before, 1000, 300, [&] { krnTestLimitFileSize(0); });
    EXPECT_EQ(result, FLT_OK);
    EXPECT_EQ(readFile(path), shifted(before, 1000, 300));
}

} // namespace
} // namespace zxtest
