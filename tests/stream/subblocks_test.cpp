// The sub-block reader in its two modes, its failures and what it leaves.
#include <gtest/gtest.h>


#include "stream/fixtures.h"
#include "stream/subblocks.h"
#include "support/accounting.h"
#include "support/files.h"
#include "zxgif/kernel.h"

namespace zxtest {
namespace {

// A run of sub-blocks in a file of its own, opened through the kernel and
// positioned on the first count byte.
struct SubBlockFile {
    std::string path;
    int32_t file;
    explicit SubBlockFile(const Bytes& bytes) : path(tempPath("run.bin"))
    {
        writeFile(path, bytes);
        file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    }
    ~SubBlockFile() { krnFileClose(file); }
    uint32_t position() const { return krnFileSeek(file, 0, KRN_SEEK_CUR); }
};

Bytes run(std::initializer_list<int> sizes, bool terminated = true)
{
    Bytes b;
    uint8_t next = 1;
    for (int size : sizes) {
        b.push_back(uint8_t(size));
        for (int i = 0; i < size; ++i)
            b.push_back(next++);
    }
    if (terminated)
        b.push_back(0);
    b.push_back(0x3B); // what follows the run
    return b;
}

TEST(SubBlocks, GatherJoinsTheDataWithoutCountBytes)
{
    Accounting accounting;
    {
        SubBlockFile f(run({3, 255}));
        uint8_t* data = nullptr;
        uint32_t length = 7;
        ASSERT_EQ(gifReadSubBlocks(f.file, &data, &length), FLT_OK);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(length, 258u);
        for (uint32_t i = 0; i < length; ++i)
            ASSERT_EQ(data[i], uint8_t(i + 1)) << i;
        EXPECT_EQ(f.position(), 3u + 1 + 255 + 1 + 1) << "just after the terminator";
        krnMemFree(data);
    }
    accounting.expectBalanced();
}

TEST(SubBlocks, SkipSeeksAndStillMeasures)
{
    SubBlockFile f(run({3, 255, 10}));
    KernelControls controls;
    uint32_t length = 0;
    ASSERT_EQ(gifReadSubBlocks(f.file, nullptr, &length), FLT_OK);
    EXPECT_EQ(length, 268u);
    EXPECT_EQ(f.position(), 268u + 4);
    KrnTestCounters c = controls.counters();
    EXPECT_EQ(c.bytesRead, 4) << "count bytes only";
    EXPECT_EQ(c.allocations, 0);
    ASSERT_EQ(gifReadSubBlocks(f.file, nullptr, nullptr), FLT_READ_FAILED) << "0x3B 0x3B... then the end";
}

TEST(SubBlocks, LoneTerminator)
{
    for (bool gather : {false, true}) {
        SubBlockFile f(run({}));
        uint8_t* data = reinterpret_cast<uint8_t*>(&f); // must be overwritten
        uint32_t length = 7;
        ASSERT_EQ(gifReadSubBlocks(f.file, gather ? &data : nullptr, &length), FLT_OK);
        EXPECT_EQ(length, 0u);
        if (gather) {
            EXPECT_EQ(data, nullptr);
        }
        EXPECT_EQ(f.position(), 1u);
    }
}

// A run cut in its data or before its terminator: -7, no buffer left.
TEST(SubBlocks, CutRun)
{
    Bytes whole = run({3, 255, 10});
    whole.pop_back(); // the byte after the run
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes bytes(whole.begin(), whole.begin() + long(cut));
        for (bool gather : {false, true}) {
            Accounting accounting;
            {
                SubBlockFile f(bytes);
                uint8_t* data = nullptr;
                uint32_t length = 7;
                EXPECT_EQ(gifReadSubBlocks(f.file, gather ? &data : nullptr, &length), FLT_READ_FAILED);
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(length, 7u) << "not written on failure";
            }
            accounting.expectBalanced();
        }
    }
}

// Every allocation of a gathering run failing in turn, every read coming
// back short or failing in turn: the run's code, nothing left behind.
// A block grown to the exact total at every sub-block would be copied once
// a sub-block: a 16 MB comment would move terabytes through the allocator.
TEST(SubBlocks, LongRunIsGatheredWithFewAllocations)
{
    Bytes bytes;
    for (int k = 0; k < 65536; ++k) {
        bytes.push_back(255);
        bytes.insert(bytes.end(), 255, uint8_t(k));
    }
    bytes.push_back(0);
    SubBlockFile f(bytes);
    KernelControls controls;
    Accounting accounting;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(gifReadSubBlocks(f.file, &data, &length), FLT_OK);
    EXPECT_EQ(length, 65536u * 255u);
    EXPECT_EQ(data[length - 1], 0xFF);
    EXPECT_LE(controls.counters().allocations, 40);
    krnMemFree(data);
    accounting.expectBalanced();
}

TEST(SubBlocks, FaultSweep)
{
    SubBlockFile f(run({200, 255, 1, 7}));
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        KernelControls controls;
        Accounting accounting;
        krnFileSeek(f.file, 0, KRN_SEEK_SET);
        krnTestFailAllocation(n);
        uint8_t* data = nullptr;
        int32_t result = gifReadSubBlocks(f.file, &data, nullptr);
        if (result == FLT_OK) {
            EXPECT_EQ(n, 4) << "200 bytes in a block of 256, grown to 455, then by half to 682";
            krnMemFree(data);
            break;
        }
        EXPECT_EQ(result, FLT_NO_MEMORY);
        EXPECT_EQ(data, nullptr);
        accounting.expectBalanced();
    }
    for (int32_t fail : {0, 1}) {
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "read " << n << " fail " << fail);
            KernelControls controls;
            Accounting accounting;
            krnFileSeek(f.file, 0, KRN_SEEK_SET);
            krnTestShortRead(n, fail);
            uint8_t* data = nullptr;
            int32_t result = gifReadSubBlocks(f.file, &data, nullptr);
            if (result == FLT_OK) {
                EXPECT_EQ(n, 10) << "a count byte and the data of each of 4 sub-blocks, and the terminator";
                krnMemFree(data);
                break;
            }
            EXPECT_EQ(result, FLT_READ_FAILED);
            EXPECT_EQ(data, nullptr);
            accounting.expectBalanced();
        }
    }
}

} // namespace
} // namespace zxtest
