// Faults of the real operating system: a device that is always full, a small
// file system that fills up, a file system mounted read-only.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "kernel_files.h"
#include "support/accounting.h"
#include "support/os_faults.h"

namespace {

using zxtest::exitCodeAsUser;
using zxtest::patternBytes;
using zxtest::readFile;

using zxtest::exists;

using KernelOsFaults = zxtest::BalancedTest;

// Devices and FIFOs are refused by every open at once: nothing is read from
// them, and no open waits for a FIFO's other end.
TEST_F(KernelOsFaults, DevicesAndFifosAreRefusedAtOnce)
{
    std::string fifo = zxtest::tempPath("fifo");
    // The FIFO has no process at its other end, so an ordinary blocking open for reading would
    // hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct {
        const char* path;
        const char* reason;
    } cases[] = {{"/dev/full", "a device"}, {"/dev/null", "a device"}, {fifo.c_str(), "a FIFO"}};
    for (const auto& c : cases) {
        for (uint32_t flags : {KRN_OPEN_READ, KRN_OPEN_READ_WRITE, KRN_OPEN_CREATE}) {
            SCOPED_TRACE(std::string(c.path) + " " + std::to_string(flags));
            EXPECT_EQ(krnFileOpen(c.path, flags, KRN_PERMISSION_WRITE), KRN_FILE_NOT_REGULAR);
            KrnFileReport report{};
            // The report describes the latest open, so it is read inside the loop before the next
            // case replaces it.
            EXPECT_EQ(krnFileReport(&report), KRN_FILE_NOT_REGULAR);
            EXPECT_STREQ(report.Reason, c.reason);
        }
    }
    EXPECT_FALSE(exists("/dev/full.zxundo"));
}

// A tmpfs of its own, mounted for the test and gone after it.
class SmallFileSystem : public KernelOsFaults {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the file system is already gone
        // when the base class finishes. A skip here leaves out the test body, but TearDown still
        // runs.
        KernelOsFaults::SetUp();
        fs_ = std::make_unique<zxtest::SmallFileSystem>();
        if (!fs_->mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs_->failure()
                         << "): the real full-disk and read-only cases are not run";
    }
    void TearDown() override
    {
        fs_.reset();
        KernelOsFaults::TearDown();
    }
    std::string path(const std::string& name) const { return fs_->path(name); }
    // ASSERT_TRUE can only be used in a function that returns void, so these helpers hand back no
    // result.
    void fillUpTo(int64_t leaveFree) { ASSERT_TRUE(fs_->fillUpTo(leaveFree)); }
    void remount(unsigned long flags) { ASSERT_TRUE(fs_->remount(flags)) << std::strerror(errno); }
    std::unique_ptr<zxtest::SmallFileSystem> fs_;
};

TEST_F(SmallFileSystem, NoRoomForTheJournalMeansNoOverwrite)
{
    std::string file = path("picture.gif");
    zxtest::writeFile(file, patternBytes(100000));
    // The disk is filled only after the picture is written, so the file is whole and just the
    // journal lacks room. The open still succeeds, and the refusal comes with the first write.
    fillUpTo(0);
    int32_t h = krnFileOpen(file.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> patch = patternBytes(2000, 3);
    EXPECT_EQ(krnFileWrite(h, patch.data(), 2000), -1);
    // A write of no bytes asks for the file to be cut. That would lose old bytes just as an
    // overwrite does, so it is refused without a journal too.
    EXPECT_EQ(krnFileWrite(h, nullptr, 0), -1) << "nor a cut";
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(file), patternBytes(100000));
    EXPECT_FALSE(exists(file + ".zxundo"));
}

TEST_F(SmallFileSystem, GrowthThatFindsTheDiskFullIsRolledBack)
{
    std::string file = path("picture.gif");
    zxtest::writeFile(file, patternBytes(60000));
    // Leaves 102400 bytes, enough for the journal of the first overwrite, which lies wholly inside
    // the 60000 bytes of the file. The ten further writes would add up to 500000 bytes, so one of
    // them must fail and end the loop.
    fillUpTo(100 * 1024);
    int32_t h = krnFileOpen(file.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> patch = patternBytes(50000, 3);
    ASSERT_EQ(krnFileWrite(h, patch.data(), 50000), 50000) << "overwritten, its bytes kept";
    int32_t grown = 0;
    for (int i = 0; i < 10 && grown >= 0; ++i)
        grown = krnFileWrite(h, patch.data(), 50000);
    EXPECT_EQ(grown, -1) << "the disk fills up";
    // Closing succeeds although a write failed. The checks after it show the old length and bytes
    // back and the journal removed.
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(file), patternBytes(60000));
    EXPECT_FALSE(exists(file + ".zxundo"));
}

