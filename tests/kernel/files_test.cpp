// Kernel files: open flags, buffered reads, seeks, coherent writes and cuts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "kernel_files.h"
#include "support/accounting.h"

namespace {

using zxtest::counters;
using zxtest::patternBytes;
using zxtest::patternFile;
using zxtest::readFile;

using KernelFiles = zxtest::BalancedTest;

// One open to try: exists says whether a 100-byte file is made first, opens whether a handle must
// come back, and emptied whether the file must then have length 0.
struct OpenCase {
    const char* name;
    uint32_t flags;
    bool exists;
    bool opens;
    bool emptied;
};

TEST_F(KernelFiles, OpenFlags)
{
    const OpenCase cases[] = {
        {"read existing", KRN_OPEN_READ, true, true, false},
        {"read missing", KRN_OPEN_READ, false, false, false},
        {"update existing", KRN_OPEN_READ_WRITE, true, true, false},
        {"update missing", KRN_OPEN_READ_WRITE, false, false, false},
        {"create existing", KRN_OPEN_CREATE, true, true, true},
        {"create missing", KRN_OPEN_CREATE, false, true, true},
        {"unknown flags", 0x0002, true, false, false},
        {"no flags", 0, true, false, false},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = zxtest::tempPath("open");
        if (c.exists)
            zxtest::writeFile(path, patternBytes(100));
        int32_t h = krnFileOpen(path.c_str(), c.flags, KRN_PERMISSION_READ | KRN_PERMISSION_WRITE);
        EXPECT_EQ(h >= 0, c.opens);
        if (h < 0)
            continue;
        EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_END), c.emptied ? 0u : 100u);
        EXPECT_EQ(krnFileClose(h), 0);
    }
    EXPECT_LT(krnFileOpen(nullptr, KRN_OPEN_READ, 0), 0);
}

// A create opens the file before it takes the lock, and another writer may
// grow the file in between: none of those bytes may stay behind the new
// file's, whether the name was free, held an empty file or a full one.
TEST_F(KernelFiles, CreateEmptiesWhatTheFileGainedBeforeItsLock)
{
    const struct {
        const char* name;
        bool exists;
        size_t size;
    } cases[] = {{"name free", false, 0}, {"empty file", true, 0}, {"file of 50 bytes", true, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = zxtest::tempPath("grown");
        if (c.exists)
            zxtest::writeFile(path, patternBytes(c.size));
        std::string signal = zxtest::tempPath("opened");
        // The create will stop after its open, make the signal file, and go on once that file is
        // removed.
        krnTestPauseAt(KRN_PAUSE_OPENED, signal.c_str());
        int32_t h = -1;
        // The paused create blocks its caller, so it runs in a thread of its own. The thread
        // writes h, and the test reads it only after the join.
        std::thread creator([&] { h = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE); });
        bool paused = false;
        // Waits in steps of 2 ms for about 30 seconds, so a create that never pauses fails the
        // test instead of keeping it in this loop.
        for (int waited = 0; waited < 30000 && !paused; waited += 2) {
            paused = zxtest::exists(signal);
            if (!paused)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // An ASSERT would return here with the thread still joinable, and its destructor would end
        // the whole program.
        EXPECT_TRUE(paused) << "the create stopped between its open and its lock";
        zxtest::writeFile(path, patternBytes(100, 7)); // the other writer, through the same file
        std::filesystem::remove(signal);
        creator.join();
        ASSERT_GE(h, 0);
        // If the other writer's 100 bytes had stayed, the file would be abc followed by 97 old
        // bytes.
        EXPECT_EQ(krnFileWrite(h, "abc", 3), 3);
        EXPECT_EQ(krnFileClose(h), 0);
        EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
}

TEST_F(KernelFiles, CreationPermissionKeepsOwnerRead)
{
    // The write permission alone must still give the owner read access, and the read permission
    // alone must leave the owner's write bit clear.
    struct {
        uint32_t permission;
        bool ownerWrites;
    } cases[] = {{KRN_PERMISSION_WRITE, true},
                 {KRN_PERMISSION_READ | KRN_PERMISSION_WRITE, true},
                 {KRN_PERMISSION_READ, false}};
    for (auto c : cases) {
        std::string path = zxtest::tempPath("mode");
        int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, c.permission);
        ASSERT_GE(h, 0);
        // The write works even when the file's mode denies it to the owner, because POSIX checks
        // the mode when a file is opened, not at each write.
        EXPECT_EQ(krnFileWrite(h, "abc", 3), 3);
        EXPECT_EQ(krnFileClose(h), 0);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_TRUE(status.st_mode & S_IRUSR) << c.permission;
        EXPECT_EQ((status.st_mode & S_IWUSR) != 0, c.ownerWrites) << c.permission;
    }
}

TEST_F(KernelFiles, ReadOnlyHandleRefusesWrites)
{
    std::string path = patternFile("ro", 10);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(krnFileWrite(h, "x", 1), -1);
    // On a writable handle a write of no bytes cuts the file, so a read-only one must refuse that
    // as well.
    EXPECT_EQ(krnFileWrite(h, "x", 0), -1);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), patternBytes(10));
}

