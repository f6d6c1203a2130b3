// Bad input and failing kernels for the information call: the code each
// failure gives, the cursor freed and cleared, nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "stream/fixtures.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"

namespace zxtest {
namespace {

Bytes screen(uint8_t packed = 0) { return GifBuilder().header(8, 8, packed).bytes; }

Bytes join(Bytes a, std::initializer_list<uint8_t> b)
{
    a.insert(a.end(), b);
    return a;
}

struct BadInput {
    const char* name;
    Bytes bytes;
    int32_t result;
};

Bytes oneImage() { return GifBuilder().header(8, 8, 0).image(0, 0, 1, 1, {0}).bytes; }

const BadInput kBadInputs[] = {
    {"empty file", {}, FLT_READ_FAILED},
    {"12 header bytes", Bytes{'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0}, FLT_READ_FAILED},
    {"GIX", join({'G', 'I', 'X', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0}, {0x2C}), FLT_BAD_FORMAT},
    {"gif", join({'g', 'i', 'f', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0}, {0x2C}), FLT_BAD_FORMAT},
    {"PNG", join({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I'}, {}), FLT_BAD_FORMAT},
    {"global table short", join(screen(0x82), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), FLT_READ_FAILED},
    {"no label", screen(), FLT_READ_FAILED},
    {"label 0x2B", join(screen(), {0x2B}), FLT_BAD_FORMAT},
    {"label 0xFF", join(screen(), {0xFF}), FLT_BAD_FORMAT},
    {"label 0x2B after a page", join(oneImage(), {0x2B}), FLT_BAD_FORMAT},
    {"no extension label", join(screen(), {0x21}), FLT_READ_FAILED},
    {"short descriptor", join(screen(), {0x2C, 0, 0, 0, 0, 1, 0, 1}), FLT_READ_FAILED},
    {"plain text without block size", join(screen(), {0x21, 0x01}), FLT_READ_FAILED},
    {"plain text block size 11", join(screen(), {0x21, 0x01, 11, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0}),
     FLT_BAD_FORMAT},
    {"plain text block size 13", join(screen(), {0x21, 0x01, 13, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 0}),
     FLT_BAD_FORMAT},
    {"short plain text header", join(screen(), {0x21, 0x01, 12, 0, 0, 0, 0, 8}), FLT_READ_FAILED},
    {"application block size 12", join(screen(), {0x21, 0xFF, 12, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', '0', 0}),
     FLT_BAD_FORMAT},
    {"trailer before any page", join(screen(), {0x3B}), FLT_BAD_FORMAT},
    {"zero byte before any page", join(screen(), {0x00}), FLT_BAD_FORMAT},
    {"control extension, then the trailer", join(screen(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x3B}),
     FLT_BAD_FORMAT},
    {"comment cut", join(screen(), {0x21, 0xFE, 5, 'a', 'b'}), FLT_READ_FAILED},
    {"extension without terminator", join(screen(), {0x21, 0xFE, 1, 'a'}), FLT_READ_FAILED},
    {"image data cut", join(screen(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x05, 0x44}), FLT_READ_FAILED},
    {"no trailer", oneImage(), FLT_READ_FAILED},
};

// Each bad file, asked for page 2 with a fresh StreamState: the code, and
// no cursor left.
TEST(InfoFailures, BadInputTable)
{
    for (const BadInput& bad : kBadInputs) {
        SCOPED_TRACE(bad.name);
        std::string path = tempPath("bad.gif");
        writeFile(path, bad.bytes);
        Accounting accounting;
        {
            InfoHost host(path, FLT_STATE_COUNT_PAGES);
            FileInfo info{};
            info.Width = -1;
            EXPECT_EQ(host.info(2, info), bad.result);
            EXPECT_EQ(host.state.Cursor, nullptr);
            EXPECT_EQ(info.Width, -1) << "FileInfo is filled only on success";
            FileInfo none{};
            EXPECT_EQ(infoWithoutState(path, 2, none), bad.result);
        }
        accounting.expectBalanced();
    }
}

// A zero byte where a label belongs ends the walk as the trailer does.
TEST(InfoFailures, ZeroByteIsTheTrailer)
{
    std::string path = tempPath("zero.gif");
    writeFile(path, join(GifBuilder().header(8, 8, 0).image(0, 0, 1, 1, {0}).image(0, 0, 2, 2, {0, 0, 0, 0}).bytes, {0x00}));
    InfoHost host(path);
    FileInfo info{};
    ASSERT_EQ(host.info(7, info), FLT_OK);
    EXPECT_EQ(info.PageNumber, 2);
    EXPECT_EQ(host.state.PageCount, 2);
}

// A failure with a cursor that earlier calls made frees it and clears the
// state.
TEST(InfoFailures, ReusedCursorIsFreedOnFailure)
{
    BuiltFile f = mixedFile();
    Bytes cut(f.gif.bytes.begin(), f.gif.bytes.begin() + long(f.pages[3].pageOffset + 4));
    std::string path = tempPath("cut.gif");
    writeFile(path, cut);
    for (int32_t from : {1, 2, 3}) {
        SCOPED_TRACE(from);
        Accounting accounting;
        {
            InfoHost host(path);
            ASSERT_EQ(host.info(from), FLT_OK);
            if (from == 3) {
                host.cursor()->NextOffset = f.pages[2].nextOffset;
            }
            EXPECT_EQ(host.info(4), FLT_READ_FAILED);
            EXPECT_EQ(host.state.Cursor, nullptr);
            // The host starts again from the top.
            host.state.CursorPage = 0;
            FileInfo info{};
            EXPECT_EQ(host.info(2, info), FLT_OK);
            EXPECT_EQ(info.PageNumber, 2);
        }
        accounting.expectBalanced();
    }
}

// The cursor block cannot be had: -1, and the StreamState as it was.
TEST(InfoFailures, NoMemoryLeavesTheStateAlone)
{
    std::string path = mixedFile().gif.write("nomem");
    KernelControls controls;
    Accounting accounting;
    {
        InfoHost host(path);
        host.state.CursorPage = 3;
        host.state.PageCount = 9;
        krnTestFailAllocation(1);
        EXPECT_EQ(host.info(2), FLT_NO_MEMORY);
        EXPECT_EQ(host.state.CursorPage, 3);
        EXPECT_EQ(host.state.PageCount, 9);
        EXPECT_EQ(host.state.Cursor, nullptr);
        EXPECT_EQ(host.state.Flags, 0u);
    }
    accounting.expectBalanced();
}

// Allocation and read faults at every index of each call a host makes for
// pages 1 to one past the last, from a fresh state and from the cursor of
// the page before: the call's code (a fault in the counting pass only loses
// the total), the cursor freed on failure, nothing leaked.
TEST(InfoFailures, FaultSweep)
{
    BuiltFile f = mixedFile();
    std::string path = f.gif.write("sweep");
    const int32_t pages = int32_t(f.pages.size());
    // What the counting pass reads on its own.
    int64_t countingReads = 0;
    {
        KernelControls controls;
        FileInfo scratch{};
        ASSERT_EQ(infoWithoutState(path, 32767, scratch), FLT_OK);
        countingReads = controls.counters().reads;
    }
    for (int32_t page = 1; page <= pages + 1; ++page) {
        for (bool fromCursor : {false, true}) {
            for (int kind = 0; kind < 3; ++kind) { // allocation, short read, failed read
                for (int64_t n = 1;; ++n) {
                    SCOPED_TRACE(testing::Message() << "page " << page << (fromCursor ? " from cursor" : " fresh")
                                                    << " fault " << kind << " at " << n);
                    KernelControls controls;
                    Accounting accounting;
                    bool done = false;
                    {
                        InfoHost host(path, FLT_STATE_COUNT_PAGES);
                        if (fromCursor) {
                            ASSERT_EQ(host.info(page - 1 > 0 ? page - 1 : 1), FLT_OK);
                        }
                        krnTestReset();
                        if (kind == 0)
                            krnTestFailAllocation(n);
                        else
                            krnTestShortRead(n, kind == 2);
                        FileInfo info{};
                        info.TotalPages = -1;
                        int32_t result = host.info(page, info);
                        KrnTestCounters c = controls.counters();
                        int64_t used = kind == 0 ? c.allocations : c.reads;
                        bool inCounting = kind == 0 ? n == 1 : n <= countingReads;
                        if (n > used) {
                            // The fault never fired: the whole call ran.
                            EXPECT_EQ(result, FLT_OK);
                            EXPECT_EQ(info.TotalPages, pages);
                            done = true;
                        } else if (inCounting) {
                            EXPECT_EQ(result, FLT_OK);
                            EXPECT_EQ(info.TotalPages, -1);
                            EXPECT_EQ(info.PageNumber, std::min(page, pages));
                            EXPECT_NE(host.state.Cursor, nullptr);
                        } else {
                            EXPECT_EQ(result, kind == 0 ? FLT_NO_MEMORY : FLT_READ_FAILED);
                            EXPECT_EQ(host.state.Cursor, nullptr);
                        }
                    }
                    accounting.expectBalanced();
                    if (done || HasFailure())
                        break;
                }
            }
        }
    }
}

// The file cut at every byte: page after page succeeds until the page whose
// descriptor or text header is cut, then -7 and no cursor; nothing leaks.
void expectTruncationsFail(const Bytes& whole, const std::vector<uint32_t>& dataOffsets)
{
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string path = tempPath("cut.gif");
        writeFile(path, Bytes(whole.begin(), whole.begin() + long(cut)));
        Accounting accounting;
        {
            InfoHost host(path, FLT_STATE_COUNT_PAGES);
            WalkSeen seen = walkPages(host);
            EXPECT_EQ(seen.result, FLT_READ_FAILED);
            EXPECT_EQ(host.state.Cursor, nullptr);
            size_t whole = 0;
            while (whole < dataOffsets.size() && dataOffsets[whole] <= cut)
                ++whole;
            EXPECT_EQ(seen.pages.size(), whole);
            for (const PageSeen& p : seen.pages) {
                EXPECT_EQ(p.info.TotalPages, 0) << "counting fails, the total is not written";
            }
            EXPECT_EQ(readComment(path, 1000, nullptr, 0), FLT_READ_FAILED);
        }
        accounting.expectBalanced();
        std::filesystem::remove(path);
        if (testing::Test::HasFailure())
            break;
    }
}

TEST(InfoFailures, TruncatedBuiltFile)
{
    BuiltFile f = mixedFile();
    std::vector<uint32_t> dataOffsets;
    for (const BuiltPage& p : f.pages)
        dataOffsets.push_back(p.dataOffset);
    expectTruncationsFail(f.gif.bytes, dataOffsets);
}

TEST(InfoFailures, TruncatedCorpusFile)
{
    std::string path = corpusPath("muybridge.gif");
    std::vector<uint32_t> dataOffsets;
    {
        InfoHost host(path);
        WalkSeen seen = walkPages(host);
        ASSERT_EQ(seen.result, FLT_OK);
        ASSERT_GT(seen.pages.size(), 10u);
        for (const PageSeen& p : seen.pages)
            dataOffsets.push_back(p.cursor.DataOffset);
    }
    expectTruncationsFail(readFile(path), dataOffsets);
}


// Bytes of real and built files changed at random (a fixed seed): every
// walk and comment call ends with one of the codes a bad file may give,
// leaves no cursor on failure and leaks nothing.
TEST(InfoFailures, DamagedBytes)
{
    std::vector<Bytes> files{mixedFile().gif.bytes, readFile(corpusPath("muybridge.gif"))};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const Bytes& original : files) {
        for (int round = 0; round < 400; ++round) {
            Bytes bytes = original;
            for (int flips = 1 + int(next() % 3); flips > 0; --flips)
                bytes[next() % bytes.size()] = uint8_t(next());
            SCOPED_TRACE(round);
            std::string path = tempPath("damaged.gif");
            writeFile(path, bytes);
            Accounting accounting;
            {
                InfoHost host(path, FLT_STATE_COUNT_PAGES);
                WalkSeen seen = walkPages(host);
                EXPECT_TRUE(seen.result == FLT_OK || seen.result == FLT_READ_FAILED || seen.result == FLT_BAD_FORMAT)
                    << seen.result;
                if (seen.result != FLT_OK) {
                    EXPECT_EQ(host.state.Cursor, nullptr);
                }
                char buffer[64];
                int32_t comment = readComment(path, int32_t(next() % 20), buffer, sizeof buffer);
                EXPECT_TRUE(comment >= 0 || comment == FLT_READ_FAILED || comment == FLT_BAD_FORMAT) << comment;
            }
            accounting.expectBalanced();
            std::filesystem::remove(path);
        }
    }
}

} // namespace
} // namespace zxtest
