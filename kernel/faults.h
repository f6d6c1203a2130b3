// The kernel's accounting and armed faults, shared by its services.
#pragma once

#include <atomic>
#include <cstdint>

namespace zxkrn {

struct Accounting {
    std::atomic<int64_t> liveBlocks{0};
    std::atomic<int64_t> openFiles{0};
    std::atomic<int64_t> liveBitmaps{0};
    std::atomic<int64_t> livePalettes{0};
    std::atomic<int64_t> allocations{0};
    std::atomic<int64_t> reads{0};
    std::atomic<int64_t> writes{0};
    std::atomic<int64_t> seeks{0};
    std::atomic<int64_t> opens{0};
    std::atomic<int64_t> bytesRead{0};
    std::atomic<int64_t> bytesWritten{0};
    std::atomic<int64_t> systemReads{0};
    std::atomic<int64_t> systemWrites{0};
    std::atomic<int64_t> systemSeeks{0};
    std::atomic<int64_t> journalWrites{0};
    std::atomic<int64_t> journalBytes{0};
    std::atomic<int64_t> syncs{0};
    std::atomic<int64_t> liveBytes{0};
    std::atomic<int64_t> peakBytes{0};
};

Accounting& accounting();

inline void tally(std::atomic<int64_t>& counter, int64_t amount = 1)
{
    counter.fetch_add(amount, std::memory_order_relaxed);
}

// Memory blocks of this many bytes made (or, negative, freed); the peak
// follows the live total up.
void tallyBytes(int64_t amount);

// Counts an allocation attempt; false when the armed fault makes it fail.
bool allocationAllowed();
// Counts an open; false when the armed fault makes it fail.
bool openAllowed();

enum class ReadFault { none, shortRead, fail };
// Counts a read and tells what the armed fault makes of it.
ReadFault nextReadFault();

// How many of count bytes the failing device still takes (0: the write fails).
int64_t deviceAllowance(int64_t count);
// Charges bytes actually written to the failing device.
void chargeDevice(int64_t bytes);
// The size no file may grow beyond, or -1.
int64_t fileSizeLimit();
// False while a test has made syncs count only.
bool syncsReachTheDisk();
// Called after every change the kernel makes on disk (a write, a cut, a
// journal write, a sync, a removal): the armed crash ends the process there.
void diskChanged();

} // namespace zxkrn