TEST_F(KernelFiles, ZeroByteWriteCutsAtThePosition)
{
    std::string path = patternFile("cut", 100000);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, 0);
    ASSERT_GE(h, 0);
    uint8_t byte;
    ASSERT_EQ(krnFileRead(h, &byte, 1), 1); // the buffer now holds bytes past the cut
    ASSERT_EQ(krnFileSeek(h, 40000, KRN_SEEK_SET), 40000u);
    // With no bytes to write the null buffer is accepted and the file ends at the position, 40000,
    // which itself does not move.
    EXPECT_EQ(krnFileWrite(h, nullptr, 0), 0);
    EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_CUR), 40000u);
    EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_END), 40000u);
    ASSERT_EQ(krnFileSeek(h, 39990, KRN_SEEK_SET), 39990u);
    uint8_t tail[100];
    // Only 10 bytes lie between 39990 and the cut; a longer result would come from stale buffer
    // contents.
    EXPECT_EQ(krnFileRead(h, tail, sizeof tail), 10);
    EXPECT_EQ(krnFileClose(h), 0);
    std::vector<uint8_t> expected = patternBytes(100000);
    expected.resize(40000);
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(KernelFiles, OneByteReadsGoThroughTheBuffer)
{
    // This size takes three full 64 KiB buffers and one of 3392 bytes; with the read that finds
    // the end this makes 5 system reads, the limit checked below.
    const size_t size = 200000;
    std::string path = patternFile("bytes", size);
    std::vector<uint8_t> expected = patternBytes(size);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    ASSERT_GE(h, 0);
    krnTestReset();
    std::vector<uint8_t> got;
    uint8_t byte;
    while (krnFileRead(h, &byte, 1) == 1)
        got.push_back(byte);
    EXPECT_EQ(got, expected);
    KrnTestCounters c = counters();
    EXPECT_EQ(c.reads, static_cast<int64_t>(size) + 1);
    EXPECT_EQ(c.bytesRead, static_cast<int64_t>(size));
    // One system read per 64 KiB, and one that finds the end.
    EXPECT_LE(c.systemReads, static_cast<int64_t>(size / 65536 + 2));
    EXPECT_EQ(c.systemSeeks, 0);
    EXPECT_EQ(krnFileClose(h), 0);
}

TEST_F(KernelFiles, SeeksInsideTheBufferMakeNoSystemCall)
{
    std::string path = patternFile("seek", 300000);
    std::vector<uint8_t> expected = patternBytes(300000);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    ASSERT_GE(h, 0);
    uint8_t byte;
    // Fills the buffer with the first 64 KiB, so the offsets up to 65535 below are already in
    // memory.
    ASSERT_EQ(krnFileRead(h, &byte, 1), 1);
    krnTestReset();
    const int64_t inside[] = {30000, 5, 65535, 0, 1000};
    for (int64_t at : inside) {
        ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(at), KRN_SEEK_SET), static_cast<uint32_t>(at));
        ASSERT_EQ(krnFileRead(h, &byte, 1), 1);
        EXPECT_EQ(byte, expected[at]) << at;
    }
    // The read at 1000 left the position at 1001, and 1001 - 500 is 501.
    ASSERT_EQ(krnFileSeek(h, -500, KRN_SEEK_CUR), 501u);
    ASSERT_EQ(krnFileRead(h, &byte, 1), 1);
    EXPECT_EQ(byte, expected[501]);
    EXPECT_EQ(counters().systemReads, 0);
    EXPECT_EQ(counters().systemSeeks, 0);

    ASSERT_EQ(krnFileSeek(h, 250000, KRN_SEEK_SET), 250000u);
    ASSERT_EQ(krnFileRead(h, &byte, 1), 1);
    EXPECT_EQ(byte, expected[250000]);
    EXPECT_EQ(counters().systemReads, 1);
    EXPECT_EQ(krnFileClose(h), 0);
}

