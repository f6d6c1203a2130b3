// The undo journal: an edit in place is whole or not at all, whatever point
// the process dies at; it keeps the bytes an edit destroys and points at the
// copies of those it moves; a journal never reaches beyond its own file.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "journal_cases.h"
#include "kernel_files.h"
#include "support/accounting.h"

namespace {

using zxtest::ChildEnd;
using zxtest::counters;
using zxtest::exists;
using zxtest::journalOf;
using zxtest::openUpdate;
using zxtest::patternBytes;
using zxtest::patternFile;
using zxtest::readAt;
using zxtest::readFile;
using zxtest::writeAt;

// The edit of that name in a forked child, killed after its kth change or,
// with a seed, cut off there by a power loss.
ChildEnd forkedRun(const std::string& edit, const std::string& path, int64_t k, uint32_t powerCutSeed)
{
    pid_t child = fork();
    if (child == 0)
        _exit(zxtest::childEdit(edit, path, k, powerCutSeed));
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return ChildEnd::killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::finished : ChildEnd::failed;
}

ChildEnd forkedChild(const std::string& edit, const std::string& path, int64_t k)
{
    return forkedRun(edit, path, k, 0);
}

// Cut off by a power loss, with draws of its own for each k.
ChildEnd forkedPowerCut(const std::string& edit, const std::string& path, int64_t k)
{
    return forkedRun(edit, path, k, uint32_t(k) * 2654435761u + 7);
}

using KernelJournal = zxtest::JournalTest;

class JournalEdits : public KernelJournal, public testing::WithParamInterface<zxtest::JournalEdit> {};

TEST_P(JournalEdits, KilledAfterEveryChangeTheFileIsBeforeOrAfter)
{
    EXPECT_GT(zxtest::expectWholeOrNothing(forkedChild, GetParam()), 0)
        << "some kills left a half-made edit for the next open to undo";
}

std::vector<zxtest::JournalEdit> editsWithResults()
{
    std::vector<zxtest::JournalEdit> edits;
    for (const zxtest::JournalEdit& e : zxtest::journalEdits())
        if (e.result)
            edits.push_back(e);
    return edits;
}

std::string editName(const testing::TestParamInfo<zxtest::JournalEdit>& info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kernel, JournalEdits, testing::ValuesIn(editsWithResults()), editName);

// A power loss, not a kill: the disk keeps some of what the edit wrote since
// each sync and garbles some, yet the next open finds the file before or
// after, and never refuses it.
TEST_P(JournalEdits, PowerCutAfterEveryChangeTheFileIsBeforeOrAfter)
{
    EXPECT_GT(zxtest::expectWholeOrNothing(forkedPowerCut, GetParam()), 0)
        << "some power cuts left a half-made edit for the next open to undo";
}

// The roll-back itself cut off by a power loss at each of its changes, after
// an edit cut off the same way: the roll-back syncs before it writes over a
// copy it has put back, so the next open still makes the file as it was.
TEST_F(KernelJournal, RollBackCutOffByPowerAnywhereStillRollsBack)
{
    for (const char* edit : {"tail-down-far", "gap-far", "gap-then-tail-down"}) {
        SCOPED_TRACE(edit);
        zxtest::expectRollBackKilledAnywhereRollsBack(forkedPowerCut, zxtest::journalEdit(edit), 150);
    }
}

TEST_F(KernelJournal, RollBackKilledAnywhereStillRollsBack)
{
    for (const char* edit : {"tail-down-far", "gap-then-tail-down", "gap-then-tail-down-as-far"}) {
        SCOPED_TRACE(edit);
        zxtest::expectRollBackKilledAnywhereRollsBack(forkedChild, zxtest::journalEdit(edit), 150);
    }
}

TEST_F(KernelJournal, JournalLeftBehindIsAppliedAtAnyOpen)
{
    zxtest::expectJournalAppliedAtAnyOpen(forkedChild);
}

// A name longer than the room an open keeps on its stack for the journal's
// name is looked for all the same.
TEST_F(KernelJournal, JournalBesideALongNameIsAppliedAtAnyOpen)
{
    std::string folder = zxtest::tempPath("long");
    for (char c : {'a', 'b', 'c', 'd', 'e'})
        folder += "/" + std::string(240, c);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/left";
    ASSERT_GT(path.size(), 1200u);
    zxtest::expectJournalAppliedAtAnyOpen(forkedChild, path);
}

TEST_F(KernelJournal, JournalOfAReplacedFileIsNeitherAppliedNorRemoved)
{
    // Another file renamed over the name, and other bytes written into the
    // same file (its identity stays, as with cp onto an existing file).
    zxtest::expectJournalOfReplacedFileIgnored(forkedChild, [](const std::string& other, const std::string& path) {
        ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    });
    zxtest::expectJournalOfReplacedFileIgnored(forkedChild, [](const std::string& other, const std::string& path) {
        zxtest::writeFile(path, readFile(other));
    });
}

TEST_F(KernelJournal, EditUnderWayMakesOtherOpensBusy)
{
    zxtest::expectEditUnderWayMakesOthersBusy();
}

TEST_F(KernelJournal, FailedWriteRollsTheEditBackAtClose)
{
    zxtest::expectFailedWriteRolledBack();
}

// A read that fails once the handle has changed the file means the edit
// could not be made whole: close puts the file back. One that fails before
// the first change undoes nothing that follows it.
TEST_F(KernelJournal, FailedReadAfterTheFirstChangeRollsTheEditBackAtClose)
{
    for (int32_t fail : {0, 1}) {
        std::string path = patternFile("read", 20000);
        int32_t h = openUpdate(path);
        std::vector<uint8_t> patch = patternBytes(3000, 3);
        ASSERT_TRUE(writeAt(h, 100, patch.data(), 3000));
        uint8_t bytes[1000];
        krnTestShortRead(1, fail);
        EXPECT_NE(krnFileRead(h, bytes, 1000), 1000) << fail;
        krnTestReset();
        ASSERT_TRUE(writeAt(h, 5000, patch.data(), 3000)) << "the handle still writes";
        EXPECT_EQ(krnFileClose(h), 0);
        EXPECT_EQ(readFile(path), patternBytes(20000)) << fail;
        EXPECT_FALSE(exists(journalOf(path)));
    }
}

TEST_F(KernelJournal, FailedReadBeforeAnyChangeKeepsTheEditThatFollows)
{
    std::string path = patternFile("early", 20000);
    int32_t h = openUpdate(path);
    uint8_t bytes[1000];
    krnTestShortRead(1, 1);
    EXPECT_EQ(krnFileRead(h, bytes, 1000), -1);
    krnTestReset();
    std::vector<uint8_t> patch = patternBytes(3000, 3);
    ASSERT_TRUE(writeAt(h, 100, patch.data(), 3000));
    EXPECT_EQ(krnFileClose(h), 0);
    std::vector<uint8_t> expected = patternBytes(20000);
    std::copy(patch.begin(), patch.end(), expected.begin() + 100);
    EXPECT_EQ(readFile(path), expected);
}

// The journal as a crash while it was written leaves it, cut at every
// length: the file stays as it was. Cut inside its header it is the trace of
// an edit that changed nothing yet; a read leaves it, the next edit removes
// it.
TEST_F(KernelJournal, JournalCutAnywhereLeavesTheFile)
{
    const zxtest::JournalEdit& e = zxtest::journalEdit("tail-down-far");
    std::vector<uint8_t> before = patternBytes(e.size);
    std::string path = zxtest::tempPath("cut");
    zxtest::writeFile(path, before);
    ASSERT_EQ(forkedChild(e.name, path, 120), ChildEnd::killed);
    std::vector<uint8_t> journal = readFile(journalOf(path));
    ASSERT_GT(journal.size(), 2000u) << "records beyond the header";
    for (size_t length = 0; length <= journal.size(); length += 1 + length / 8) {
        SCOPED_TRACE(length);
        zxtest::writeFile(path, before);
        zxtest::writeFile(journalOf(path), std::vector<uint8_t>(journal.begin(), journal.begin() + length));
        int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        ASSERT_GE(h, 0);
        EXPECT_EQ(krnFileClose(h), 0);
        EXPECT_EQ(readFile(path), before);
        if (exists(journalOf(path))) {
            EXPECT_LT(length, 1200u) << "only a journal whose header is cut short stays";
            h = openUpdate(path);
            ASSERT_GE(h, 0);
            EXPECT_EQ(krnFileJournaled(h), KRN_JOURNAL_KEPT);
            EXPECT_EQ(krnFileClose(h), 0);
            EXPECT_FALSE(exists(journalOf(path))) << "removed by the next edit";
        }
    }
}

TEST_F(KernelJournal, CompleteEditLeavesNoJournal)
{
    std::string path = patternFile("complete", 100000);
    std::vector<uint8_t> before = readFile(path);
    int32_t h = openUpdate(path);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnFileJournaled(h), KRN_JOURNAL_KEPT);
    uint8_t bytes[100];
    ASSERT_TRUE(readAt(h, 500, bytes, 100));
    EXPECT_FALSE(exists(journalOf(path))) << "reading changes nothing";
    krnTestReset();
    std::vector<uint8_t> patch = patternBytes(100, 3);
    ASSERT_TRUE(writeAt(h, 1000, patch.data(), 100));
    EXPECT_TRUE(exists(journalOf(path)));
    EXPECT_GE(counters().syncs, 1) << "kept bytes are synced before they are overwritten";
    EXPECT_EQ(counters().writes, 1);
    EXPECT_EQ(counters().bytesWritten, 100) << "the journal's bytes are not the file's";
    ASSERT_EQ(krnFileClose(h), 0);
    EXPECT_FALSE(exists(journalOf(path)));
    std::copy(patch.begin(), patch.end(), before.begin() + 1000);
    EXPECT_EQ(readFile(path), before);
}

