// The undo journal's cases that the Linux suite (tests/kernel) and the
// Windows suite (tests/windows/journal) both run. Each suite gives its way
// of running an edit in a child process, by name, that dies right after its
// kth change on disk; the edits and the checks are here, once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kernel/kernel_files.h"
#include "kernel/testing.h"
#include "support/accounting.h"

namespace zxtest {

// The journal points at the copies of moves of 128 KiB and more in these
// tests, so that files of a megabyte reach that code; the kernel's own
// distance is larger.
constexpr int64_t kCopyDistance = 128 * 1024;

// A journal test: the kernel's controls disarmed, nothing left behind,
// syncs only counted, as a killed process loses nothing a sync would keep,
// and the copy distance of these tests.
class JournalTest : public BalancedTest {
protected:
    void SetUp() override
    {
        BalancedTest::SetUp();
        syncsBefore = krnTestSyncs(0);
        copyDistanceBefore = krnTestCopyDistance(kCopyDistance);
    }
    void TearDown() override
    {
        krnTestSyncs(syncsBefore);
        krnTestCopyDistance(copyDistanceBefore);
        BalancedTest::TearDown();
    }
    int32_t syncsBefore = 1;
    int64_t copyDistanceBefore = 0;
};

// How a child process running an edit ended.
enum class ChildEnd { finished, failed, killed };

// Runs the edit of that name on the file at path in a child process that
// dies right after its kth change on disk (0: never).
using RunChild = std::function<ChildEnd(const std::string& edit, const std::string& path, int64_t k)>;

// An edit as the filter makes them, on a file of size bytes.
struct JournalEdit {
    const char* name;
    size_t size;
    std::function<bool(const std::string& path)> run;      // the edit, through the kernel
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> result; // what it makes of the file
};

inline void PrintTo(const JournalEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

namespace journal_edits {

constexpr uint32_t kPiece = 4096;

// The bytes [from, end) moved down to to in pieces, front first, and the
// file cut after them: a page deletion.
inline bool moveDown(int32_t h, int64_t from, int64_t to)
{
    int64_t end = krnFileSeek(h, 0, KRN_SEEK_END);
    uint8_t piece[kPiece];
    bool ok = h >= 0;
    for (int64_t at = from; ok && at < end; at += kPiece) {
        uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kPiece, end - at));
        ok = readAt(h, at, piece, n) && writeAt(h, to + (at - from), piece, n);
    }
    return ok && writeAt(h, to + (end - from), nullptr, 0);
}

// The file grown by the page's size, its bytes from at moved up over the
// room from the back, and the page written into the gap: an insertion.
inline bool openGap(int32_t h, int64_t at, const std::vector<uint8_t>& page)
{
    int64_t end = krnFileSeek(h, 0, KRN_SEEK_END);
    int64_t gap = static_cast<int64_t>(page.size());
    std::vector<uint8_t> zeros(page.size(), 0);
    bool ok = h >= 0 && writeAt(h, end, zeros.data(), static_cast<uint32_t>(gap));
    uint8_t piece[kPiece];
    for (int64_t top = end; ok && top > at;) {
        uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kPiece, top - at));
        top -= n;
        ok = readAt(h, top, piece, n) && writeAt(h, top + gap, piece, n);
    }
    return ok && writeAt(h, at, page.data(), static_cast<uint32_t>(gap));
}

inline std::vector<uint8_t> withoutRange(std::vector<uint8_t> bytes, int64_t from, int64_t to)
{
    bytes.erase(bytes.begin() + to, bytes.begin() + from);
    return bytes;
}

inline std::vector<uint8_t> withRange(std::vector<uint8_t> bytes, int64_t at, const std::vector<uint8_t>& page)
{
    bytes.insert(bytes.begin() + at, page.begin(), page.end());
    return bytes;
}

// Opens, edits and closes; false when any step fails.
inline bool edit(const std::string& path, const std::function<bool(int32_t)>& change)
{
    int32_t h = openUpdate(path);
    bool ok = h >= 0 && change(h);
    return krnFileClose(h) == 0 && ok;
}

} // namespace journal_edits