// A tail moved towards the end is read in pieces from the end backwards.
TEST_F(KernelFiles, ReadingBackwardsCostsOneSystemReadPerBuffer)
{
    const int64_t size = 1 << 20;
    const int64_t piece = 4096;
    std::string path = patternFile("backwards", size);
    std::vector<uint8_t> expected = patternBytes(size);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    ASSERT_GE(h, 0);
    krnTestReset();
    std::vector<uint8_t> bytes(piece);
    // The offset is signed because it goes from 0 to -4096 to end the loop.
    for (int64_t at = size - piece; at >= 0; at -= piece) {
        ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(at), KRN_SEEK_SET), static_cast<uint32_t>(at));
        ASSERT_EQ(krnFileRead(h, bytes.data(), piece), piece);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin() + at)) << at;
    }
    // There are 256 pieces, 16 to a 64 KiB buffer, and the limit is 17 system reads. A buffer
    // filled forward from each sought offset would hold nothing of the piece before it and cost a
    // read per piece, so the fill has to take in bytes before the position.
    EXPECT_LE(counters().systemReads, size / 65536 + 1);
    EXPECT_EQ(krnFileClose(h), 0);
}

TEST_F(KernelFiles, FoldersAreNotOpened)
{
    std::string folder = zxtest::tempPath("folder");
    std::filesystem::create_directory(folder);
    for (uint32_t flags : {KRN_OPEN_READ, KRN_OPEN_READ_WRITE, KRN_OPEN_CREATE}) {
        // Even a create gets the code for something that is no regular file, and the report asked
        // for next repeats it with a reason.
        EXPECT_EQ(krnFileOpen(folder.c_str(), flags, 0), KRN_FILE_NOT_REGULAR) << flags;
        KrnFileReport report{};
        EXPECT_EQ(krnFileReport(&report), KRN_FILE_NOT_REGULAR);
        EXPECT_STREQ(report.Reason, "a folder");
    }
}

TEST_F(KernelFiles, LargeReadsAreWhole)
{
    std::string path = patternFile("large", 500000);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> got(600000);
    uint8_t first;
    // Leaves part of the file in the buffer, so the large read has to join those bytes to the ones
    // still in the file.
    ASSERT_EQ(krnFileRead(h, &first, 1), 1);
    krnTestReset();
    EXPECT_EQ(krnFileRead(h, got.data(), 600000), 499999);
    got.resize(499999);
    got.insert(got.begin(), first);
    EXPECT_EQ(got, patternBytes(500000));
    // Refilling the 64 KiB buffer would take 7 more system reads for the 434464 bytes it does not
    // hold, so the request has to be met with larger ones.
    EXPECT_LE(counters().systemReads, 3);
    EXPECT_EQ(krnFileRead(h, got.data(), 10), 0);
    EXPECT_EQ(krnFileClose(h), 0);
}

struct SeekCase {
    int32_t offset;
    int32_t origin;
    uint32_t expected;
};

