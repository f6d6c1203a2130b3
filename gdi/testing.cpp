// The test controls and live-object counts of the graphics layer.
#include "gdi/testing.h"

#include <atomic>

#include "gdi/objects.h"

namespace {

// Counts creations, read-backs and text calls in process-wide atomics, and can make a chosen
// attempt fail. Arming stores an absolute attempt number, the current count plus n; the creation
// and read-back hooks raise their count and compare the result with it. The first attempt is 1, so
// a stored 0 matches none.
std::atomic<int64_t> live[GDI_TEST_KINDS];
std::atomic<int64_t> created[GDI_TEST_KINDS];
std::atomic<int64_t> failCreationAt[GDI_TEST_KINDS]; // attempt number that fails; 0: none
std::atomic<int64_t> textOuts;
std::atomic<int64_t> bitmapReads;
std::atomic<int64_t> failReadBackAt;
std::atomic<int32_t> readBackShort;

} // namespace

void gdiTestReset(void)
{
    // The live counts are left alone, since objects made before the reset still lower them when
    // deleted.
    for (int kind = 0; kind < GDI_TEST_KINDS; ++kind) {
        created[kind] = 0;
        failCreationAt[kind] = 0;
    }
    textOuts = 0;
    bitmapReads = 0;
    failReadBackAt = 0;
    readBackShort = 0;
}

void gdiTestCounters(GdiTestCounters* counters)
{
    if (!counters) return;
    for (int kind = 0; kind < GDI_TEST_KINDS; ++kind) {
        counters->live[kind] = live[kind];
        counters->created[kind] = created[kind];
    }
    counters->textOuts = textOuts;
    counters->bitmapReads = bitmapReads;
}

void gdiTestFailCreation(int32_t kind, int64_t n)
{
    if (kind < 0 || kind >= GDI_TEST_KINDS) return;
    // With 5 attempts made and n = 2, attempt 7 fails and attempt 8 passes again.
    failCreationAt[kind] = n > 0 ? created[kind] + n : 0;
}

void gdiTestFailBitmapBits(int64_t n, int32_t shortRead)
{
    readBackShort = shortRead;
    failReadBackAt = n > 0 ? bitmapReads + n : 0;
}

bool gdiCreationAllowed(int32_t kind)
{
    int64_t attempt = ++created[kind];
    return attempt != failCreationAt[kind];
}

void gdiObjectCreated(int32_t kind) { ++live[kind]; }
void gdiObjectDeleted(int32_t kind) { --live[kind]; }

int64_t gdiReadBackAllowance(int64_t count)
{
    int64_t read = ++bitmapReads;
    if (read != failReadBackAt) return count;
    // The half rounds down: 9 bytes asked for allow 4.
    return readBackShort ? count / 2 : 0;
}

void gdiCountTextOut() { ++textOuts; }
