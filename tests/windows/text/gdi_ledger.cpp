/*
 * Replaces entries in the program's own import table so that chosen GDI32 calls pass through
 * counting functions before reaching the real ones. Each counting creator first asks callAllowed,
 * which counts the call and may refuse it, then calls the real function and records a non-null
 * handle as live; a successful deletion removes it again. One mutex-guarded State holds the
 * handles, the counts and the armed fault, and the public functions reset, copy or arm it. The
 * real function pointers stay null until installLedger has run, so the counting functions depend
 * on it.
 */
#include "gdi_ledger.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace gditest {

namespace {

struct State {
    std::mutex mutex;
    // A set and not a counter, so deleting a handle that was never recorded here leaves the total
    // unchanged.
    std::set<HGDIOBJ> live;
    int64_t calls[callKinds] = {};
    // callKinds means no fault is armed, since no call is ever counted under that value.
    Call failing = callKinds;
    int64_t failAt = 0;
};

State& state()
{
    static State instance;
    return instance;
}

// Counts a call; false when the armed fault makes it fail.
bool callAllowed(Call kind)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls[kind] += 1;
    // The count already includes this call. With failAt 2, the first call passes, the second is
    // refused and the third passes again, because only equality matches.
    return !(s.failing == kind && s.calls[kind] == s.failAt);
}

template <typename Handle>
Handle made(Handle handle)
{
    // A null handle means nothing was created, so it must not enter the set. The lock is taken
    // anew here: callAllowed has released it, and std::mutex cannot be locked twice by one thread.
    if (handle) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.live.insert(handle);
    }
    return handle;
}

BOOL deleted(HGDIOBJ handle, BOOL result)
{
    // A failed deletion leaves the object counted as live.
    if (result) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.live.erase(handle);
    }
    return result;
}

// decltype does not evaluate its operand, so these declarations alone do not make the program
// import the functions.
decltype(&CreateBitmap) realCreateBitmap;
decltype(&CreateFontA) realCreateFontA;
decltype(&CreateDCA) realCreateDCA;
decltype(&CreateCompatibleDC) realCreateCompatibleDC;
decltype(&SelectObject) realSelectObject;
decltype(&GetBitmapBits) realGetBitmapBits;
decltype(&DeleteDC) realDeleteDC;
decltype(&DeleteObject) realDeleteObject;

HBITMAP WINAPI countedCreateBitmap(int w, int h, UINT planes, UINT bits, const void* data)
{
    return callAllowed(createBitmap) ? made(realCreateBitmap(w, h, planes, bits, data)) : nullptr;
}

HFONT WINAPI countedCreateFontA(int height, int width, int escapement, int orientation, int weight,
                                DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                                DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                                DWORD pitchAndFamily, LPCSTR face)
{
    if (!callAllowed(createFont))
        return nullptr;
    return made(realCreateFontA(height, width, escapement, orientation, weight, italic, underline,
                                strikeOut, charSet, outPrecision, clipPrecision, quality,
                                pitchAndFamily, face));
}

HDC WINAPI countedCreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode)
{
    return callAllowed(createDisplay) ? made(realCreateDCA(driver, device, port, mode)) : nullptr;
}

HDC WINAPI countedCreateCompatibleDC(HDC dc)
{
    return callAllowed(createMemoryDC) ? made(realCreateCompatibleDC(dc)) : nullptr;
}

HGDIOBJ WINAPI countedSelectObject(HDC dc, HGDIOBJ object)
{
    // Selecting creates nothing, so the result bypasses made. A refused call returns null without
    // touching the device context.
    return callAllowed(selectObject) ? realSelectObject(dc, object) : nullptr;
}

LONG WINAPI countedGetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits)
{
    return callAllowed(getBitmapBits) ? realGetBitmapBits(bitmap, bytes, bits) : 0;
}

// Deletions have no Call kind: they are neither counted nor made to fail.
BOOL WINAPI countedDeleteDC(HDC dc) { return deleted(dc, realDeleteDC(dc)); }

BOOL WINAPI countedDeleteObject(HGDIOBJ object) { return deleted(object, realDeleteObject(object)); }

// Points this program's import slot of GDI32's function at the stand-in
// and keeps the real function in original.
template <typename Function>
void redirect(const char* name, Function standIn, Function* original)
{
    // A null name gives the base of the executable itself, so calls that other modules make
    // through their own import tables are not redirected.
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; module->Name; ++module) {
        if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "gdi32.dll") != 0)
            continue;
        // The two arrays run in parallel: this one keeps the names, while the loader has filled
        // the other with function addresses. Both must advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                continue;
            DWORD protection = 0;
            // The import slots may lie in read-only memory. The real address is saved before the
            // slot changes, so a call arriving through the new slot finds it set.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            *original = reinterpret_cast<Function>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(standIn);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return;
        }
    }
    throw std::runtime_error(std::string("this program does not import ") + name + " from GDI32");
}

} // namespace

void installLedger()
{
    static std::once_flag once;
    std::call_once(once, [] {
        redirect("CreateBitmap", &countedCreateBitmap, &realCreateBitmap);
        redirect("CreateFontA", &countedCreateFontA, &realCreateFontA);
        redirect("CreateDCA", &countedCreateDCA, &realCreateDCA);
        redirect("CreateCompatibleDC", &countedCreateCompatibleDC, &realCreateCompatibleDC);
        redirect("SelectObject", &countedSelectObject, &realSelectObject);
        redirect("GetBitmapBits", &countedGetBitmapBits, &realGetBitmapBits);
        redirect("DeleteDC", &countedDeleteDC, &realDeleteDC);
        redirect("DeleteObject", &countedDeleteObject, &realDeleteObject);
    });
}

void resetLedger()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::memset(s.calls, 0, sizeof s.calls);
    s.failing = callKinds;
    s.failAt = 0;
}

Ledger ledger()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counts and live total are copied under one lock, so they belong to the same moment.
    Ledger out;
    out.live = int64_t(s.live.size());
    std::memcpy(out.calls, s.calls, sizeof s.calls);
    return out;
}

void failCall(Call kind, int64_t n)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counting restarts from zero so that n is relative to this moment; counts gathered earlier
    // are lost.
    std::memset(s.calls, 0, sizeof s.calls);
    s.failing = n > 0 ? kind : callKinds;
    s.failAt = n;
}

} // namespace gditest