TEST_F(KernelFiles, SeekOrigins)
{
    std::string path = patternFile("origins", 1000);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ, 0);
    ASSERT_GE(h, 0);
    // The cases run in order on one handle, and those from the current position build on the ones
    // before: 100, then 150, then 0, where one step further back is refused. A target past the end
    // is accepted, and origins 3 and -1 are unknown. The last case leaves the position at 7 for
    // the read below.
    const SeekCase cases[] = {
        {100, KRN_SEEK_SET, 100},       {50, KRN_SEEK_CUR, 150},
        {-150, KRN_SEEK_CUR, 0},        {-1, KRN_SEEK_CUR, KRN_SEEK_FAILED},
        {-1, KRN_SEEK_SET, KRN_SEEK_FAILED}, {0, KRN_SEEK_END, 1000},
        {-10, KRN_SEEK_END, 990},       {-1001, KRN_SEEK_END, KRN_SEEK_FAILED},
        {20, KRN_SEEK_END, 1020},       {0, 3, KRN_SEEK_FAILED},
        {0, -1, KRN_SEEK_FAILED},       {7, KRN_SEEK_SET, 7},
    };
    uint32_t position = 0;
    for (const SeekCase& c : cases) {
        uint32_t got = krnFileSeek(h, c.offset, c.origin);
        EXPECT_EQ(got, c.expected) << c.offset << " from " << c.origin;
        if (got != KRN_SEEK_FAILED)
            position = got;
        EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_CUR), position) << "a refused seek keeps the position";
    }
    uint8_t byte;
    ASSERT_EQ(krnFileRead(h, &byte, 1), 1);
    EXPECT_EQ(byte, patternBytes(1000)[7]);
    EXPECT_EQ(krnFileClose(h), 0);
}

TEST_F(KernelFiles, WritesKeepBufferedReadsCoherent)
{
    const size_t size = 150000;
    std::string path = patternFile("coherent", size);
    std::vector<uint8_t> model = patternBytes(size);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, 0);
    ASSERT_GE(h, 0);
    std::vector<uint8_t> patch = patternBytes(4000, 7);
    // Inside the buffer, across its end, across its start, past the file's end.
    const int64_t at[] = {100, 65536 - 1000, 70000, size - 10, size + 500};
    uint8_t byte;
    ASSERT_EQ(krnFileRead(h, &byte, 1), 1);
    // The second write crosses offset 65536, running from 64536 to 68535. The fourth lengthens the
    // file to 153990, so the fifth starts inside it at 150500 and adds the last 510 bytes.
    for (int64_t where : at) {
        ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(where), KRN_SEEK_SET), static_cast<uint32_t>(where));
        ASSERT_EQ(krnFileWrite(h, patch.data(), 4000), 4000);
        if (model.size() < static_cast<size_t>(where + 4000))
            model.resize(where + 4000, 0);
        std::copy(patch.begin(), patch.end(), model.begin() + where);
        // Starts 50 bytes before the patch and asks for 4100, to see its neighbours on both sides
        // as well. Near the end fewer remain: after the write at 149990 the read starts at 149940
        // and gives 4050.
        ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(where - 50), KRN_SEEK_SET), static_cast<uint32_t>(where - 50));
        std::vector<uint8_t> got(std::min<size_t>(4100, model.size() - (where - 50)));
        ASSERT_EQ(krnFileRead(h, got.data(), 4100), static_cast<int32_t>(got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin() + where - 50)) << where;
    }
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), model);
}

// Random reads, writes, seeks and cuts against a model of the file's bytes.
void randomOperationsMatchAModel()
{
    std::mt19937 random(20261222);
    std::string path = patternFile("random", 200000);
    std::vector<uint8_t> model = patternBytes(200000);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, 0);
    ASSERT_GE(h, 0);
    int64_t position = 0;
    std::vector<uint8_t> bytes(100000);
    for (int step = 0; step < 3000; ++step) {
        // Of ten kinds, 0 to 2 seek, 3 to 6 read, 7 and 8 write, and 9 makes a cut one time in
        // four.
        int kind = random() % 10;
        // About a third of the lengths go up to 99999, beyond the 64 KiB buffer; the rest stay
        // below 64 so that many operations can fall inside it.
        uint32_t length = random() % 3 == 0 ? random() % 100000 : random() % 64;
        if (kind < 3) {
            // Targets reach up to 99 bytes past the end, to try reads, writes and cuts from there.
            int64_t target = random() % (model.size() + 100);
            ASSERT_EQ(krnFileSeek(h, static_cast<int32_t>(target), KRN_SEEK_SET), target);
            position = target;
        } else if (kind < 7) {
            // Past the end the difference is negative and the clamp makes it 0; just before the
            // end it gives the short count.
            int64_t expected = std::clamp<int64_t>(int64_t(model.size()) - position, 0, length);
            ASSERT_EQ(krnFileRead(h, bytes.data(), length), expected) << step;
            // The min keeps the iterator inside the model when the position is past its end, even
            // though no bytes are compared then.
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + expected, model.begin() + std::min<int64_t>(position, model.size())));
            position += expected;
        } else if (kind < 9) {
            for (uint32_t i = 0; i < length; ++i)
                bytes[i] = static_cast<uint8_t>(random());
            ASSERT_EQ(krnFileWrite(h, bytes.data(), length), static_cast<int32_t>(length));
            if (length == 0) // a write of no bytes is a cut
                model.resize(position, 0);
            // A write that starts past the end leaves a gap, which must read as zeros.
            if (model.size() < static_cast<size_t>(position + length))
                model.resize(position + length, 0);
            std::copy(bytes.begin(), bytes.begin() + length, model.begin() + position);
            position += length;
        } else if (random() % 4 == 0) {
            ASSERT_EQ(krnFileWrite(h, nullptr, 0), 0);
            // The resize also lengthens: a cut at a position past the end must grow the file with
            // zeros to that position.
            model.resize(position, 0);
        }
    }
    EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_END), model.size());
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), model);
}

