// Test controls: accounting and fault injection, inert unless armed. This
// file is built into the tests' kernel only (ZXKRN_TESTING).
#include "kernel/faults.h"

#include <mutex>
#include <string>

#include "kernel/journal.h"
#include "kernel/system.h"
#include "kernel/testing.h"

namespace zxkrn {
namespace {

// An "nth call from now" fault: calls are counted from the moment it is armed.
struct NthFault {
    // A target of 0 means disarmed. Any other value is the number of the call, counted in calls
    // since arming, that is to fail.
    std::atomic<int64_t> target{0};
    std::atomic<int64_t> calls{0};

    // Zero or a negative n disarms. The old target is cleared first and the new one stored last,
    // with release order, so that a thread whose acquire load in fires sees the new target also
    // sees the count reset.
    void arm(int64_t n)
    {
        target.store(0, std::memory_order_relaxed);
        calls.store(0, std::memory_order_relaxed);
        target.store(n < 0 ? 0 : n, std::memory_order_release);
    }
    bool fires()
    {
        int64_t wanted = target.load(std::memory_order_acquire);
        if (wanted == 0)
            return false;
        // With a target of 3 the counts are 1, 2, 3, 4, and the comparison holds at the third call
        // alone: a fault fires once and stays spent until it is armed again. The atomic add gives
        // each number to one thread.
        return calls.fetch_add(1, std::memory_order_relaxed) + 1 == wanted;
    }
};

struct Faults {
    NthFault allocation;
    NthFault open;
    NthFault read;
    NthFault crash;
    NthFault powerCut;
    NthFault sync;
    std::atomic<bool> readFails{false};
    // Here and in sizeLimit -1 means no limit, while 0 is a real limit: a device that takes
    // nothing more.
    std::atomic<int64_t> deviceBytesLeft{-1};
    std::atomic<int64_t> sizeLimit{-1};
    std::atomic<bool> syncs{true};
    std::atomic<int64_t> copyDistance{0};
    // Guards pausePoint and pauseSignal, which must change together.
    std::mutex pauseMutex;
    int32_t pausePoint = 0;
    std::string pauseSignal;
};

Faults& faults()
{
    static Faults instance;
    return instance;
}

} // namespace

Accounting& accounting()
{
    static Accounting instance;
    return instance;
}

void tallyBytes(int64_t amount)
{
    Accounting& a = accounting();
    // fetch_add returns the total before the addition, so amount is added again to get the total
    // this call produced.
    int64_t live = a.liveBytes.fetch_add(amount, std::memory_order_relaxed) + amount;
    int64_t peak = a.peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread has stored its total or
    // another has raised the peak at least as high.
    while (live > peak && !a.peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

bool allocationAllowed()
{
    tally(accounting().allocations);
    return !faults().allocation.fires();
}

bool openAllowed()
{
    tally(accounting().opens);
    return !faults().open.fires();
}

ReadFault nextReadFault()
{
    tally(accounting().reads);
    if (!faults().read.fires())
        return ReadFault::none;
    return faults().readFails.load(std::memory_order_relaxed) ? ReadFault::fail
                                                              : ReadFault::shortRead;
}

// Only looks at the allowance; chargeDevice takes off what was really written. With 10 bytes left,
// a write of 16 is cut to 10, and after that charge the next one gets 0.
int64_t deviceAllowance(int64_t count)
{
    int64_t left = faults().deviceBytesLeft.load(std::memory_order_relaxed);
    if (left < 0)
        return count;
    return count < left ? count : left;
}

void chargeDevice(int64_t bytes)
{
    std::atomic<int64_t>& left = faults().deviceBytesLeft;
    int64_t now = left.load(std::memory_order_relaxed);
    // Stops at 0, because a negative remainder would read as no limit: charging 12 with 10 left
    // must give 0, not -2.
    while (now >= 0 && !left.compare_exchange_weak(now, now > bytes ? now - bytes : 0,
                                                   std::memory_order_relaxed)) {
    }
}

int64_t fileSizeLimit()
{
    return faults().sizeLimit.load(std::memory_order_relaxed);
}

bool syncsReachTheDisk()
{
    return faults().syncs.load(std::memory_order_relaxed);
}

int64_t shortestCopyDistance(int64_t standard)
{
    int64_t set = faults().copyDistance.load(std::memory_order_relaxed);
    return set > 0 ? set : standard;
}

bool syncAllowed()
{
    return !faults().sync.fires();
}

// Disarms itself before waiting, so one arming pauses one caller. The lock covers only the copying
// of the signal, so that a waiting thread does not block krnTestPauseAt.
void pauseAt(int32_t point)
{
    std::string signal;
    {
        std::lock_guard<std::mutex> lock(faults().pauseMutex);
        if (faults().pausePoint != point)
            return;
        faults().pausePoint = 0;
        signal = faults().pauseSignal;
    }
    // The file's appearance tells the test that the point is reached, and its removal lets this
    // thread go on. The wait gives up after 30000 sleeps of 2 ms.
    int made = openFile(signal.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0)
        close(made);
    FileStatus status;
    for (int waited = 0; waited < 60000 && nameStatus(signal.c_str(), status); waited += 2)
        sleepMilliseconds(2);
}

void diskChanged()
{
    bool crash = faults().crash.fires();
    // cutPower stands left of the || so that it runs even when the crash fires on the same change.
    // It must also come before the process ends, since it alters the files left behind.
    if (faults().powerCut.fires())
        crash = cutPower() || crash;
    if (crash)
        endProcessAtOnce();
}

} // namespace zxkrn

using zxkrn::accounting;
using zxkrn::faults;

extern "C" {

// Leaves the live counts alone, because later frees and closes still subtract from them. The sync
// switch and the copy distance also keep their values; their setters return the old one, so a test
// can put it back.
ZXKRN_API void krnTestReset(void)
{
    faults().allocation.arm(0);
    faults().open.arm(0);
    faults().read.arm(0);
    faults().crash.arm(0);
    faults().powerCut.arm(0);
    zxkrn::armPowerCut(false, 0);
    faults().sync.arm(0);
    faults().readFails.store(false);
    faults().deviceBytesLeft.store(-1);
    faults().sizeLimit.store(-1);
    krnTestPauseAt(0, nullptr);
    zxkrn::Accounting& a = accounting();
    for (std::atomic<int64_t>* counter :
         {&a.allocations, &a.reads, &a.writes, &a.seeks, &a.opens, &a.bytesRead, &a.bytesWritten,
          &a.systemReads, &a.systemWrites, &a.systemSeeks, &a.journalWrites, &a.journalBytes,
          &a.syncs})
        counter->store(0);
    // The peak restarts from what is live now, since it may not lie below the live total.
    a.peakBytes.store(a.liveBytes.load());
}

// Each counter is loaded by itself, so the values agree with one another only while no other
// thread uses the kernel.
ZXKRN_API void krnTestCounters(KrnTestCounters* counters)
{
    if (!counters)
        return;
    const zxkrn::Accounting& a = accounting();
    counters->liveBlocks = a.liveBlocks.load();
    counters->openFiles = a.openFiles.load();
    counters->liveBitmaps = a.liveBitmaps.load();
    counters->livePalettes = a.livePalettes.load();
    counters->allocations = a.allocations.load();
    counters->reads = a.reads.load();
    counters->writes = a.writes.load();
    counters->seeks = a.seeks.load();
    counters->opens = a.opens.load();
    counters->bytesRead = a.bytesRead.load();
    counters->bytesWritten = a.bytesWritten.load();
    counters->systemReads = a.systemReads.load();
    counters->systemWrites = a.systemWrites.load();
    counters->systemSeeks = a.systemSeeks.load();
    counters->journalWrites = a.journalWrites.load();
    counters->journalBytes = a.journalBytes.load();
    counters->syncs = a.syncs.load();
    counters->liveBytes = a.liveBytes.load();
    counters->peakBytes = a.peakBytes.load();
}

ZXKRN_API void krnTestFailAllocation(int64_t n)
{
    faults().allocation.arm(n);
}

ZXKRN_API void krnTestFailSync(int64_t n)
{
    faults().sync.arm(n);
}

ZXKRN_API void krnTestShortRead(int64_t n, int32_t fail)
{
    // Set before the fault is armed, so that the read that fires finds the right kind.
    faults().readFails.store(fail != 0);
    faults().read.arm(n);
}

ZXKRN_API void krnTestFailWritesAfter(int64_t bytes)
{
    faults().deviceBytesLeft.store(bytes < 0 ? -1 : bytes);
}

ZXKRN_API void krnTestLimitFileSize(int64_t bytes)
{
    faults().sizeLimit.store(bytes < 0 ? -1 : bytes);
}

ZXKRN_API void krnTestFailOpen(int64_t n)
{
    faults().open.arm(n);
}

ZXKRN_API int32_t krnTestSyncs(int32_t reachTheDisk)
{
    return faults().syncs.exchange(reachTheDisk != 0) ? 1 : 0;
}

ZXKRN_API int64_t krnTestCopyDistance(int64_t bytes)
{
    // A copy record covers its move's distance less one piece, so that no
    // write reaches both its bytes and its copy: two pieces at least.
    int64_t least = 2 * zxkrn::kLargestMovePiece;
    // Zero or less restores the caller's standard distance, and a positive value below the least
    // is raised to it.
    int64_t set = bytes <= 0      ? 0
                  : bytes < least ? least
                                  : bytes;
    return faults().copyDistance.exchange(set);
}

ZXKRN_API void krnTestPauseAt(int32_t point, const char* signal)
{
    std::lock_guard<std::mutex> lock(faults().pauseMutex);
    // A null signal disarms whatever the point.
    faults().pausePoint = signal ? point : 0;
    faults().pauseSignal = signal ? signal : "";
}

ZXKRN_API void krnTestCrashAfterChanges(int64_t n)
{
    faults().crash.arm(n);
}

ZXKRN_API void krnTestPowerCutAfterChanges(int64_t n, uint32_t seed)
{
    zxkrn::armPowerCut(n > 0, seed);
    faults().powerCut.arm(n);
}

} // extern "C"
