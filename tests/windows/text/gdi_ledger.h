// The graphics objects this program makes through GDI32, counted as they
// are made and deleted, and calls of GDI32 made to fail: the program's own
// import slots of GDI32 are pointed at counting stand-ins that call the
// real functions. Wine keeps no count of a process's graphics objects.
#pragma once

#include <cstdint>

namespace gditest {

enum Call { createBitmap, createFont, createDisplay, createMemoryDC, selectObject, getBitmapBits, callKinds };

struct Ledger {
    int64_t live = 0;              // objects made and not deleted
    int64_t calls[callKinds] = {}; // calls since the last reset
};

// Points the import slots at the stand-ins; once, before the first call.
void installLedger();
// Zeroes the call counts and disarms the fault; live objects stay counted.
void resetLedger();
Ledger ledger();
// The nth call of that kind from now (1: the next) fails; 0 disarms.
void failCall(Call kind, int64_t n);

} // namespace gditest