TEST_F(KernelFiles, RandomOperationsMatchAModel)
{
    randomOperationsMatchAModel();
}

// Without a journal, writes that follow one another wait to be gathered.
TEST_F(KernelFiles, RandomOperationsWithoutTheJournalMatchAModel)
{
    zxtest::JournalOff raw;
    randomOperationsMatchAModel();
}

TEST_F(KernelFiles, UnknownHandlesAreRefused)
{
    std::string path = patternFile("closed", 10);
    int32_t closed = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, 0);
    ASSERT_GE(closed, 0);
    ASSERT_EQ(krnFileClose(closed), 0);
    uint8_t byte = 0;
    for (int32_t h : {closed, -1, 12345, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(krnFileRead(h, &byte, 1), -1) << h;
        EXPECT_EQ(krnFileWrite(h, &byte, 1), -1) << h;
        EXPECT_EQ(krnFileWrite(h, &byte, 0), -1) << h;
        EXPECT_EQ(krnFileSeek(h, 0, KRN_SEEK_SET), KRN_SEEK_FAILED) << h;
        EXPECT_EQ(krnFileClose(h), -1) << h;
    }
    EXPECT_EQ(readFile(path), patternBytes(10));
}

TEST_F(KernelFiles, NullBuffersAreRefused)
{
    std::string path = patternFile("null", 10);
    int32_t h = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, 0);
    ASSERT_GE(h, 0);
    // A null buffer is refused when bytes are asked for and accepted for a read of none. The
    // matching write of none is left out, since it would cut the file.
    EXPECT_EQ(krnFileRead(h, nullptr, 4), -1);
    EXPECT_EQ(krnFileWrite(h, nullptr, 4), -1);
    EXPECT_EQ(krnFileRead(h, nullptr, 0), 0);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), patternBytes(10));
}

TEST_F(KernelFiles, HandlesOfManyThreadsStayApart)
{
    const int threads = 8;
    std::vector<std::string> paths;
    for (int t = 0; t < threads; ++t)
        paths.push_back(patternFile("thread", 100000, t + 1));
    std::vector<std::thread> workers;
    // One int per thread: neighbouring elements may be written by different threads at once, which
    // the packed bits of a vector of bool would not allow.
    std::vector<int> ok(threads, 0);
    for (int t = 0; t < threads; ++t) {
        // The index is copied because the loop changes it; the rest is shared by reference and
        // outlives the threads, which are joined below.
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                int32_t h = krnFileOpen(paths[t].c_str(), KRN_OPEN_READ, 0);
                std::vector<uint8_t> got(100000);
                uint8_t byte;
                size_t n = 0;
                while (n < 1000 && krnFileRead(h, &byte, 1) == 1)
                    got[n++] = byte;
                // Mixes the buffered single bytes with one large read of the other 99000. A result
                // of -1 would leave n at 999 and fail the check below.
                n += krnFileRead(h, got.data() + n, 100000 - n);
                if (krnFileClose(h) != 0 || n != 100000 || got != patternBytes(100000, t + 1))
                    return;
            }
            ok[t] = 1;
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(ok, std::vector<int>(threads, 1));
}

