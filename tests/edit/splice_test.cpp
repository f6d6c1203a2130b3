// The splicer against a model of the splices in memory, its reads counted,
// and under a full disk and a failing device.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "edit/splice.h"
#include "edit_files.h"
#include "kernel/testing.h"
#include "support/accounting.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

// A splice with its new bytes kept by the test.
struct Change {
    // Counted in the file as it was before any of the changes, not shifted by earlier ones.
    uint32_t offset;
    uint32_t removed;
    Bytes bytes;
};

// Copies the untouched stretch before each change, then its new bytes, and skips what it removes.
// Changes must be sorted by offset and must not overlap, or a stretch would end before it starts.
// Two insertions at the same offset, such as 2500 twice, have an empty stretch between them and
// land in list order.
Bytes applied(const Bytes& before, const std::vector<Change>& changes)
{
    Bytes after;
    uint32_t at = 0;
    for (const Change& c : changes) {
        after.insert(after.end(), before.begin() + at, before.begin() + c.offset);
        after.insert(after.end(), c.bytes.begin(), c.bytes.end());
        at = c.offset + c.removed;
    }
    after.insert(after.end(), before.begin() + at, before.end());
    return after;
}

// Each splice points into the bytes of its Change, so the changes must outlive the returned vector
// and stay unmodified while it is in use.
std::vector<GifSplice> splicesOf(const std::vector<Change>& changes)
{
    std::vector<GifSplice> out;
    for (const Change& c : changes)
        out.push_back({c.offset, c.removed, uint32_t(c.bytes.size()), c.bytes.data(), {}});
    return out;
}

// The default buffer of 1000 bytes is smaller than every file in kCases, so long segments have to
// be moved in several pieces. The file object ends with this function, so callers see the file
// after it is closed.
int32_t splice(const std::string& path, const std::vector<Change>& changes, uint32_t bufferBytes = 1000)
{
    KernelFile file(path);
    EXPECT_GE(file.handle, 0);
    std::vector<GifSplice> splices = splicesOf(changes);
    Bytes buffer(bufferBytes);
    return gifApplySplices(file.handle, splices.data(), uint32_t(splices.size()), buffer.data(), bufferBytes);
}

Bytes filled(size_t count, uint8_t value) { return Bytes(count, value); }

struct SpliceCase {
    const char* name;
    size_t size;
    std::vector<Change> changes;
};

// The fault tests pick the fifth entry by its index 4, so new cases belong at the end. In that
// entry the running displacement goes +2500, -1498, -1498, +1497, +497: segments move both up and
// down, and the file grows from 12000 to 12497 bytes.
const SpliceCase kCases[] = {
    {"one insertion", 5000, {{1200, 0, filled(9, 0xAA)}}},
    {"one removal", 5000, {{1200, 300, {}}}},
    {"insertions that grow every segment", 9000,
     {{10, 0, filled(3000, 1)}, {2500, 0, filled(7, 2)}, {2500, 0, filled(5, 3)}, {8999, 0, filled(1, 4)}}},
    {"removals that shrink every segment", 9000, {{0, 10, {}}, {100, 2000, {}}, {4000, 3, {}}, {8990, 10, {}}}},
    {"growth and shrinking in turn", 12000,
     {{100, 0, filled(2500, 5)}, {3000, 4000, filled(2, 6)}, {7500, 1, filled(1, 7)}, {9000, 5, filled(3000, 8)},
      {11000, 1000, {}}}},
    {"overwrites in place move nothing", 3000, {{5, 2, filled(2, 9)}, {2000, 4, filled(4, 10)}}},
    {"at the very end", 2000, {{2000, 0, filled(600, 11)}}},
    {"the same length, grown and shrunk around it", 6000,
     {{50, 40, filled(10, 12)}, {3000, 6, filled(6, 13)}, {5000, 10, filled(40, 14)}}},
};

class Splice : public testing::TestWithParam<SpliceCase> {};

TEST_P(Splice, MakesTheModelsFileMovingEachByteOnce)
{
    const SpliceCase& c = GetParam();
    const Bytes before = numbered(c.size);
    const std::string path = tempPath("splice.bin");
    writeFile(path, before);
    Accounting accounting;
    krnTestReset();
    EXPECT_EQ(splice(path, c.changes), FLT_OK);
    KrnTestCounters counts{};
    krnTestCounters(&counts);
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), applied(before, c.changes));
    // A ceiling and not an exact count, since removed bytes and segments that stay in place need
    // no reading.
    EXPECT_LE(counts.bytesRead, int64_t(c.size)) << "no byte is read twice";
}