TEST_F(SmallFileSystem, ReadOnlyFileSystemRefusesUpdatesAndKeepsAJournalUntilItCanApplyIt)
{
    std::string file = path("picture.gif");
    zxtest::writeFile(file, patternBytes(80000));
    // The edit runs in a child process so that it can end without krnFileClose, leaving a changed
    // file and its journal behind. _exit also skips destructors, so the child does not tear down
    // the fixture it shares with the parent.
    pid_t child = fork();
    if (child == 0) {
        int32_t h = krnFileOpen(file.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
        std::vector<uint8_t> patch = patternBytes(3000, 5);
        bool ok = krnFileWrite(h, patch.data(), 3000) == 3000;
        _exit(ok ? 0 : 1); // dies with the edit under way
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<uint8_t> halfEdited = readFile(file);
    // Makes sure the child's bytes really reached the file. Otherwise the checks below would pass
    // without any edit to undo.
    ASSERT_NE(halfEdited, patternBytes(80000));
    // Linux refuses a read-only remount while a file is open for writing, so the child must have
    // ended before this.
    remount(MS_RDONLY);
    EXPECT_EQ(krnFileOpen(file.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE), KRN_FILE_FAILED);
    EXPECT_EQ(krnFileOpen(file.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ), KRN_FILE_UNFINISHED_EDIT)
        << "a half-edited file is not handed out";
    KrnFileReport report{};
    EXPECT_EQ(krnFileReport(&report), KRN_FILE_UNFINISHED_EDIT);
    EXPECT_STREQ(report.Reason, "the file cannot be written: Read-only file system");
    // The two refused opens changed neither the file nor the journal, so the edit can still be
    // undone later.
    EXPECT_EQ(readFile(file), halfEdited);
    EXPECT_TRUE(exists(file + ".zxundo"));
    remount(0);
    // Opening for reading is enough to undo the edit once the file system is writable: the
    // original bytes are back and the journal is gone.
    int32_t h = krnFileOpen(file.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    EXPECT_GE(h, 0);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(file), patternBytes(80000));
    EXPECT_FALSE(exists(file + ".zxundo"));
    remount(MS_RDONLY);
    h = krnFileOpen(file.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    EXPECT_GE(h, 0) << "a file with no journal reads as usual";
    EXPECT_EQ(krnFileClose(h), 0);
}

TEST_F(KernelOsFaults, ReadOnlyFileRefusesUpdates)
{
    std::string file = zxtest::patternFile("readonly", 1000);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // Root is not held back by permission bits, so under root the file gets another owner and the
    // opens run through exitCodeAsUser.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    // The returned number tells which step went wrong: 1 for the update, 2 for the create, 3 for
    // the plain read. The create must also fail before it empties the file, which the comparison
    // at the end confirms.
    int code = exitCodeAsUser([&] {
        if (krnFileOpen(file.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE) != -1)
            return 1;
        if (krnFileOpen(file.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE) != -1)
            return 2;
        int32_t h = krnFileOpen(file.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        return h >= 0 && krnFileClose(h) == 0 ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(file), patternBytes(1000));
}

// A writable file in a folder where no journal can be made: the edit goes
// on without one, and the handle and the thread's report say why.
TEST_F(KernelOsFaults, FolderThatTakesNoJournalEditsWithoutOne)
{
    std::string folder = zxtest::tempPath("sealed");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string file = folder + "/picture.gif";
    zxtest::writeFile(file, patternBytes(1000));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    // Done after the picture is written, because creating a file needs write permission on the
    // folder. Mode 0555 still lets the file be found and opened, but no new name can be added
    // beside it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    int code = exitCodeAsUser([&] {
        int32_t h = krnFileOpen(file.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
        if (h < 0)
            return 1;
        uint8_t byte = 7;
        if (krnFileWrite(h, &byte, 1) != 1)
            return 2;
        if (krnFileJournaled(h) != KRN_JOURNAL_FOLDER_REFUSES)
            return 3;
        KrnFileReport report{};
        krnFileReport(&report);
        if (report.Journal != KRN_JOURNAL_FOLDER_REFUSES)
            return 4;
        return krnFileClose(h) == 0 ? 0 : 5;
    });
    // Write permission comes back before any check, so the folder can be cleaned up whatever the
    // outcome.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(code, 0);
    std::vector<uint8_t> expected = patternBytes(1000);
    // The single write landed at the start of the file, so only the first byte differs.
    expected[0] = 7;
    EXPECT_EQ(readFile(file), expected);
    EXPECT_FALSE(exists(file + ".zxundo"));
}

} // namespace
