// The undo journal: an edit in place is whole or not at all, whatever point
// the process dies at, and a journal never reaches beyond its own file.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kernel_files.h"
#include "support/accounting.h"

namespace {

using zxtest::counters;
using zxtest::patternBytes;
using zxtest::patternFile;
using zxtest::readFile;

constexpr uint32_t kPiece = 4096;

using zxtest::exists;
using zxtest::afterNextOpen;
using zxtest::journalOf;
using zxtest::openUpdate;
using zxtest::readAt;
using zxtest::writeAt;

// The edits a page deletion and a page insertion make: a tail moved down in
// small pieces and the file cut after it; the file grown, its tail moved up
// from the back, and new bytes written into the gap.
bool moveTailDown(const std::string& path, int64_t from, int64_t to)
{
    int32_t h = openUpdate(path);
    int64_t end = krnFileSeek(h, 0, KRN_SEEK_END);
    uint8_t piece[kPiece];
    bool ok = h >= 0;
    for (int64_t at = from; ok && at < end; at += kPiece) {
        uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kPiece, end - at));
        ok = readAt(h, at, piece, n) && writeAt(h, to + (at - from), piece, n);
    }
    ok = ok && writeAt(h, to + (end - from), nullptr, 0);
    return krnFileClose(h) == 0 && ok;
}

bool openGap(const std::string& path, int64_t at, const std::vector<uint8_t>& page)
{
    int32_t h = openUpdate(path);
    int64_t end = krnFileSeek(h, 0, KRN_SEEK_END);
    int64_t gap = static_cast<int64_t>(page.size());
    std::vector<uint8_t> zeros(gap, 0);
    bool ok = h >= 0 && writeAt(h, end, zeros.data(), static_cast<uint32_t>(gap));
    uint8_t piece[kPiece];
    for (int64_t top = end; ok && top > at;) {
        uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kPiece, top - at));
        top -= n;
        ok = readAt(h, top, piece, n) && writeAt(h, top + gap, piece, n);
    }
    ok = ok && writeAt(h, at, page.data(), static_cast<uint32_t>(gap));
    return krnFileClose(h) == 0 && ok;
}

std::vector<uint8_t> withTailDown(std::vector<uint8_t> bytes, int64_t from, int64_t to)
{
    bytes.erase(bytes.begin() + to, bytes.begin() + from);
    return bytes;
}

std::vector<uint8_t> withGap(std::vector<uint8_t> bytes, int64_t at, const std::vector<uint8_t>& page)
{
    bytes.insert(bytes.begin() + at, page.begin(), page.end());
    return bytes;
}

