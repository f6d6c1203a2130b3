// The undo journal over the Win32 file layer. An edit killed right after
// any of its changes on disk, in a child process (this program run again),
// is whole or nothing at the next open; a journal left by a process that
// ended mid-edit is applied; the lock on a journal keeps another open from
// rolling back an edit under way; a journal of a replaced file is dropped.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/kernel_files.h"
#include "support/accounting.h"

namespace {

namespace fs = std::filesystem;
using zxtest::patternBytes;
using zxtest::readFile;

constexpr DWORD kKilled = 137; // the kernel's crash ends the process with it
constexpr uint32_t kPiece = 4096;
constexpr int64_t kSize = 40000, kFrom = 20000, kTo = 8000;

using zxtest::exists;
using zxtest::afterNextOpen;
using zxtest::journalOf;
using zxtest::openUpdate;
using zxtest::readAt;
using zxtest::writeAt;

// A page deletion's edit: the tail moved down in pieces, the file cut
// after it by a write of no bytes.
bool moveTailDown(int32_t h)
{
    uint8_t piece[kPiece];
    bool ok = h >= 0;
    for (int64_t at = kFrom; ok && at < kSize; at += kPiece) {
        uint32_t n = uint32_t(std::min<int64_t>(kPiece, kSize - at));
        ok = readAt(h, at, piece, n) && writeAt(h, kTo + (at - kFrom), piece, n);
    }
    return ok && writeAt(h, kTo + (kSize - kFrom), nullptr, 0);
}

std::vector<uint8_t> tailMovedDown(std::vector<uint8_t> bytes)
{
    bytes.erase(bytes.begin() + kTo, bytes.begin() + kFrom);
    return bytes;
}

// The child's side: "crash K PATH" edits and dies after change K;
// "unclosed PATH" edits and ends without closing the file.
int childEdit(int argc, char** argv)
{
    std::string what = argv[2];
    if (what == "crash" && argc == 5) {
        krnTestCrashAfterChanges(std::atoll(argv[3]));
        int32_t h = openUpdate(argv[4]);
        bool ok = moveTailDown(h);
        return krnFileClose(h) == 0 && ok ? 0 : 1;
    }
    if (what == "unclosed" && argc == 4) {
        int32_t h = openUpdate(argv[3]);
        std::vector<uint8_t> patch = patternBytes(3000, 5);
        bool ok = writeAt(h, 5000, nullptr, 0) && writeAt(h, 1000, patch.data(), 3000) &&
                  writeAt(h, 9000, patch.data(), 3000);
        ExitProcess(ok ? 0 : 1);
    }
    return 2;
}

std::string inQuotes(const std::string& text)
{
    std::string out;
    out.append("\"").append(text).append("\"");
    return out;
}

// Runs this program as a child with the arguments; its exit code.
DWORD runChild(const std::string& arguments)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string line;
    line.append("\"").append(program).append("\" --child ").append(arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return DWORD(-1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

using WindowsJournal = zxtest::BalancedTest;

TEST_F(WindowsJournal, EditKilledAfterAnyChangeIsWholeOrNothing)
{
    std::vector<uint8_t> before = patternBytes(kSize);
    std::vector<uint8_t> after = tailMovedDown(before);
    std::string path = zxtest::tempPath("crash");
    int64_t rolledBack = 0;
    for (int64_t k = 1;; ++k) {
        zxtest::writeFile(path, before);
        DWORD code = runChild("crash " + std::to_string(k) + " " + inQuotes(path));
        ASSERT_TRUE(code == 0 || code == kKilled) << "change " << k << ": exit code " << code;
        bool touched = readFile(path) != before;
        rolledBack += code == kKilled && touched;
        std::vector<uint8_t> now = afterNextOpen(path);
        ASSERT_TRUE(now == before || now == after) << "killed after change " << k;
        if (code == 0) {
            EXPECT_EQ(now, after);
            EXPECT_GT(k, 3) << "an edit makes several changes";
            break;
        }
    }
    EXPECT_GT(rolledBack, 0) << "some kills left a half-edited file for the journal to put back";
}

TEST_F(WindowsJournal, JournalLeftByAnUnclosedEditIsAppliedAtAnyOpen)
{
    for (uint32_t flags : {KRN_OPEN_READ, KRN_OPEN_READ_WRITE}) {
        std::vector<uint8_t> before = patternBytes(80000);
        std::string path = zxtest::tempPath("left");
        zxtest::writeFile(path, before);
        ASSERT_EQ(runChild("unclosed " + inQuotes(path)), 0u);
        ASSERT_TRUE(exists(journalOf(path)));
        zxtest::expectJournalAppliedAtOpen(path, before, flags);
    }
}

TEST_F(WindowsJournal, JournalOfAReplacedFileIsRemovedUnapplied)
{
    std::string path = zxtest::patternFile("stale", 80000);
    ASSERT_EQ(runChild("unclosed " + inQuotes(path)), 0u);
    ASSERT_TRUE(exists(journalOf(path)));
    std::string other = zxtest::patternFile("other", 50000, 8);
    ASSERT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(afterNextOpen(path), patternBytes(50000, 8));
}

TEST_F(WindowsJournal, EditUnderWayIsNotRolledBackByAnotherOpen)
{
    std::string path = zxtest::patternFile("underway", 50000);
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
    EXPECT_FALSE(exists(journalOf(path))) << "removed though its handle was open";
    EXPECT_EQ(readFile(path).size(), 50000u);
}

TEST_F(WindowsJournal, FailedWriteRollsTheEditBackAtClose)
{
    std::string path = zxtest::patternFile("failed", kSize);
    std::vector<uint8_t> before = readFile(path);
    int32_t h = openUpdate(path);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(moveTailDown(h));
    krnTestLimitFileSize(int64_t(before.size()) - (kFrom - kTo) + 100);
    std::vector<uint8_t> more = patternBytes(5000, 3);
    EXPECT_EQ(krnFileWrite(h, more.data(), 5000), 100);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(exists(journalOf(path)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return childEdit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
