// The filter's edits in place, killed at every point: a child process runs
// an insert, a replace or a deletion on a copy of a multi-page file and dies
// by SIGKILL right after its kth change on disk, for every k until the edit
// completes, or loses power there (what it wrote since the last sync of
// each file partly lost or garbled). Whatever k is, the file that the next
// open shows is the file before the call or the file the uninterrupted
// edit makes, byte for byte.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ostream>

#include "edit/delete_pages.h"
#include "kernel/kernel_files.h"
#include "kernel/testing.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "support/metadata_edit.h"
#include "support/save_host.h"
#include "support/test_names.h"
#include "zxgif/filter.h"

namespace zxtest {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Kind { insert, replace, remove, removeMany, set };

struct Edit {
    const char* name;
    const char* file; // in the corpus, or nullptr for the file of large pages
    Kind kind;
    int32_t page;
    int newPageSide = 0; // a noisy square page of this side is added, else a small one
    // The journal keeps less than a third of the file (the page that goes):
    // it points at the copies of the moved bytes.
    bool keepsLittle = false;
};

const Edit kEdits[] = {
    {"insert before the middle page", "muybridge.gif", Kind::insert, 8},
    {"replace the middle page", "muybridge.gif", Kind::replace, 8},
    {"delete the middle page", "muybridge.gif", Kind::remove, 8},
    {"insert before the first page", "muybridge.gif", Kind::insert, 1},
    {"replace the last page", "muybridge.gif", Kind::replace, 15},
    {"delete the last page", "muybridge.gif", Kind::remove, -1},
    // Tails of a few hundred kilobytes: the journal keeps them in several
    // records, each one larger than the one before.
    {"insert before the middle of a larger file", "gifplayer-muybridge.gif", Kind::insert, 10},
    {"replace the middle of a larger file", "gifplayer-muybridge.gif", Kind::replace, 10},
    {"delete the middle of a larger file", "gifplayer-muybridge.gif", Kind::remove, 10},
    // Pages 2 and 3, and every other page from page N on, cut out in one
    // pass.
    {"delete pages 2, 3 and every other page from 7 in one pass", "muybridge.gif", Kind::removeMany, 7},
    {"delete pages in one pass from a larger file", "gifplayer-muybridge.gif", Kind::removeMany, 100},
    // The delays of ten pages from page N on and the loop count
    // overwritten, and a comment added, in one pass.
    {"set metadata of pages 2 to 11", "muybridge.gif", Kind::set, 2},
    {"set metadata in the middle of a larger file", "gifplayer-muybridge.gif", Kind::set, 190},
    // Pages of about 160 KB: the tails move far enough (for the suite's
    // shortest copy distance, kCopyDistance) that the journal points at
    // their copies instead of keeping them, and a replace by a much larger
    // page hands the first move's copies on to the second.
    {"delete the middle of a file of large pages", nullptr, Kind::remove, 3, 0, true},
    {"insert a large page before the middle", nullptr, Kind::insert, 3, 330, true},
    {"replace a large page by one as large", nullptr, Kind::replace, 3, 330},
    {"replace a large page by a much larger one", nullptr, Kind::replace, 3, 460, true},
};

// The suite makes the journal point at the copies of moves of 128 KiB and
// more, so that files of a few pages reach that code; the kernel's own
// distance is larger, and its edits keep those bytes.
constexpr int64_t kCopyDistance = 128 * 1024;

// Noise compresses least: each page of the file and each page added is
// about as large in the file as its pixels.
std::vector<uint8_t> noise(int count, uint32_t seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (uint8_t& byte : bytes) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        byte = uint8_t(seed);
    }
    return bytes;
}

// Five noisy pages of 330 x 330 on a screen of 460 x 460, a global table of
// 256 colours.
const std::string& largePagesFile()
{
    static const std::string path = [] {
        GifBuilder gif;
        gif.header(460, 460, 0xF7).colorTable(256);
        for (uint32_t n = 1; n <= 5; ++n)
            gif.image(0, 0, 330, 330, noise(330 * 330, n * 2654435761u));
        return gif.trailer().write("large-pages.gif");
    }();
    return path;
}

