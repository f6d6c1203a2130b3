// The kernel's table of handles, its shared read descriptors and its table
// of memory blocks take no lock: many threads open, read and close files at
// once, several of them the same file, and make and free blocks, some on
// another thread than the one that made them. Every handle must read its
// own file whole, every open, close, allocation and free must count, and no
// descriptor may stay open or be closed while a handle still reads through
// it. Run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel_files.h"
#include "support/accounting.h"
#include "zxgif/kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kThreads = 8;
constexpr int kRounds = 200;
// More than one fill of a handle's buffer, so that a handle reads from the
// system again after the handle it shares a descriptor with has closed.
constexpr size_t kFileBytes = 100000;

struct NamedFile {
    std::string path;
    Bytes bytes;
};

NamedFile patternFile(const std::string& name, uint32_t seed)
{
    return {zxtest::patternFile(name, kFileBytes, seed), zxtest::patternBytes(kFileBytes, seed)};
}

int32_t openToRead(const std::string& path)
{
    return krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
}

// One thread's rounds: two handles on the file all threads read, one on a
// file of its own, each read whole, closed in an order that changes with
// the round. Returns what went wrong, empty when nothing did.
std::vector<std::string> readRounds(const NamedFile& common, const NamedFile& own)
{
    std::vector<std::string> faults;
    auto expect = [&](bool holds, const std::string& what, int round) {
        if (!holds)
            faults.push_back("round " + std::to_string(round) + ": " + what);
    };
    for (int round = 0; round < kRounds; ++round) {
        int32_t handles[3] = {openToRead(common.path), openToRead(common.path), openToRead(own.path)};
        expect(handles[0] >= 0 && handles[1] >= 0 && handles[2] >= 0, "an open failed", round);
        if (!faults.empty())
            return faults;
        expect(zxtest::readWhole(handles[1]) == common.bytes, "the second handle of the common file", round);
        expect(zxtest::readWhole(handles[2]) == own.bytes, "the handle of the thread's file", round);
        expect(zxtest::readWhole(handles[0]) == common.bytes, "the first handle of the common file", round);
        // The handle that opened the descriptor closes first, last or in
        // the middle.
        int first = round % 3;
        expect(krnFileClose(handles[first]) == 0, "a close failed", round);
        expect(zxtest::readWhole(handles[(first + 1) % 3]) == (first == 1 ? own.bytes : common.bytes),
               "a handle after another closed", round);
        expect(krnFileClose(handles[(first + 1) % 3]) == 0, "a close failed", round);
        expect(krnFileClose(handles[(first + 2) % 3]) == 0, "a close failed", round);
    }
    return faults;
}

TEST(Threads, KernelHandlesOpenedReadAndClosedAtOnceReadTheirOwnFiles)
{
    krnTestReset();
    NamedFile common = patternFile("threads-common", 1);
    std::vector<NamedFile> own;
    for (int t = 0; t < kThreads; ++t)
        own.push_back(patternFile("threads-own-" + std::to_string(t), uint32_t(2 + t)));
    zxtest::Accounting accounting;
    size_t descriptors = zxtest::openDescriptors();

    std::vector<std::vector<std::string>> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { faults[t] = readRounds(common, own[t]); });
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(faults[t].empty()) << "thread " << t << ", " << faults[t].front();
    accounting.expectBalanced();
    EXPECT_EQ(zxtest::openDescriptors(), descriptors);
}

// Two threads close one handle at the same moment: one close takes the
// handle and succeeds, the other finds no handle, and the file is closed
// once.
TEST(Threads, AKernelHandleClosedByTwoThreadsAtOnceClosesOnce)
{
    krnTestReset();
    NamedFile file = patternFile("threads-close-twice", 3);
    zxtest::Accounting accounting;
    size_t descriptors = zxtest::openDescriptors();
    for (int round = 0; round < kRounds; ++round) {
        int32_t handle = openToRead(file.path);
        ASSERT_GE(handle, 0);
        std::atomic<bool> go{false};
        int32_t results[2] = {};
        auto close = [&](int32_t& result) {
            while (!go.load())
                std::this_thread::yield();
            result = krnFileClose(handle);
        };
        std::thread first(close, std::ref(results[0]));
        std::thread second(close, std::ref(results[1]));
        go.store(true);
        first.join();
        second.join();
        ASSERT_EQ(results[0] + results[1], -1) << "round " << round << ": one close succeeds, one fails";
    }
    accounting.expectBalanced();
    EXPECT_EQ(zxtest::openDescriptors(), descriptors);
}

// Each thread makes blocks of both families, sizes on either side of what
// a thread's cache keeps; then each frees the blocks its neighbour made,
// each twice, while the others do the same. Every block is freed once.
TEST(Threads, KernelBlocksMadeOnOneThreadAndFreedOnAnotherCountOnce)
{
    constexpr int kBlocks = 500;
    const uint32_t sizes[] = {24, 4096, 70000};
    krnTestReset();
    zxtest::Accounting accounting;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::vector<void*>> made(kThreads);
        auto onEveryThread = [](const std::function<void(int)>& work) {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(work, t);
            for (std::thread& thread : threads)
                thread.join();
        };
        onEveryThread([&](int t) {
            for (int i = 0; i < kBlocks; ++i) {
                uint32_t size = sizes[i % 3];
                made[t].push_back(i % 2 ? krnMemAlloc(size) : krnAllocBlock(size, 1));
            }
        });
        onEveryThread([&](int t) {
            const std::vector<void*>& blocks = made[(t + 1) % kThreads];
            for (int twice = 0; twice < 2; ++twice)
                for (int i = 0; i < kBlocks; ++i)
                    i % 2 ? krnMemFree(blocks[i]) : krnFreeBlock(blocks[i]);
        });
        ASSERT_EQ(accounting.now().liveBlocks, accounting.before.liveBlocks) << "round " << round;
    }
    EXPECT_EQ(accounting.now().liveBytes, accounting.before.liveBytes);
}

} // namespace
