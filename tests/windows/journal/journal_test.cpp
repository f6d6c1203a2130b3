// The undo journal over the Win32 file layer: the cases the Linux suite runs
// too (tests/kernel/journal_cases.h), each edit run in a child process that
// is this program started again.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/journal_cases.h"
#include "support/accounting.h"

namespace {

using zxtest::ChildEnd;

constexpr DWORD kKilled = 137; // the kernel's crash ends the process with it

std::string inQuotes(const std::string& text)
{
    std::string out;
    out.append("\"").append(text).append("\"");
    return out;
}

// The edit of that name in this program started again as a child.
ChildEnd childProcess(const std::string& edit, const std::string& path, int64_t k)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string line;
    line.append(inQuotes(program)).append(" --child ").append(edit).append(" ").append(std::to_string(k));
    line.append(" ").append(inQuotes(path));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return ChildEnd::failed;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == kKilled ? ChildEnd::killed : code == 0 ? ChildEnd::finished : ChildEnd::failed;
}

using WindowsJournal = zxtest::JournalTest;

// A move far enough to point at copies, one short enough to keep what it
// overwrites, and a page replaced by a much larger one.
TEST_F(WindowsJournal, EditsKilledAfterEveryChangeAreWholeOrNothing)
{
    for (const char* edit : {"tail-down-far", "gap-near", "gap-then-tail-down"}) {
        SCOPED_TRACE(edit);
        EXPECT_GT(zxtest::expectWholeOrNothing(childProcess, zxtest::journalEdit(edit)), 0);
    }
}

TEST_F(WindowsJournal, RollBackKilledAnywhereStillRollsBack)
{
    zxtest::expectRollBackKilledAnywhereRollsBack(childProcess, zxtest::journalEdit("gap-then-tail-down"), 150);
}

TEST_F(WindowsJournal, JournalLeftBehindIsAppliedAtAnyOpen)
{
    zxtest::expectJournalAppliedAtAnyOpen(childProcess);
}

TEST_F(WindowsJournal, JournalOfAReplacedFileIsNeitherAppliedNorRemoved)
{
    zxtest::expectJournalOfReplacedFileIgnored(childProcess, [](const std::string& other, const std::string& path) {
        ASSERT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    });
    zxtest::expectJournalOfReplacedFileIgnored(childProcess, [](const std::string& other, const std::string& path) {
        zxtest::writeFile(path, zxtest::readFile(other));
    });
}

TEST_F(WindowsJournal, EditUnderWayMakesOtherOpensBusy)
{
    zxtest::expectEditUnderWayMakesOthersBusy();
}

TEST_F(WindowsJournal, FailedWriteRollsTheEditBackAtClose)
{
    zxtest::expectFailedWriteRolledBack();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return zxtest::childEdit(argv[2], argv[4], std::atoll(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