// Pieces written one after another inside the file, as the byte shifter
// moves a tail down (front first) or up (back first).
struct PieceRun {
    const char* name;
    bool backFirst;
    bool journal;
    int64_t expectedSystemWrites; // for the run of 100 pieces, before close
};

class PiecesInARow : public zxtest::BalancedTest, public ::testing::WithParamInterface<PieceRun> {};

// Without a journal the pieces wait and reach the file as one write, and a
// read of them, through the handle, sees them at once; with a journal each
// piece is written at once, after its record.
TEST_P(PiecesInARow, ReachTheFileAsOneWriteWithoutAJournal)
{
    const PieceRun& run = GetParam();
    // The call returns the earlier setting, which the last line puts back for the tests that
    // follow.
    int32_t before = krnFileJournal(run.journal ? 1 : 0);
    // The 100 pieces cover 200000 to 302399, well inside the file, because a write that makes it
    // grow would not wait.
    const int64_t size = 400000, piece = 1024, pieces = 100, first = 200000;
    std::string path = patternFile("pieces", size);
    std::vector<uint8_t> model = patternBytes(size);
    std::vector<uint8_t> bytes = patternBytes(piece * pieces, 9);
    int32_t h = zxtest::openUpdate(path);
    ASSERT_GE(h, 0);
    krnTestReset();
    for (int64_t k = 0; k < pieces; ++k) {
        // Back first, k = 0 gives index 99 and offset 301376, and each later piece ends where the
        // one before began.
        int64_t index = run.backFirst ? pieces - 1 - k : k;
        int64_t at = first + index * piece;
        ASSERT_TRUE(zxtest::writeAt(h, at, bytes.data() + index * piece, piece)) << k;
        std::copy(bytes.begin() + index * piece, bytes.begin() + (index + 1) * piece, model.begin() + at);
    }
    EXPECT_EQ(counters().systemWrites, run.expectedSystemWrites);
    // A read far from them leaves them waiting; a read of them sees them.
    uint8_t got[3000];
    ASSERT_TRUE(zxtest::readAt(h, 10, got, 100));
    EXPECT_TRUE(std::equal(got, got + 100, model.begin() + 10));
    EXPECT_EQ(counters().systemWrites, run.expectedSystemWrites);
    // Reads 250200 to 253199, which lies within the pieces; without a journal they were still
    // waiting at the last count, so the handle has to take them into account.
    ASSERT_TRUE(zxtest::readAt(h, first + 50 * piece - 1000, got, 3000));
    EXPECT_TRUE(std::equal(got, got + 3000, model.begin() + first + 50 * piece - 1000));
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), model);
    krnFileJournal(before);
}

// The generator turns the name field into the last part of the test name, so names must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernel, PiecesInARow,
                         ::testing::Values(PieceRun{"front_first", false, false, 0},
                                           PieceRun{"back_first", true, false, 0},
                                           PieceRun{"front_first_journaled", false, true, 100},
                                           PieceRun{"back_first_journaled", true, true, 100}),
                         [](const ::testing::TestParamInfo<PieceRun>& info) { return std::string(info.param.name); });

