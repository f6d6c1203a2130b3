// Holds the kernel's accounting and armed faults, which all its services
// share.
//
// Only the kernel built for tests (ZXKRN_TESTING, the library of the test
// and fuzz builds) counts calls and can be made to fail. The product kernel
// has no test controls: its counters are empty, every check below is an
// inline constant, and the services' hot paths touch no shared counter.
#pragma once

#include <cstdint>

#if defined(ZXKRN_TESTING)
#include <atomic>
#endif

namespace zxkrn {

#if defined(ZXKRN_TESTING)
using Counter = std::atomic<int64_t>;
#else
struct Counter {};
#endif

struct Accounting {
    Counter liveBlocks;
    Counter openFiles;
    Counter liveBitmaps;
    Counter livePalettes;
    Counter allocations;
    Counter reads;
    Counter writes;
    Counter seeks;
    Counter opens;
    Counter bytesRead;
    Counter bytesWritten;
    Counter systemReads;
    Counter systemWrites;
    Counter systemSeeks;
    Counter journalWrites;
    Counter journalBytes;
    Counter syncs;
    Counter liveBytes;
    Counter peakBytes;
};

enum class ReadFault {
    none,
    shortRead,
    fail
};

#if defined(ZXKRN_TESTING)

Accounting& accounting();

inline void tally(Counter& counter, int64_t amount = 1)
{
    counter.fetch_add(amount, std::memory_order_relaxed);
}

// Counts amount bytes of memory blocks made, or freed when amount is
// negative, and raises the peak when the live total passes it.
void tallyBytes(int64_t amount);

// Counts an allocation attempt; returns false when the armed fault makes it fail.
bool allocationAllowed();
// Counts an open; returns false when the armed fault makes it fail.
bool openAllowed();

// Counts a read and returns what the armed fault makes of it.
ReadFault nextReadFault();

// Returns how many of count bytes the failing device still takes; 0 means
// that the write fails.
int64_t deviceAllowance(int64_t count);
// Charges bytes actually written to the failing device.
void chargeDevice(int64_t bytes);
// Returns the size that no file may grow beyond, or -1 when there is none.
int64_t fileSizeLimit();
// Returns false while a test has made syncs count only, without reaching the disk.
bool syncsReachTheDisk();
// Returns false when the armed fault makes this sync fail.
bool syncAllowed();
// Waits here when a test has armed krnTestPauseAt at point.
void pauseAt(int32_t point);
// The kernel calls this after every change it makes on disk (a write, a
// cut, a journal write, a sync, a removal), so that an armed crash or power
// cut can end the process at that point.
void diskChanged();

// The kernel tells the armed power cut (kernel/power_cut.cpp) of every
// file it changes: before it writes count bytes at offset through
// descriptor, before it cuts the file to length, and after a sync of it
// succeeded.
void beforeDiskWrite(int descriptor, int64_t offset, int64_t count);
void beforeDiskCut(int descriptor, int64_t length);
void afterDiskSync(int descriptor);
// Makes every file the kernel changed since its last sync what a power loss
// could leave of it; true when a power cut was armed.
bool cutPower();
// Arms the power cut with the seed its draws begin from, or disarms it.
void armPowerCut(bool armed, uint32_t seed);
// Returns the shortest distance of a move whose copies the journal points
// at: standard, unless a test set another (krnTestCopyDistance).
int64_t shortestCopyDistance(int64_t standard);

#else

// The product kernel has the same calls, but they count nothing and never fail.
inline Accounting& accounting()
{
    static Accounting none;
    return none;
}
inline void tally(Counter&, int64_t = 1) {}
inline void tallyBytes(int64_t) {}
inline bool allocationAllowed() { return true; }
inline bool openAllowed() { return true; }
inline ReadFault nextReadFault() { return ReadFault::none; }
inline int64_t deviceAllowance(int64_t count) { return count; }
inline void chargeDevice(int64_t) {}
inline int64_t fileSizeLimit() { return -1; }
inline bool syncsReachTheDisk() { return true; }
inline bool syncAllowed() { return true; }
inline void pauseAt(int32_t) {}
inline void diskChanged() {}
inline void beforeDiskWrite(int, int64_t, int64_t) {}
inline void beforeDiskCut(int, int64_t) {}
inline void afterDiskSync(int) {}
inline int64_t shortestCopyDistance(int64_t standard) { return standard; }

#endif

} // namespace zxkrn