std::string sourceOf(const Edit& edit)
{
    return edit.file ? corpusPath(edit.file) : largePagesFile();
}

void PrintTo(const Edit& edit, std::ostream* out)
{
    *out << edit.name << " of " << (edit.file ? edit.file : "a file of large pages");
}

// A page in the colours of the file's global table, at its depth, so that
// the file qualifies for adding it: small, or noise of side × side.
Page pageFor(const std::string& file, int side = 0)
{
    const GiflibFile gif = giflibRead(file);
    if (side > 0) {
        Page p;
        p.width = p.height = side;
        p.bits = 8;
        p.indices = noise(side * side, uint32_t(side) * 40503u);
        p.rgb = gif.globalPalette;
        return p;
    }
    const int colors = gif.globalColors;
    const int bits = std::max(1, int(std::ceil(std::log2(std::max(colors, 2)))));
    Page p = gradientPage(48, 32, colors, bits);
    p.rgb = gif.globalPalette;
    p.delayMs = 100;
    return p;
}

int32_t runEdit(const Edit& edit, const std::string& path, const Page& page)
{
    if (edit.kind == Kind::set)
        return setDelayLoopAndComment(path, {edit.page, edit.page + 9}, 7, 2, "a comment from here on");
    if (edit.kind == Kind::removeMany) {
        const int32_t pages[] = {2, 3, edit.page, edit.page + 2, edit.page + 4, edit.page + 6};
        return gifDeletePages(path.c_str(), pages, uint32_t(std::size(pages)));
    }
    if (edit.kind == Kind::remove) {
        DeletePageParams params{path.c_str(), edit.page};
        return fltDeletePage(&params);
    }
    SaveHost host(page);
    host.params.GifFlags = edit.kind == Kind::insert ? FLT_GIF_INSERT : FLT_GIF_REPLACE;
    host.params.PageNumber = edit.page;
    return host.saveTo(path);
}

// How the child stops at its kth change: killed, or by a power cut whose
// draws begin from the seed.
struct Stop {
    int64_t k;
    uint32_t powerCutSeed = 0; // 0: killed
};