// With a journal, the small pieces of a move wait too: the journal keeps
// what they write over before the first of them, and they reach the file
// in a few large writes, the last of them at the cut. Pieces of new bytes
// still go one by one (PiecesInARow).
TEST_F(KernelFiles, JournaledMovePiecesReachTheFileInLargeWrites)
{
    const int64_t size = 300000, piece = 1024, distance = 50000;
    std::string path = patternFile("moved", size);
    std::vector<uint8_t> model = patternBytes(size);
    model.erase(model.begin() + 20000, model.begin() + 20000 + distance);
    int32_t h = zxtest::openUpdate(path);
    ASSERT_GE(h, 0);
    krnTestReset();
    uint8_t bytes[piece];
    // Goes front first, since the target lies below the source and so overwrites no byte still to
    // be read. The 230000 bytes make 224 full pieces and a last one of 624.
    for (int64_t at = 20000 + distance; at < size; at += piece) {
        uint32_t n = uint32_t(std::min(piece, size - at));
        ASSERT_TRUE(zxtest::readAt(h, at, bytes, n)) << at;
        ASSERT_TRUE(zxtest::writeAt(h, at - distance, bytes, n)) << at;
    }
    EXPECT_TRUE(std::filesystem::exists(zxtest::journalOf(path))) << "made before the first piece";
    EXPECT_LT(counters().systemWrites, 10) << "of " << (size - 20000 - distance) / piece << " pieces";
    // The move leaves the old tail from 250000 on in place, and the cut at that offset removes it.
    ASSERT_EQ(krnFileSeek(h, int32_t(size - distance), KRN_SEEK_SET), uint32_t(size - distance));
    ASSERT_EQ(krnFileWrite(h, nullptr, 0), 0);
    EXPECT_EQ(readFile(path), model) << "the cut comes after the pieces";
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), model);
    EXPECT_FALSE(std::filesystem::exists(zxtest::journalOf(path)));
}

// A write that makes the file grow, a cut and a close each send the
// waiting pieces to the file first, in order; a write that makes the file
// grow goes to it at once, so that a full disk refuses it there.
TEST_F(KernelFiles, WaitingPiecesGoBeforeGrowthCutsAndClose)
{
    zxtest::JournalOff raw;
    const int64_t size = 100000;
    std::string path = patternFile("waiting", size);
    std::vector<uint8_t> model = patternBytes(size);
    std::vector<uint8_t> bytes = patternBytes(4096, 5);
    int32_t h = zxtest::openUpdate(path);
    ASSERT_GE(h, 0);
    krnTestReset();
    // These two writes touch at 3048, so they can leave as one system write of 4096 bytes.
    ASSERT_TRUE(zxtest::writeAt(h, 1000, bytes.data(), 2048));
    ASSERT_TRUE(zxtest::writeAt(h, 3048, bytes.data() + 2048, 2048));
    std::copy(bytes.begin(), bytes.end(), model.begin() + 1000);
    EXPECT_EQ(counters().systemWrites, 0);
    ASSERT_TRUE(zxtest::writeAt(h, size - 100, bytes.data(), 200)) << "grows the file";
    std::copy(bytes.begin(), bytes.begin() + 100, model.begin() + (size - 100));
    model.insert(model.end(), bytes.begin() + 100, bytes.begin() + 200);
    EXPECT_EQ(counters().systemWrites, 2) << "the waiting pieces, then the growth";
    EXPECT_EQ(readFile(path), model) << "the file has every byte";

    // The limit equals the present length of 100100, so a write inside still succeeds and any
    // growth fails.
    krnTestLimitFileSize(size + 100);
    ASSERT_TRUE(zxtest::writeAt(h, 50000, bytes.data(), 1000));
    std::copy(bytes.begin(), bytes.begin() + 1000, model.begin() + 50000);
    ASSERT_EQ(krnFileSeek(h, int32_t(size + 100), KRN_SEEK_SET), uint32_t(size + 100));
    EXPECT_EQ(krnFileWrite(h, bytes.data(), 10), -1) << "the full disk refuses the growth at once";
    krnTestLimitFileSize(-1);
    // This piece can still be waiting when the cut at 90000 comes, so it has to reach the file
    // first.
    ASSERT_TRUE(zxtest::writeAt(h, 60000, bytes.data(), 1000));
    std::copy(bytes.begin(), bytes.begin() + 1000, model.begin() + 60000);
    ASSERT_EQ(krnFileSeek(h, 90000, KRN_SEEK_SET), 90000u);
    ASSERT_EQ(krnFileWrite(h, nullptr, 0), 0);
    model.resize(90000);
    EXPECT_EQ(readFile(path), model) << "the cut comes after the pieces";
    ASSERT_TRUE(zxtest::writeAt(h, 100, bytes.data(), 1000));
    std::copy(bytes.begin(), bytes.begin() + 1000, model.begin() + 100);
    EXPECT_EQ(krnFileClose(h), 0);
    EXPECT_EQ(readFile(path), model) << "the close writes the last pieces";
}

} // namespace