// The edits the suites kill at every change. Moves of 300 KB and 200 KB
// keep only what they overwrite for good and point at copies for the rest;
// one of 40 KB keeps everything it overwrites; a page replaced by a larger
// one moves the tail twice.
inline const std::vector<JournalEdit>& journalEdits()
{
    using namespace journal_edits;
    static const std::vector<uint8_t> page = patternBytes(200000, 9);
    static const std::vector<uint8_t> smallPage = patternBytes(3000, 9);
    static const std::vector<uint8_t> largePage = patternBytes(400000, 11);
    static const std::vector<JournalEdit> edits = {
        {"tail-down-far", 1500000, [](const std::string& p) { return edit(p, [](int32_t h) { return moveDown(h, 600000, 300000); }); },
         [](std::vector<uint8_t> b) { return withoutRange(b, 600000, 300000); }},
        {"tail-down-near", 150000, [](const std::string& p) { return edit(p, [](int32_t h) { return moveDown(h, 60000, 20000); }); },
         [](std::vector<uint8_t> b) { return withoutRange(b, 60000, 20000); }},
        {"gap-far", 1500000, [](const std::string& p) { return edit(p, [](int32_t h) { return openGap(h, 300000, page); }); },
         [](std::vector<uint8_t> b) { return withRange(b, 300000, page); }},
        {"gap-near", 150000, [](const std::string& p) { return edit(p, [](int32_t h) { return openGap(h, 30000, smallPage); }); },
         [](std::vector<uint8_t> b) { return withRange(b, 30000, smallPage); }},
        // A page replaced by a much larger one: the second move hands the
        // first one's copies on.
        {"gap-then-tail-down", 1500000,
         [](const std::string& p) {
             return edit(p, [](int32_t h) { return openGap(h, 300000, largePage) && moveDown(h, 850000, 700000); });
         },
         [](std::vector<uint8_t> b) { return withoutRange(withRange(b, 300000, largePage), 850000, 700000); }},
        // A page replaced by a smaller one: the tail goes back almost where
        // it was, and its bytes are kept when the second move begins.
        {"gap-then-tail-down-as-far", 1500000,
         [](const std::string& p) {
             return edit(p, [](int32_t h) { return openGap(h, 300000, page) && moveDown(h, 690000, 500000); });
         },
         [](std::vector<uint8_t> b) { return withoutRange(withRange(b, 300000, page), 690000, 500000); }},
        {"grow", 5000,
         [](const std::string& p) {
             return edit(p, [](int32_t h) {
                 std::vector<uint8_t> more = patternBytes(70000, 4);
                 uint8_t last = 0x21;
                 bool ok = writeAt(h, 4999, &last, 1);
                 for (size_t at = 0; ok && at < more.size(); at += 7000)
                     ok = krnFileWrite(h, more.data() + at, 7000) == 7000;
                 return ok;
             });
         },
         [](std::vector<uint8_t> b) {
             std::vector<uint8_t> more = patternBytes(70000, 4);
             b.back() = 0x21;
             b.insert(b.end(), more.begin(), more.end());
             return b;
         }},
        {"cut", 200000,
         [](const std::string& p) {
             return edit(p, [](int32_t h) {
                 std::vector<uint8_t> head(10, 0x55);
                 return writeAt(h, 0, head.data(), 10) && writeAt(h, 150000, nullptr, 0);
             });
         },
         [](std::vector<uint8_t> b) {
             b.resize(150000);
             std::fill(b.begin(), b.begin() + 10, 0x55);
             return b;
         }},
        // Opens the file, putting it back from a journal left beside it.
        {"open", 0,
         [](const std::string& p) {
             int32_t h = krnFileOpen(p.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
             return h >= 0 && krnFileClose(h) == 0;
         },
         nullptr},
        // Ends without closing the file, as a process that dies between two
        // edits of its own: the journal stays.
        {"unclosed", 80000,
         [](const std::string& p) {
             int32_t h = openUpdate(p);
             std::vector<uint8_t> patch = patternBytes(3000, 5);
             return writeAt(h, 5000, nullptr, 0) && writeAt(h, 1000, patch.data(), 3000) &&
                    writeAt(h, 9000, patch.data(), 3000);
         },
         nullptr},
    };
    return edits;
}

inline const JournalEdit& journalEdit(const std::string& name)
{
    for (const JournalEdit& e : journalEdits())
        if (name == e.name)
            return e;
    ADD_FAILURE() << "no edit " << name;
    return journalEdits().front();
}

// The child's side: the edit of that name, killed after its kth change, or
// with a seed cut off by a power loss there (krnTestPowerCutAfterChanges).
inline int childEdit(const std::string& name, const std::string& path, int64_t k, uint32_t powerCutSeed = 0)
{
    krnTestReset();
    krnTestSyncs(0);
    krnTestCopyDistance(kCopyDistance);
    if (powerCutSeed)
        krnTestPowerCutAfterChanges(k, powerCutSeed);
    else
        krnTestCrashAfterChanges(k);
    return journalEdit(name).run(path) ? 0 : 1;
}

// The file as it is after its next open, whose flags take turns: read, update.
inline std::vector<uint8_t> afterOpenNumber(const std::string& path, int64_t k)
{
    return afterNextOpen(path, k % 2 ? KRN_OPEN_READ : KRN_OPEN_READ_WRITE);
}

// Kills the edit after every change it makes, one child per change, and
// checks the file after each: the one before, or the edited one. Returns how
// many kills left a half-made edit that the next open undid.
inline int64_t expectWholeOrNothing(const RunChild& runChild, const JournalEdit& e)
{
    std::vector<uint8_t> before = patternBytes(e.size);
    std::vector<uint8_t> after = e.result(before);
    std::string path = tempPath(e.name);
    int64_t rolledBack = 0;
    for (int64_t k = 1;; ++k) {
        writeFile(path, before);
        ChildEnd end = runChild(e.name, path, k);
        EXPECT_NE(end, ChildEnd::failed) << e.name << ": the edit failed on its own at " << k;
        bool touched = readFile(path) != before;
        std::vector<uint8_t> now = afterOpenNumber(path, k);
        rolledBack += end == ChildEnd::killed && touched && now == before;
        if (now != before && now != after) {
            ADD_FAILURE() << e.name << ": killed after change " << k << ", the file is neither before nor after";
            return rolledBack;
        }
        if (end != ChildEnd::killed) {
            EXPECT_EQ(now, after) << e.name;
            EXPECT_GT(k, 3) << e.name << ": an edit makes several changes";
            return rolledBack;
        }
    }
}

// An edit killed half-way, then its roll-back killed after each of its own
// changes: whatever the next clean open finds, it makes the file as it was.
inline void expectRollBackKilledAnywhereRollsBack(const RunChild& runChild, const JournalEdit& e, int64_t killAt)
{
    std::vector<uint8_t> before = patternBytes(e.size);
    std::string path = tempPath(e.name);
    writeFile(path, before);
    ASSERT_EQ(runChild(e.name, path, killAt), ChildEnd::killed);
    std::vector<uint8_t> half = readFile(path);
    std::vector<uint8_t> journal = readFile(journalOf(path));
    ASSERT_NE(half, before) << "the edit had changed the file";
    for (int64_t k = 1;; ++k) {
        writeFile(path, half);
        writeFile(journalOf(path), journal);
        ChildEnd end = runChild("open", path, k);
        ASSERT_NE(end, ChildEnd::failed) << "the open failed at " << k;
        ASSERT_EQ(afterNextOpen(path), before) << "roll-back killed after its change " << k;
        if (end == ChildEnd::finished)
            return;
    }
}

// A journal that an edit left when it ended without closing: the next open,
// with any flags, reads the file as it was before, and puts it back for good
// (a creation empties it after that).
inline void expectJournalAppliedAtAnyOpen(const RunChild& runChild, const std::string& path = tempPath("left"))
{
    for (uint32_t flags : {KRN_OPEN_READ, KRN_OPEN_READ_WRITE, KRN_OPEN_CREATE}) {
        SCOPED_TRACE(flags);
        std::vector<uint8_t> before = patternBytes(80000);
        writeFile(path, before);
        ASSERT_EQ(runChild("unclosed", path, 0), ChildEnd::finished);
        ASSERT_TRUE(exists(journalOf(path)));
        ASSERT_NE(readFile(path), before);
        int32_t h = krnFileOpen(path.c_str(), flags, KRN_PERMISSION_READ);
        ASSERT_GE(h, 0);
        std::vector<uint8_t> got(before.size() + 10000);
        int32_t expected = flags == KRN_OPEN_CREATE ? 0 : int32_t(before.size());
        EXPECT_EQ(krnFileRead(h, got.data(), uint32_t(got.size())), expected) << "reads see the file put back";
        got.resize(size_t(expected));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), before.begin()));
        EXPECT_EQ(krnFileClose(h), 0);
        EXPECT_FALSE(exists(journalOf(path)));
        if (flags != KRN_OPEN_CREATE) {
            EXPECT_EQ(readFile(path), before);
        }
    }
}