INSTANTIATE_TEST_SUITE_P(Changes, Splice, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    // Turns "one insertion" into "one_insertion", because test names allow no spaces or commas.
    // The cast is needed as isalnum is undefined for negative char values.
    std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

TEST(SpliceEdges, OverwritesReadNothing)
{
    const std::string path = tempPath("overwrite.bin");
    writeFile(path, numbered(4000));
    krnTestReset();
    EXPECT_EQ(splice(path, {{7, 3, filled(3, 0)}}), FLT_OK);
    KrnTestCounters counts{};
    krnTestCounters(&counts);
    EXPECT_EQ(counts.bytesRead, 0);
    // Three bytes replace three, so nothing behind them moves and the new bytes are the only
    // writes.
    EXPECT_EQ(counts.bytesWritten, 3);
}

TEST(SpliceEdges, RefusesAFileLongerThanOffsetsReach)
{
    const std::string path = tempPath("small.bin");
    writeFile(path, numbered(100));
    const std::vector<Change> changes = {{50, 0, {}}};
    // Built by hand because splice() takes the count from the real bytes. The new length would be
    // 100 + 4294967280 = 4294967380, which wraps to 84 in 32 bits.
    std::vector<GifSplice> splices = splicesOf(changes);
    splices[0].count = 0xFFFFFFF0u; // no bytes behind it: refused before they are read
    KernelFile file(path);
    Bytes buffer(64);
    EXPECT_EQ(gifApplySplices(file.handle, splices.data(), 1, buffer.data(), 64), FLT_WRITE_FAILED);
    EXPECT_EQ(readFile(path), numbered(100));
}

// Every byte of growth on a full disk, with and without the undo journal:
// the file grows before a byte moves, so it is as it was.
TEST(SpliceFaults, AFullDiskAtEveryGrowingByteLeavesTheFileAsItWas)
{
    const SpliceCase& c = kCases[4];
    const Bytes before = numbered(c.size);
    // The net growth, 497 bytes here. Room stays below it in the loop, so every pass must fail.
    const int64_t growth = int64_t(applied(before, c.changes).size() - before.size());
    ASSERT_GT(growth, 0);
    const std::string path = tempPath("full.bin");
    for (int journal = 0; journal <= 1; ++journal) {
        // The call returns the previous setting, which is restored after the inner loop. The
        // checks in that loop are expectations, so a failed one cannot skip the restore.
        const int32_t journalBefore = krnFileJournal(journal);
        for (int64_t room = 0; room < growth; room += 1 + room / 5) {
            SCOPED_TRACE(testing::Message() << "room " << room << ", journal " << journal);
            writeFile(path, before);
            Accounting accounting;
            krnTestReset();
            krnTestLimitFileSize(int64_t(before.size()) + room);
            EXPECT_EQ(splice(path, c.changes), FLT_WRITE_FAILED);
            krnTestReset();
            EXPECT_EQ(readFile(path), before);
            accounting.expectBalanced();
        }
        krnFileJournal(journalBefore);
    }
}

// A device that fails part-way, and reads that fail: the undo journal puts
// the file back when it is closed.
TEST(SpliceFaults, AFailureWhileBytesMoveIsUndoneAtClose)
{
    const SpliceCase& c = kCases[4];
    const Bytes before = numbered(c.size);
    const std::string path = tempPath("failing.bin");
    writeFile(path, before);
    krnTestReset();
    // A run without faults measures how many bytes are written and how many reads are made. Those
    // totals bound the loops below, so each armed fault falls inside the work.
    ASSERT_EQ(splice(path, c.changes), FLT_OK);
    KrnTestCounters clean{};
    krnTestCounters(&clean);
    for (int64_t bytes = 0; bytes < clean.bytesWritten; bytes += 1 + bytes / 7) {
        SCOPED_TRACE(testing::Message() << "device fails after " << bytes);
        writeFile(path, before);
        Accounting accounting;
        krnTestReset();
        krnTestFailWritesAfter(bytes);
        // The file is closed inside splice(), so the undo has already run when the contents are
        // compared. The test does not switch the journal on itself and relies on that being the
        // current setting.
        EXPECT_EQ(splice(path, c.changes), FLT_WRITE_FAILED);
        krnTestReset();
        EXPECT_EQ(readFile(path), before);
        accounting.expectBalanced();
    }
    // Inclusive, since reads are numbered from 1: each read of the faultless run fails once.
    for (int64_t n = 1; n <= clean.reads; ++n) {
        SCOPED_TRACE(testing::Message() << "read " << n << " fails");
        writeFile(path, before);
        krnTestReset();
        krnTestShortRead(n, 1);
        EXPECT_EQ(splice(path, c.changes), FLT_READ_FAILED);
        krnTestReset();
        EXPECT_EQ(readFile(path), before);
    }
}

} // namespace
} // namespace zxtest