TEST_F(KernelJournal, JournalOffMakesNoneAndSyncsNothing)
{
    zxtest::JournalOff off;
    std::string path = patternFile("off", 200000);
    int32_t h = openUpdate(path);
    EXPECT_EQ(krnFileJournaled(h), KRN_JOURNAL_NONE);
    krnTestReset();
    ASSERT_TRUE(zxtest::journal_edits::moveDown(h, 100000, 50000));
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(counters().syncs, 0);
    EXPECT_EQ(counters().journalWrites, 0);
    EXPECT_EQ(readFile(path), zxtest::journal_edits::withoutRange(patternBytes(200000), 100000, 50000));
}

// What each edit costs the journal: a move far enough keeps only the bytes
// it overwrites for good, syncs the journal a few times whatever the length
// of the tail, and syncs the file about once for each distance (less a
// piece) it covers, so that a power loss finds every copy it points at; a
// second move hands the first one's copies on; a move too short to point at
// copies keeps what it overwrites, and so does a move of 300 KB at the
// kernel's own copy distance.
TEST_F(KernelJournal, JournalKeepsWhatIsLostAndPointsAtWhatIsMoved)
{
    struct {
        const char* edit;
        int64_t leastKept, mostKept;
        int64_t mostSyncs;
        int64_t copyDistance = zxtest::kCopyDistance;
    } cases[] = {
        {"tail-down-far", 300000, 300000 + 40000, 12 + 5},   // the deleted bytes
        {"gap-far", 0, 40000, 12 + 10},                       // the room was new bytes
        {"gap-then-tail-down", 150000, 150000 + 40000, 24 + 13}, // the second move's deleted bytes
        {"gap-then-tail-down-as-far", 1000000, 1800000, 24 + 4}, // the tail, moved back about where it was
        {"tail-down-near", 130000, 300000, 24},               // what the move overwrote
        {"tail-down-far", 1200000, 1200000 + 60000, 16, 0},   // the whole tail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        SCOPED_TRACE(c.copyDistance);
        const zxtest::JournalEdit& e = zxtest::journalEdit(c.edit);
        std::string path = patternFile(c.edit, e.size);
        int64_t distanceBefore = krnTestCopyDistance(c.copyDistance);
        krnTestReset();
        ASSERT_TRUE(e.run(path));
        KrnTestCounters n = counters();
        krnTestCopyDistance(distanceBefore);
        EXPECT_GE(n.journalBytes, c.leastKept);
        EXPECT_LE(n.journalBytes, c.mostKept);
        EXPECT_LE(n.syncs, c.mostSyncs);
        EXPECT_EQ(readFile(path), e.result(patternBytes(e.size)));
    }
}

} // namespace