// Runs the edit in a child that stops right after its kth change on disk
// (0: never); true when the edit finished first, with FLT_OK.
bool finishesBeforeChange(Stop stop, const Edit& edit, const std::string& path, const Page& page, bool journal)
{
    pid_t child = fork();
    if (child == 0) {
        krnTestReset();
        krnFileJournal(journal ? 1 : 0);
        if (stop.powerCutSeed)
            krnTestPowerCutAfterChanges(stop.k, stop.powerCutSeed);
        else
            krnTestCrashAfterChanges(stop.k);
        _exit(runEdit(edit, path, page) == FLT_OK ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the edit failed on its own";
    return true;
}

struct Sweep {
    int64_t changes = 0;    // the edit's changes on disk: the last k
    int64_t rolledBack = 0; // crash points whose half-made edit the next open undid
    int64_t damaged = 0;    // crash points after which the file is neither before nor after
};

class Crash : public testing::TestWithParam<Edit> {
protected:
    void SetUp() override
    {
        // A SIGKILL loses nothing that was written, synced or not: only a
        // power loss could, and a test cannot make one. Each sync is still
        // a point at which the child is killed, so the sweep sees the same
        // order of changes without waiting for the disk a thousand times.
        syncsBefore = krnTestSyncs(0);
        copyDistanceBefore = krnTestCopyDistance(kCopyDistance);
        krnTestReset();
        source = sourceOf(GetParam());
        before = readFile(source);
        page = pageFor(source, GetParam().newPageSide);
        const std::string reference = tempPath("reference.gif");
        writeFile(reference, before);
        ASSERT_EQ(runEdit(GetParam(), reference, page), FLT_OK);
        after = readFile(reference);
        KrnTestCounters counts{};
        krnTestCounters(&counts);
        if (GetParam().keepsLittle) {
            EXPECT_LT(counts.journalBytes, int64_t(before.size() / 3));
        }
        ASSERT_NE(after, before);
    }
    void TearDown() override
    {
        krnTestReset();
        krnTestSyncs(syncsBefore);
        krnTestCopyDistance(copyDistanceBefore);
        accounting.expectBalanced();
    }

    Sweep sweep(bool journal)
    {
        Sweep s;
        const std::string path = tempPath("crash.gif");
        for (int64_t k = 1;; ++k) {
            writeFile(path, before);
            const bool finished = finishesBeforeChange({k}, GetParam(), path, page, journal);
            const bool touched = readFile(path) != before;
            const Bytes now = afterNextOpen(path, k % 2 ? KRN_OPEN_READ : KRN_OPEN_READ_WRITE);
            if (finished) {
                EXPECT_EQ(now, after) << "the edit completed";
                s.changes = k - 1;
                return s;
            }
            s.rolledBack += touched && now == before;
            s.damaged += now != before && now != after;
            if (journal && now != before && now != after) {
                ADD_FAILURE() << "killed after change " << k << ": the file is neither before nor after";
                return s;
            }
            if (testing::Test::HasFailure() || k > 100000)
                return s;
        }
    }

    int32_t syncsBefore = 1;
    int64_t copyDistanceBefore = 0;
    std::string source;
    Bytes before, after;
    Page page;
    Accounting accounting;
};

TEST_P(Crash, AtEveryChangeTheFileIsBeforeOrAfter)
{
    const Sweep s = sweep(true);
    EXPECT_GT(s.changes, 5) << "an edit makes several changes";
    EXPECT_GT(s.rolledBack, 0) << "some crash points left a half-made edit to undo";
    RecordProperty("changes", int(s.changes));
    RecordProperty("rolledBack", int(s.rolledBack));
}

// Without the journal the same crash points leave files that are neither:
// the sweep sees damage when there is some.
TEST_P(Crash, WithoutTheJournalSomeCrashPointsDamageTheFile)
{
    const Sweep s = sweep(false);
    EXPECT_GT(s.damaged, 0);
    RecordProperty("damaged", int(s.damaged));
    RecordProperty("changes", int(s.changes));
}

// Killed from outside at moments no one chose: a child makes a run of
// inserts, replaces and deletions on one file until the parent's SIGKILL
// comes, at a moment drawn within the time the run takes. The file is then
// the one before some edit of the run or after it, as the uninterrupted run
// makes them.
TEST(CrashFromOutside, KilledAtRandomMomentsTheFileIsBetweenTwoEdits)
{
    const int32_t syncsBefore = krnTestSyncs(0);
    const std::string source = corpusPath("muybridge.gif");
    const Page page = pageFor(source);
    const std::vector<Edit> run = {
        {"insert", "", Kind::insert, 8},  {"replace", "", Kind::replace, 8}, {"delete", "", Kind::remove, 8},
        {"insert", "", Kind::insert, 1},  {"delete", "", Kind::remove, -1},  {"replace", "", Kind::replace, 15},
    };
    const std::string path = tempPath("killed.gif");
    std::vector<Bytes> states = {readFile(source)};
    writeFile(path, states.front());
    for (const Edit& edit : run) {
        ASSERT_EQ(runEdit(edit, path, page), FLT_OK) << edit.name;
        states.push_back(readFile(path));
    }
    // The run timed as the child makes it, without reading the states.
    writeFile(path, states.front());
    const auto start = std::chrono::steady_clock::now();
    for (const Edit& edit : run)
        ASSERT_EQ(runEdit(edit, path, page), FLT_OK) << edit.name;
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    uint32_t seed = 2463534242u;
    std::vector<int> killedAt(states.size(), 0);
    int midEdit = 0; // kills that left a half-made edit for the next open to undo
    // On a loaded machine many kills land before or after the run, so the
    // rounds go on (up to a bound) until both kinds of kill were seen.
    auto middleKills = [&] { return std::count_if(killedAt.begin() + 1, killedAt.end() - 1, [](int n) { return n > 0; }); };
    for (int round = 0; round < 600 && (round < 60 || midEdit == 0 || middleKills() == 0); ++round) {
        writeFile(path, states.front());
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            // The child says it has started, so that the random wait
            // counts from the run's start and not from the fork.
            close(ready[0]);
            if (write(ready[1], "r", 1) != 1)
                _exit(1);
            for (const Edit& edit : run)
                if (runEdit(edit, path, page) != FLT_OK)
                    _exit(1);
            _exit(0);
        }
        close(ready[1]);
        char started = 0;
        ASSERT_EQ(read(ready[0], &started, 1), 1);
        close(ready[0]);
        usleep(useconds_t(seed % uint32_t(runTime.count() + 1)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "an edit failed on its own";
        midEdit += std::find(states.begin(), states.end(), readFile(path)) == states.end();
        const Bytes now = afterNextOpen(path, KRN_OPEN_READ);
        auto found = std::find(states.begin(), states.end(), now);
        ASSERT_NE(found, states.end()) << "round " << round << ": the file is no state of the run";
        killedAt[size_t(found - states.begin())] += 1;
    }
    krnTestSyncs(syncsBefore);
    EXPECT_GT(middleKills(), 0) << "some kills came in the middle of the run";
    EXPECT_GT(midEdit, 0) << "some kills came in the middle of an edit";
    RecordProperty("midEdit", midEdit);
}

// A power loss after every change, with draws of its own at each: whatever
// the disk kept of the writes since each file's last sync, the next open
// rolls the file back or finds the edit complete, and never refuses it.
class PowerCut : public Crash {};

TEST_P(PowerCut, AtEveryChangeTheFileIsBeforeOrAfter)
{
    const std::string path = tempPath("power.gif");
    int64_t rolledBack = 0;
    for (int64_t k = 1;; ++k) {
        writeFile(path, before);
        const bool finished = finishesBeforeChange({k, uint32_t(k) * 2654435761u + 1}, GetParam(), path, page, true);
        const bool touched = readFile(path) != before;
        int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        KrnFileReport report{};
        krnFileReport(&report);
        ASSERT_GE(h, 0) << "power cut after change " << k << ": the next open refuses the file: " << report.Reason;
        EXPECT_EQ(krnFileClose(h), 0);
        const Bytes now = readFile(path);
        ASSERT_TRUE(now == before || now == after)
            << "power cut after change " << k << ": the file is neither before nor after (" << now.size()
            << " bytes, before " << before.size() << ", after " << after.size() << ")";
        rolledBack += touched && now == before;
        if (finished) {
            EXPECT_EQ(now, after) << "the edit completed";
            break;
        }
        ASSERT_LT(k, 100000);
    }
    EXPECT_GT(rolledBack, 0) << "some power cuts left a half-made edit to undo";
}

// A deletion, an insert, a replace and the metadata pass, with the journal
// keeping what they move and pointing at its copies.
std::vector<Edit> powerCutEdits()
{
    std::vector<Edit> chosen;
    for (const char* name : {"delete the middle page", "insert before the middle page", "replace the middle page",
                             "set metadata of pages 2 to 11", "delete the middle of a file of large pages",
                             "insert a large page before the middle", "replace a large page by a much larger one"})
        for (const Edit& edit : kEdits)
            if (std::string(edit.name) == name)
                chosen.push_back(edit);
    return chosen;
}

std::string testName(const testing::TestParamInfo<Edit>& info)
{
    return testNameOf(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Edits, Crash, testing::ValuesIn(kEdits), testName);
INSTANTIATE_TEST_SUITE_P(Edits, PowerCut, testing::ValuesIn(powerCutEdits()), testName);

} // namespace
} // namespace zxtest
