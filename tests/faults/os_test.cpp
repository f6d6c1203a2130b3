// The filter's edits against faults of the real operating system: a small
// file system that fills up, one mounted read-only, a device that is always
// full, a file the user may not write. A failed edit leaves the file as it
// was, byte for byte, and no journal behind; none reports success.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/testing.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/giflib_oracle.h"
#include "support/os_faults.h"
#include "support/save_host.h"

namespace zxtest {
namespace {

using Bytes = std::vector<uint8_t>;

struct Edit {
    const char* name;
    std::function<int32_t(const std::string&)> run;
};

Page pageFor(const std::string& file)
{
    Page p = gradientPage(48, 32, 256, 8);
    p.rgb = giflibRead(file).globalPalette;
    return p;
}

int32_t saveInto(const std::string& path, uint32_t gifFlags, int32_t page, uint32_t saveFlags)
{
    SaveHost host(pageFor(corpusPath("muybridge.gif")));
    host.params.GifFlags = gifFlags;
    host.params.PageNumber = page;
    host.params.SaveFlags = saveFlags;
    return host.saveTo(path);
}

int32_t deletePage(const std::string& path, int32_t page)
{
    DeletePageParams params{path.c_str(), page};
    return fltDeletePage(&params);
}

const Edit kEdits[] = {
    {"add at the end", [](const std::string& p) { return saveInto(p, 0, 0, FLT_SAVE_APPEND_ONLY); }},
    {"insert before the middle page", [](const std::string& p) { return saveInto(p, FLT_GIF_INSERT, 8, 0); }},
    {"replace the middle page", [](const std::string& p) { return saveInto(p, FLT_GIF_REPLACE, 8, 0); }},
    {"delete the middle page", [](const std::string& p) { return deletePage(p, 8); }},
};

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

class OsFaults : public testing::Test {
protected:
    void SetUp() override
    {
        krnTestReset();
        original = readFile(corpusPath("muybridge.gif"));
    }
    void TearDown() override { accounting.expectBalanced(); }

    // The file an edit makes where nothing fails.
    Bytes completed(const Edit& edit) const
    {
        const std::string path = tempPath("complete.gif");
        writeFile(path, original);
        EXPECT_EQ(edit.run(path), FLT_OK) << edit.name;
        return readFile(path);
    }

    Bytes original;
    Accounting accounting;
};

class FillingFileSystem : public OsFaults {
protected:
    void SetUp() override
    {
        OsFaults::SetUp();
        if (IsSkipped())
            return;
        fs = std::make_unique<SmallFileSystem>();
        if (!fs->mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs->failure()
                         << "): the filter's edits on a real full disk are not run";
    }
    void TearDown() override
    {
        fs.reset();
        OsFaults::TearDown();
    }
    std::unique_ptr<SmallFileSystem> fs;
};

// The disk holds the file and a little more, from nothing up to enough for
// the edit and its journal: each edit either fails on the full disk and
// leaves the file as it was, or completes.
TEST_F(FillingFileSystem, EditsOnAFullDiskLeaveTheFileAsItWasOrComplete)
{
    const std::string file = fs->path("picture.gif");
    for (const Edit& edit : kEdits) {
        const Bytes whole = completed(edit);
        int failures = 0;
        int32_t result = 0;
        for (int64_t room = 0; room <= 64 * 1024; room += 2048) {
            SCOPED_TRACE(testing::Message() << edit.name << ", " << room << " bytes free");
            std::filesystem::remove(fs->path("filler"));
            writeFile(file, original);
            ASSERT_TRUE(fs->fillUpTo(room));
            result = edit.run(file);
            EXPECT_FALSE(exists(file + ".zxundo"));
            if (result == FLT_OK) {
                ASSERT_EQ(readFile(file), whole);
            } else {
                ++failures;
                ASSERT_EQ(result, FLT_WRITE_FAILED);
                ASSERT_EQ(readFile(file), original);
            }
        }
        EXPECT_GT(failures, 0) << edit.name << ": the disk was full for it at first";
        EXPECT_EQ(result, FLT_OK) << edit.name << ": and had room for it at last";
    }
}

TEST_F(FillingFileSystem, ReadOnlyFileSystemRefusesEveryEdit)
{
    const std::string file = fs->path("picture.gif");
    writeFile(file, original);
    ASSERT_TRUE(fs->remount(MS_RDONLY));
    for (const Edit& edit : kEdits) {
        EXPECT_EQ(edit.run(file), FLT_FILE_OPEN_FAILED) << edit.name;
        EXPECT_EQ(readFile(file), original) << edit.name;
    }
    EXPECT_EQ(saveInto(fs->path("new.gif"), 0, 1, 0), FLT_FILE_OPEN_FAILED);
    EXPECT_FALSE(exists(fs->path("new.gif")));
    ASSERT_TRUE(fs->remount(0));
}

// A device is no file to save into: the save is refused before a byte is
// written, and the kernel says why.
TEST_F(OsFaults, PageSavedOntoADeviceIsRefused)
{
    for (uint32_t saveFlags : {0u, uint32_t(FLT_SAVE_APPEND_ONLY)}) {
        EXPECT_EQ(saveInto("/dev/full", 0, saveFlags ? 0 : 1, saveFlags), FLT_FILE_OPEN_FAILED);
        KrnFileReport report{};
        EXPECT_EQ(krnFileReport(&report), KRN_FILE_NOT_REGULAR) << saveFlags;
    }
    EXPECT_FALSE(exists("/dev/full.zxundo"));
}

// A file its user may only read: no edit opens it, and it stays as it was.
TEST_F(OsFaults, FileTheUserMayNotWriteIsLeftAlone)
{
    const std::string file = tempPath("readonly.gif");
    writeFile(file, original);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    int code = exitCodeAsUser([&] {
        for (const Edit& edit : kEdits)
            if (edit.run(file) != FLT_FILE_OPEN_FAILED)
                return 1;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(file), original);
}

} // namespace
} // namespace zxtest