// A journal left beside a name whose file was then replaced (by renaming
// another over it, or by writing other bytes into it) is another file's:
// neither applied nor removed, and the file reads as it is.
inline void expectJournalOfReplacedFileIgnored(const RunChild& runChild,
                                               const std::function<void(const std::string& other,
                                                                        const std::string& path)>& replace)
{
    std::string path = patternFile("stale", 80000);
    ASSERT_EQ(runChild("unclosed", path, 0), ChildEnd::finished);
    std::vector<uint8_t> journal = readFile(journalOf(path));
    std::string other = patternFile("other", 50000, 8);
    replace(other, path);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), patternBytes(50000, 8));
    EXPECT_EQ(readFile(journalOf(path)), journal);
    h = openUpdate(path);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnFileJournaled(h), KRN_JOURNAL_NAME_TAKEN) << "the edit goes on without a journal";
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(journalOf(path)), journal);
}

// While an edit is under way, no other open of the file hands it out: an
// open for update is refused at once, and so is a read once the edit has
// made its journal; a read before that sees the file as it was.
inline void expectEditUnderWayMakesOthersBusy()
{
    std::string path = patternFile("underway", 50000);
    int32_t h = openUpdate(path);
    ASSERT_GE(h, 0);
    EXPECT_EQ(openUpdate(path), KRN_FILE_BUSY);
    EXPECT_EQ(krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE), KRN_FILE_BUSY);
    int32_t reader = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    EXPECT_GE(reader, 0) << "nothing changed yet";
    EXPECT_EQ(krnFileClose(reader), 0);
    std::vector<uint8_t> patch = patternBytes(100, 3);
    ASSERT_TRUE(writeAt(h, 100, patch.data(), 100));
    EXPECT_EQ(krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ), KRN_FILE_BUSY);
    KrnFileReport report{};
    EXPECT_EQ(krnFileReport(&report), KRN_FILE_BUSY);
    EXPECT_TRUE(exists(journalOf(path)));
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_FALSE(exists(journalOf(path)));
    std::vector<uint8_t> expected = patternBytes(50000);
    std::copy(patch.begin(), patch.end(), expected.begin() + 100);
    EXPECT_EQ(afterNextOpen(path), expected);
}

// A write the disk refuses half-way makes close put the file back.
inline void expectFailedWriteRolledBack()
{
    std::string path = patternFile("failed", 1500000);
    std::vector<uint8_t> before = readFile(path);
    int32_t h = openUpdate(path);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(journal_edits::moveDown(h, 600000, 300000));
    krnTestLimitFileSize(int64_t(before.size()) - 300000 + 100);
    std::vector<uint8_t> more = patternBytes(5000, 3);
    EXPECT_EQ(krnFileWrite(h, more.data(), 5000), 100);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(exists(journalOf(path)));
}

} // namespace zxtest
