// Kernel memory blocks and palette handles.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "kernel/testing.h"
#include "support/accounting.h"

namespace {

using KernelMemory = zxtest::BalancedTest;

// Stops at the first byte that isn't zero. A size of 0 returns true without reading the block.
bool allZero(const void* block, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST_F(KernelMemory, BlocksAreCountedAndZeroedWhereAsked)
{
    void* plain = krnMemAlloc(100);
    // A request for no bytes still yields a block that must be freed. That is why the count below
    // rises by 5 and not by 3.
    void* empty = krnMemAlloc(0);
    void* zeroed = krnMemAllocZeroed(5000, 1);
    void* block = krnAllocBlock(7000, 1);
    void* emptyBlock = krnAllocBlock(0, 1);
    ASSERT_TRUE(plain && empty && zeroed && block && emptyBlock);
    EXPECT_TRUE(allZero(zeroed, 5000));
    EXPECT_TRUE(allZero(block, 7000));
    accounting.now();
    EXPECT_EQ(accounting.now().liveBlocks, accounting.before.liveBlocks + 5);
    krnMemFree(plain);
    krnMemFree(empty);
    krnMemFree(zeroed);
    krnFreeBlock(block);
    krnFreeBlock(emptyBlock);
    krnMemFree(nullptr);
    krnFreeBlock(nullptr);
}

// The second argument must be exactly 1: 0 is refused just like 2 or 100. A refusal hands out
// null, so the test has nothing to give back.
TEST_F(KernelMemory, OneOtherThanOneIsRefused)
{
    for (uint32_t one : {0u, 2u, 100u}) {
        EXPECT_EQ(krnMemAllocZeroed(10, one), nullptr) << one;
        EXPECT_EQ(krnAllocBlock(10, one), nullptr) << one;
    }
}

TEST_F(KernelMemory, ReallocationKeepsBytesAndTheOldBlockOnFailure)
{
    auto* block = static_cast<uint8_t*>(krnMemAlloc(16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    // Arms the fault for the very next attempt, the 1 MiB reallocation below. That call uses the
    // fault up, so the same request succeeds a few lines later.
    krnTestFailAllocation(1);
    EXPECT_EQ(krnMemRealloc(block, 1 << 20), nullptr);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(block[i], i + 1) << "the old block stays valid";
    // Once this succeeds, only the new pointer may be used or freed. The values 1 to 16 contain no
    // zero, so a block that was merely cleared could not pass for a copied one.
    auto* grown = static_cast<uint8_t*>(krnMemRealloc(block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(grown[i], i + 1);
    auto* shrunk = static_cast<uint8_t*>(krnMemRealloc(grown, 0));
    ASSERT_NE(shrunk, nullptr) << "a block of no bytes is still a block";
    // With no old block, reallocation acts as a plain allocation.
    void* fresh = krnMemRealloc(nullptr, 8);
    ASSERT_NE(fresh, nullptr);
    // The two live blocks are shrunk and fresh. Each successful reallocation replaced its old
    // block, and the failed one added nothing.
    EXPECT_EQ(accounting.now().liveBlocks, accounting.before.liveBlocks + 2);
    krnMemFree(shrunk);
    krnMemFree(fresh);
}

TEST_F(KernelMemory, EveryKindOfAllocationCountsForTheFault)
{
    PaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    BitmapDescriptor bitmap{};
    bitmap.Height = 2;
    bitmap.BytesPerLine = 4;
    void* block = krnMemAlloc(4);
    // Each kind of allocation, made to fail as the nth attempt from now.
    for (int n = 1; n <= 6; ++n) {
        // Each round makes the same six attempts in the same order, so n picks the one that fails.
        // With n = 3 only krnAllocBlock returns null, and failed[2] is the only true entry.
        // Adding, dropping or reordering a call here shifts that mapping.
        krnTestFailAllocation(n);
        void* a = krnMemAlloc(4);
        void* b = krnMemAllocZeroed(4, 1);
        void* c = krnAllocBlock(4, 1);
        void* d = krnMemRealloc(block, 64);
        PaletteHandle e = krnCreatePaletteHandle(entries, 2);
        int32_t f = krnAllocateBitmapStorage(&bitmap, 1);
        bool failed[6] = {!a, !b, !c, !d, !e, f != 1};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(failed[i], i == n - 1) << "attempt " << i + 1 << " with fault at " << n;
        EXPECT_EQ(f, f == 1 ? 1 : FLT_NO_MEMORY);
        // When the reallocation is the attempt that fails (n = 4), the old block is still the live
        // one and is carried into the next round. Otherwise it has been replaced by d.
        if (d)
            block = d;
        // In each round one of the six results is a failure, so these calls also rely on the free
        // functions accepting null. The bitmap is freed only if its storage was allocated.
        krnMemFree(a);
        krnMemFree(b);
        krnFreeBlock(c);
        krnFreePaletteHandle(e);
        if (f == 1) {
            EXPECT_EQ(krnFreeBitmap(&bitmap), 1);
        }
    }
    krnMemFree(block);
    KrnTestCounters c = accounting.now();
    // One block before the loop plus six rounds of six attempts gives 37, so attempts that fail
    // are counted too. No earlier value is subtracted, which means the counter must stand at zero
    // when the test starts.
    EXPECT_EQ(c.allocations, 1 + 6 * 6);
}

TEST_F(KernelMemory, BlocksNotHandedOutOrOfTheOtherFamilyAreNotFreed)
{
    void* memory = krnMemAlloc(32);
    void* block = krnAllocBlock(32, 1);
    ASSERT_TRUE(memory && block);
    // Memory the kernel never handed out. Freeing it must do nothing, and reallocating it must
    // return null instead of reading or copying it.
    alignas(16) uint8_t stack[32];
    krnMemFree(stack);
    krnFreeBlock(stack);
    // From here each block is offered to the other family's functions. The live count checked
    // below must still include both.
    krnMemFree(block);
    krnFreeBlock(memory);
    EXPECT_EQ(krnMemRealloc(stack, 64), nullptr);
    EXPECT_EQ(krnMemRealloc(block, 64), nullptr);
    EXPECT_EQ(accounting.now().liveBlocks, accounting.before.liveBlocks + 2);
    krnMemFree(memory);
    // Nothing is allocated between the two calls, so the address cannot have been handed out anew.
    // The second call has to be ignored, as does the second krnFreeBlock below.
    krnMemFree(memory);
    krnFreeBlock(block);
    krnFreeBlock(block);
}

// More blocks live at once than the kernel's table of blocks has room for:
// each is known and freed once, in any order, and one of the other family
// is refused wherever the kernel keeps it.
TEST_F(KernelMemory, ManyLiveBlocksAreEachFreedOnce)
{
    constexpr size_t kBlocks = 10000;
    std::vector<void*> memory, blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        // Sizes cycle through 16 to 79 bytes here and 16 to 47 for the other family, so
        // neighbouring blocks differ in size. Together the two families reach 20000 live blocks.
        memory.push_back(krnMemAlloc(uint32_t(16 + i % 64)));
        blocks.push_back(krnAllocBlock(uint32_t(16 + i % 32), 1));
        ASSERT_TRUE(memory.back() && blocks.back()) << "block " << i;
    }
    EXPECT_EQ(accounting.now().liveBlocks, accounting.before.liveBlocks + int64_t(2 * kBlocks));
    for (size_t i = 0; i < kBlocks; ++i) {
        krnFreeBlock(memory[i]);
        krnMemFree(blocks[i]);
    }
    EXPECT_EQ(accounting.now().liveBlocks, accounting.before.liveBlocks + int64_t(2 * kBlocks))
        << "blocks of the other family stay";
    // Every other block from the end, then the rest, each twice.
    for (size_t pass = 0; pass < 2; ++pass)
        for (size_t i = kBlocks - 1 - pass; i < kBlocks; i -= 2)
            for (int twice = 0; twice < 2; ++twice) {
                // The index runs 9999, 9997 and so on to 1 in the first pass, then 9998 to 0 in
                // the second. Taking 2 from 1 or 0 wraps the unsigned index far above kBlocks,
                // which ends the loop. The second call for each block must have no effect.
                krnMemFree(memory[i]);
                krnFreeBlock(blocks[i]);
            }
}

// Sizes on either side of what the kernel keeps for reuse, and the blocks a
// page load and a save ask for again and again.
const uint32_t kReusedSizes[] = {100, 4095, 4096, 16400, 65552, 106522, 1u << 20, (1u << 20) + 1};

// A block given back and asked for again comes from the thread's cache: it
// is cleared where asked, counted as a new block, and a fault still fails it.
TEST_F(KernelMemory, BlocksAskedForAgainAreClearedCountedAndCanFail)
{
    for (uint32_t size : kReusedSizes) {
        for (int kind = 0; kind < 3; ++kind) {
            auto* dirty = static_cast<uint8_t*>(krnMemAlloc(size));
            ASSERT_NE(dirty, nullptr) << size;
            // Leaves bytes that aren't zero in the block before it is given back, so a reused
            // block that was not cleared fails the allZero check.
            std::memset(dirty, 0xA5, size);
            krnMemFree(dirty);
            // Taken after the dirty block is freed, so the differences below belong to the second
            // allocation alone.
            KrnTestCounters before = accounting.now();
            void* again = kind == 0 ? krnMemAllocZeroed(size, 1) : kind == 1 ? krnAllocBlock(size, 1) : krnMemAlloc(size);
            ASSERT_NE(again, nullptr) << size;
            // Kind 2 is the plain allocation, which promises nothing about its contents, so only
            // kinds 0 and 1 are checked for zeros.
            if (kind < 2) {
                EXPECT_TRUE(allZero(again, size)) << size << " bytes, kind " << kind;
            }
            KrnTestCounters after = accounting.now();
            EXPECT_EQ(after.allocations, before.allocations + 1);
            EXPECT_EQ(after.liveBlocks, before.liveBlocks + 1);
            // The count grows by the size asked for, not by a rounded one: a request for 4095
            // bytes adds 4095.
            EXPECT_EQ(after.liveBytes, before.liveBytes + size);
            kind == 1 ? krnFreeBlock(again) : krnMemFree(again);
            EXPECT_EQ(accounting.now().liveBytes, before.liveBytes);

            // A block of this very size was given back just above, so this request could be met
            // without new memory. The failing call also spends the fault, leaving the next round's
            // allocations unaffected.
            krnTestFailAllocation(1);
            EXPECT_EQ(krnMemAlloc(size), nullptr) << "a kept block does not escape the fault: " << size;
        }
    }
}

TEST_F(KernelMemory, KeptBlocksGrowWithTheirBytes)
{
    // Allocating, freeing and allocating the same size again gives the kernel the chance to hand
    // back a kept block, which is the one that then has to grow.
    auto* block = static_cast<uint8_t*>(krnMemAlloc(65552));
    ASSERT_NE(block, nullptr);
    krnMemFree(block);
    block = static_cast<uint8_t*>(krnMemAlloc(65552));
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < 65552; ++i)
        block[i] = uint8_t(i * 7);
    auto* grown = static_cast<uint8_t*>(krnMemRealloc(block, 3u << 20));
    ASSERT_NE(grown, nullptr);
    for (uint32_t i = 0; i < 65552; ++i)
        ASSERT_EQ(grown[i], uint8_t(i * 7)) << i;
    // Only the new 3145728 bytes count. The 65552 of the old block must have been taken off.
    EXPECT_EQ(accounting.now().liveBytes, accounting.before.liveBytes + (3 << 20));
    krnMemFree(grown);
}

// Each thread keeps blocks of its own; a block may be given back on another
// thread than the one that took it, and a thread's kept blocks are freed
// when it ends (the sanitizers' build checks that nothing leaks).
TEST_F(KernelMemory, BlocksCrossThreadsAndThreadsLeaveNothingKept)
{
    // One slot for each of the eight entries of kReusedSizes. The two lengths must stay equal,
    // since the taker indexes both with the same i.
    std::vector<void*> taken(8, nullptr);
    std::thread taker([&] {
        for (size_t i = 0; i < taken.size(); ++i)
            taken[i] = krnMemAlloc(kReusedSizes[i]);
    });
    // Joining before the givers start lets them read the vector without a lock.
    taker.join();
    std::vector<std::thread> givers;
    for (int t = 0; t < 4; ++t)
        givers.emplace_back([&, t] {
            // Giver t frees slots t and t + 4, so the four threads cover all eight slots and no
            // slot is freed twice.
            for (size_t i = t; i < taken.size(); i += 4)
                krnMemFree(taken[i]);
            for (uint32_t size : kReusedSizes)
                krnMemFree(krnMemAlloc(size));
        });
    for (std::thread& giver : givers)
        giver.join();
    EXPECT_EQ(accounting.now().liveBytes, accounting.before.liveBytes);
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a kept block stays poisoned: a use after it was
// given back is caught as a use after free would be.
TEST(KernelMemoryDeathTest, UseOfAKeptBlockIsCaught)
{
    // The body runs in a child process, which must die with the given text in its error output.
    // The volatile pointer keeps the compiler from dropping a store to memory that was already
    // given back.
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile uint8_t*>(krnMemAlloc(65552));
            krnMemFree(const_cast<uint8_t*>(block));
            block[100] = 1;
        },
        "use-after-poison");
}
#endif

TEST_F(KernelMemory, PaletteHandlesCopyTheirEntries)
{
    // One entry more than a palette may hold, so the request for 257 below is refused for its
    // count while the source array really has that many.
    PaletteEntry entries[257];
    for (int i = 0; i < 257; ++i)
        entries[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0};
    for (int32_t count : {0, 1, 16, 256}) {
        PaletteHandle palette = krnCreatePaletteHandle(entries, count);
        ASSERT_NE(palette, nullptr) << count;
        PaletteEntry got[256];
        std::memset(got, 0xEE, sizeof got);
        EXPECT_EQ(krnPaletteHandleEntries(palette, got, 256), count);
        EXPECT_EQ(std::memcmp(got, entries, sizeof(PaletteEntry) * count), 0);
        if (count > 1) {
            std::memset(got, 0xEE, sizeof got);
            // The result is the palette's full count even when the buffer takes fewer entries.
            // Entry 1 has Blue 1, so finding 0xEE there shows it was not written.
            EXPECT_EQ(krnPaletteHandleEntries(palette, got, 1), count) << "copies no more than asked";
            EXPECT_EQ(got[1].Blue, 0xEE);
        }
        EXPECT_EQ(accounting.now().livePalettes, accounting.before.livePalettes + 1);
        krnFreePaletteHandle(palette);
    }
    for (int32_t count : {-1, 257, INT32_MAX})
        EXPECT_EQ(krnCreatePaletteHandle(entries, count), nullptr) << count;
    EXPECT_EQ(krnCreatePaletteHandle(nullptr, 3), nullptr);
    EXPECT_EQ(krnPaletteHandleEntries(nullptr, entries, 3), -1);
    krnFreePaletteHandle(nullptr);
}

TEST_F(KernelMemory, PaletteHandleKeepsItsCopyAfterTheSourceChanges)
{
    PaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    PaletteHandle palette = krnCreatePaletteHandle(entries, 2);
    entries[0].Red = 99;
    PaletteEntry got[2];
    ASSERT_EQ(krnPaletteHandleEntries(palette, got, 2), 2);
    // Red is the third member, so 3 is the value from before the change. A handle that only
    // pointed at the source would give 99.
    EXPECT_EQ(got[0].Red, 3);
    krnFreePaletteHandle(palette);
}

} // namespace