// Runs edit in a child process that kills itself right after its kth change
// on disk; true when the child finished the edit first.
bool finishesBeforeChange(int64_t k, const std::function<bool()>& edit)
{
    pid_t child = fork();
    if (child == 0) {
        krnTestReset();
        krnTestCrashAfterChanges(k);
        _exit(edit() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the edit failed on its own";
    return WIFEXITED(status);
}

class KernelJournal : public zxtest::BalancedTest {
protected:
    // Kills the edit after every change it makes, one run per change, and
    // checks the file after each: the one before, or the edited one.
    void expectWholeOrNothing(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                              const std::function<bool(const std::string&)>& edit)
    {
        std::string path = zxtest::tempPath("crash");
        int64_t rolledBack = 0;
        std::vector<uint8_t> journalBeforeChange;
        for (int64_t k = 1;; ++k) {
            zxtest::writeFile(path, before);
            bool finished = finishesBeforeChange(k, [&] { return edit(path); });
            bool touched = readFile(path) != before;
            rolledBack += !finished && touched;
            if (!finished && !touched && exists(journalOf(path)) &&
                readFile(journalOf(path)).size() > journalBeforeChange.size())
                journalBeforeChange = readFile(journalOf(path));
            std::vector<uint8_t> now = afterNextOpen(path);
            ASSERT_TRUE(now == before || now == after) << "killed after change " << k;
            if (finished) {
                EXPECT_EQ(now, after);
                EXPECT_GT(k, 3) << "an edit makes several changes";
                break;
            }
        }
        EXPECT_GT(rolledBack, 0);
        ASSERT_FALSE(journalBeforeChange.empty());
        expectJournalCutAnywhereLeavesTheFile(path, before, journalBeforeChange);
    }

    // The journal as it was before the file's first change, cut at every
    // length, as a crash while it was written leaves it: the file stays.
    void expectJournalCutAnywhereLeavesTheFile(const std::string& path,
                                               const std::vector<uint8_t>& before,
                                               const std::vector<uint8_t>& journal)
    {
        for (size_t length = 0; length <= journal.size(); length += 1 + length / 16) {
            zxtest::writeFile(path, before);
            zxtest::writeFile(journalOf(path),
                              std::vector<uint8_t>(journal.begin(), journal.begin() + length));
            EXPECT_EQ(afterNextOpen(path), before) << "journal cut at " << length;
        }
    }
};

TEST_F(KernelJournal, TailMovedDownIsWholeOrNothing)
{
    std::vector<uint8_t> before = patternBytes(150000);
    expectWholeOrNothing(before, withTailDown(before, 60000, 20000),
                         [](const std::string& path) { return moveTailDown(path, 60000, 20000); });
}

TEST_F(KernelJournal, GapOpenedAndFilledIsWholeOrNothing)
{
    std::vector<uint8_t> before = patternBytes(150000);
    std::vector<uint8_t> page = patternBytes(3000, 9);
    expectWholeOrNothing(before, withGap(before, 30000, page),
                         [&](const std::string& path) { return openGap(path, 30000, page); });
}

TEST_F(KernelJournal, EditThatGrowsOnlyIsWholeOrNothing)
{
    std::vector<uint8_t> before = patternBytes(5000);
    std::vector<uint8_t> after = before;
    std::vector<uint8_t> more = patternBytes(70000, 4);
    after.back() = 0x21;
    after.insert(after.end(), more.begin(), more.end());
    expectWholeOrNothing(before, after, [&](const std::string& path) {
        int32_t h = openUpdate(path);
        uint8_t last = 0x21;
        bool ok = writeAt(h, 4999, &last, 1);
        for (size_t at = 0; ok && at < more.size(); at += 7000)
            ok = krnFileWrite(h, more.data() + at, 7000) == 7000;
        return krnFileClose(h) == 0 && ok;
    });
}

TEST_F(KernelJournal, EditThatCutsIsWholeOrNothing)
{
    std::vector<uint8_t> before = patternBytes(200000);
    std::vector<uint8_t> after = before;
    after.resize(150000);
    std::fill(after.begin(), after.begin() + 10, 0x55);
    expectWholeOrNothing(before, after, [&](const std::string& path) {
        int32_t h = openUpdate(path);
        bool ok = writeAt(h, 0, after.data(), 10) && writeAt(h, 150000, nullptr, 0);
        return krnFileClose(h) == 0 && ok;
    });
}

TEST_F(KernelJournal, CompleteEditLeavesNoJournal)
{
    std::string path = patternFile("complete", 100000);
    std::vector<uint8_t> before = readFile(path);
    int32_t h = openUpdate(path);
    ASSERT_GE(h, 0);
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

TEST_F(KernelJournal, FailedWriteRollsTheEditBackAtClose)
{
    std::string path = patternFile("failed", 20000);
    std::vector<uint8_t> before = readFile(path);
    int32_t h = openUpdate(path);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> patch = patternBytes(5000, 3);
    ASSERT_TRUE(writeAt(h, 100, patch.data(), 5000));
    ASSERT_TRUE(writeAt(h, 10000, nullptr, 0));
    krnTestLimitFileSize(12000);
    EXPECT_EQ(krnFileWrite(h, patch.data(), 5000), 2000);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(exists(journalOf(path)));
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

// An edit whose process ends without closing the file: the journal and the
// half-edited file stay as they are.
void editAndDie(const std::string& path)
{
    pid_t child = fork();
    if (child == 0) {
        int32_t h = openUpdate(path);
        std::vector<uint8_t> patch = patternBytes(3000, 5);
        bool ok = writeAt(h, 5000, nullptr, 0) && writeAt(h, 1000, patch.data(), 3000) &&
                  writeAt(h, 9000, patch.data(), 3000);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(exists(journalOf(path)));
}

TEST_F(KernelJournal, JournalLeftBehindIsAppliedAtAnyOpen)
{
    for (uint32_t flags : {KRN_OPEN_READ, KRN_OPEN_READ_WRITE}) {
        std::vector<uint8_t> before = patternBytes(80000);
        std::string path = zxtest::tempPath("left");
        zxtest::writeFile(path, before);
        editAndDie(path);
        zxtest::expectJournalAppliedAtOpen(path, before, flags);
    }
}

TEST_F(KernelJournal, JournalOfAnotherFileOfThatNameIsRemovedUnapplied)
{
    std::string path = patternFile("stale", 80000);
    editAndDie(path);
    std::vector<uint8_t> journal = readFile(journalOf(path));
    // The file is replaced by another one (a new inode) under the same name.
    std::string other = patternFile("other", 50000, 8);
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(afterNextOpen(path), patternBytes(50000, 8));
}

TEST_F(KernelJournal, CreatingTheFileAnewRemovesItsJournal)
{
    std::string path = patternFile("anew", 80000);
    editAndDie(path);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(exists(journalOf(path))) << "it would put old bytes into the new file";
    EXPECT_EQ(krnFileWrite(h, "new", 3), 3);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(afterNextOpen(path), std::vector<uint8_t>({'n', 'e', 'w'}));
}

TEST_F(KernelJournal, EditUnderWayIsNotRolledBackByAnotherOpen)
{
    std::string path = patternFile("underway", 50000);
    int32_t h = openUpdate(path);
    std::vector<uint8_t> patch = patternBytes(100, 3);
    ASSERT_TRUE(writeAt(h, 100, patch.data(), 100));
    int32_t reader = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(reader, 0);
    uint8_t got[100];
    ASSERT_TRUE(readAt(reader, 100, got, 100));
    EXPECT_TRUE(std::equal(got, got + 100, patch.begin())) << "the edit is still there";
    EXPECT_TRUE(exists(journalOf(path)));
    EXPECT_EQ(krnFileClose(reader), 0);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_FALSE(exists(journalOf(path)));
}

// Whatever sits at the journal's path and is not a journal of ours is left
// alone, and no byte the file had is overwritten without a journal.
TEST_F(KernelJournal, ForeignFileOrLinkAtTheJournalPathIsNeitherUsedNorFollowed)
{
    std::string victim = patternFile("victim", 100, 6);
    for (bool link : {false, true}) {
        std::string path = patternFile("foreign", 10000);
        if (link)
            ASSERT_EQ(symlink(victim.c_str(), journalOf(path).c_str()), 0);
        else
            zxtest::writeFile(journalOf(path), patternBytes(100, 6));
        int32_t h = openUpdate(path);
        ASSERT_GE(h, 0);
        uint8_t byte = 1;
        EXPECT_EQ(krnFileWrite(h, &byte, 1), -1) << "an overwrite with no journal";
        EXPECT_EQ(krnFileClose(h), 0);
        EXPECT_EQ(readFile(path), patternBytes(10000));
        EXPECT_EQ(readFile(journalOf(path)), patternBytes(100, 6));
        EXPECT_EQ(readFile(victim), patternBytes(100, 6));
    }
}

TEST_F(KernelJournal, JournalOffMakesNoneAndSyncsNothing)
{
    zxtest::JournalOff off;
    std::string path = patternFile("off", 200000);
    krnTestReset();
    ASSERT_TRUE(moveTailDown(path, 100000, 50000));
    EXPECT_EQ(counters().syncs, 0);
    EXPECT_EQ(counters().journalWrites, 0);
    EXPECT_EQ(readFile(path), withTailDown(patternBytes(200000), 100000, 50000));
}

// An edit that moves a tail in small pieces keeps ever larger ranges: a few
// syncs for the whole tail, and about as many bytes kept as it overwrites.
TEST_F(KernelJournal, KeptRangesGrowWithTheEdit)
{
    const int64_t size = 8 << 20;
    struct {
        const char* name;
        std::function<bool(const std::string&)> edit;
        int64_t overwritten;
    } cases[] = {
        {"tail down", [](const std::string& p) { return moveTailDown(p, 1 << 20, 1 << 19); },
         size - (1 << 19)},
        {"gap", [](const std::string& p) { return openGap(p, 1 << 20, patternBytes(5000)); },
         size - (1 << 20)},
    };
    for (const auto& c : cases) {
        std::string path = patternFile("grow", size);
        krnTestReset();
        ASSERT_TRUE(c.edit(path)) << c.name;
        KrnTestCounters n = counters();
        EXPECT_LE(n.syncs, 24) << c.name;
        EXPECT_GE(n.journalBytes, c.overwritten) << c.name;
        EXPECT_LE(n.journalBytes, 2 * c.overwritten + (64 << 10)) << c.name;
    }
}

} // namespace
