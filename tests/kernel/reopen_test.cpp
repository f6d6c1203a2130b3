// Kernel files: a read-only open by name of a file that another read-only
// handle holds. The kernel may read through the other handle's descriptor,
// but only while the name names that very file: each open reads the file
// the name names at the moment of the open, and every rule of the journal
// holds as for a first open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kernel_files.h"
#include "support/accounting.h"

namespace {

using zxtest::patternBytes;
using zxtest::patternFile;
using zxtest::readWhole;

using KernelReopen = zxtest::BalancedTest;

// Larger than a read buffer, so that a handle reads from the system again
// after the handle it may share a descriptor with has closed.
constexpr size_t kFileBytes = 200000;

struct ReopenCase {
    const char* name;
    // Changes what the path names, or its bytes, after the first open;
    // returns the name the second open uses.
    std::function<std::string(const std::string& path)> change;
    uint32_t expectedSeed; // the pattern the second open must read
};

TEST_F(KernelReopen, ReadsWhatTheNameNamesNow)
{
    namespace fs = std::filesystem;
    const ReopenCase cases[] = {
        {"unchanged", [](const std::string& path) { return path; }, 1},
        {"rewritten in place",
         [](const std::string& path) {
             zxtest::writeFile(path, patternBytes(kFileBytes, 2));
             return path;
         },
         2},
#if !defined(_WIN32)
        // Windows refuses to rename a file over one that is open, and to
        // make links without a privilege.
        {"another file renamed over it",
         [](const std::string& path) {
             std::string other = patternFile("reopen-other", kFileBytes, 3);
             fs::rename(other, path);
             return path;
         },
         3},
        {"the name made a link to another file",
         [](const std::string& path) {
             std::string other = patternFile("reopen-target", kFileBytes, 4);
             fs::remove(path);
             fs::create_symlink(other, path);
             return path;
         },
         4},
        {"opened through a link to it",
         [](const std::string& path) {
             std::string link = path + ".link";
             fs::create_symlink(path, link);
             return link;
         },
         1},
#endif
    };
    for (const ReopenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = patternFile("reopen", kFileBytes, 1);
        int32_t first = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        ASSERT_GE(first, 0);
        uint8_t byte = 0;
        ASSERT_EQ(krnFileRead(first, &byte, 1), 1);
        std::string name = c.change(path);
        int32_t second = krnFileOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        ASSERT_GE(second, 0);
        uint8_t head[16];
        ASSERT_EQ(krnFileRead(second, head, sizeof head), int32_t(sizeof head));
        // The first handle closes while the second still reads.
        EXPECT_EQ(krnFileClose(first), 0);
        EXPECT_EQ(readWhole(second), patternBytes(kFileBytes, c.expectedSeed));
        EXPECT_EQ(krnFileClose(second), 0);
    }
}

// Handles of one file closed in another order than they were opened: each
// reads the whole file to the end, whichever of the others has closed.
TEST_F(KernelReopen, HandlesOfOneFileCloseInAnyOrder)
{
    std::string path = patternFile("reopen-order", kFileBytes, 5);
    const std::vector<uint8_t> expected = patternBytes(kFileBytes, 5);
    int32_t h[3];
    for (int32_t& handle : h) {
        handle = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        ASSERT_GE(handle, 0);
    }
    EXPECT_EQ(krnFileClose(h[0]), 0);
    EXPECT_EQ(readWhole(h[2]), expected);
    EXPECT_EQ(krnFileClose(h[2]), 0);
    EXPECT_EQ(readWhole(h[1]), expected);
    EXPECT_EQ(krnFileClose(h[1]), 0);
    int32_t again = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(again, 0);
    EXPECT_EQ(readWhole(again), expected);
    EXPECT_EQ(krnFileClose(again), 0);
}

// More files held open at once than the kernel shares descriptors of: a
// file past them gets descriptors of its own, and every handle reads its own
// file and closes what it opened.
TEST_F(KernelReopen, MoreFilesThanSharedDescriptorsEachReadTheirOwn)
{
    constexpr int kFiles = 100;
    constexpr size_t kSmallFile = 5000;
    const size_t descriptors = zxtest::openDescriptors();
    std::vector<std::string> paths;
    std::vector<int32_t> handles;
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(patternFile("reopen-many-" + std::to_string(i), kSmallFile, uint32_t(10 + i)));
        for (int twice = 0; twice < 2; ++twice) {
            handles.push_back(krnFileOpen(paths.back().c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ));
            ASSERT_GE(handles.back(), 0) << "file " << i;
        }
    }
    for (size_t h = 0; h < handles.size(); ++h)
        EXPECT_EQ(readWhole(handles[h]), patternBytes(kSmallFile, uint32_t(10 + h / 2))) << "handle " << h;
    // The handles that opened each file close first.
    for (size_t h = 0; h < handles.size(); h += 2)
        EXPECT_EQ(krnFileClose(handles[h]), 0);
    for (size_t h = 1; h < handles.size(); h += 2) {
        EXPECT_EQ(readWhole(handles[h]), patternBytes(kSmallFile, uint32_t(10 + h / 2))) << "handle " << h;
        EXPECT_EQ(krnFileClose(handles[h]), 0);
    }
    EXPECT_EQ(zxtest::openDescriptors(), descriptors);
}

// A reader that holds the file does not let a second reader past the
// journal of an edit under way; once the edit is done, a reader sees it.
TEST_F(KernelReopen, JournalRulesHoldWhileAnotherReaderHoldsTheFile)
{
    std::string path = patternFile("reopen-edit", kFileBytes, 6);
    int32_t reader = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(reader, 0);
    int32_t editor = zxtest::openUpdate(path);
    ASSERT_GE(editor, 0);
    std::vector<uint8_t> patch = patternBytes(100, 7);
    ASSERT_TRUE(zxtest::writeAt(editor, 100, patch.data(), 100));
    EXPECT_EQ(krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ), KRN_FILE_BUSY);
    EXPECT_EQ(krnFileClose(editor), 0);
    std::vector<uint8_t> expected = patternBytes(kFileBytes, 6);
    std::copy(patch.begin(), patch.end(), expected.begin() + 100);
    int32_t after = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(after, 0);
    EXPECT_EQ(readWhole(after), expected);
    EXPECT_EQ(krnFileClose(after), 0);
    EXPECT_EQ(krnFileClose(reader), 0);
}

} // namespace
