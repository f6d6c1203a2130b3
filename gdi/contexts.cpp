// Device contexts: creation, selection of bitmaps and fonts, text settings
// and deletion.
#include <cctype>
#include <memory>
#include <new>

#include "gdi/objects.h"

namespace {

// The loop also compares the terminating zero, so "display" matches, "DISPLAY1" fails at index 7,
// and a shorter string such as "DISP" stops the loop at its own terminator before anything past it
// is read.
bool isDisplayDriver(LPCSTR driver)
{
    static const char kDisplay[] = "DISPLAY";
    if (!driver) return false;
    for (size_t i = 0; i < sizeof kDisplay; ++i)
        if (std::toupper(static_cast<unsigned char>(driver[i])) != kDisplay[i]) return false;
    return true;
}

// Also runs when registerContext stops halfway, so gdiUnregister has to accept objects that were
// never registered.
void unregisterContext(GdiDeviceContext* dc)
{
    gdiUnregister(&dc->defaultFont);
    gdiUnregister(&dc->defaultBitmap);
    gdiUnregister(dc);
}

// Registers a context and its default bitmap and font, whose handles
// SelectObject hands out.
bool registerContext(GdiDeviceContext* dc)
{
    if (gdiRegister(dc, GdiTag::DeviceContext) && gdiRegister(&dc->defaultBitmap, GdiTag::Bitmap) &&
        gdiRegister(&dc->defaultFont, GdiTag::Font))
        return true;
    unregisterContext(dc);
    return false;
}

HDC makeContext(bool memory)
{
    std::unique_ptr<GdiDeviceContext> dc(new (std::nothrow) GdiDeviceContext);
    if (!dc) return nullptr;
    dc->memory = memory;
    dc->defaultBitmap.ownedByContext = true;
    dc->defaultBitmap.width = 1;
    dc->defaultBitmap.height = 1;
    dc->defaultBitmap.stride = gdiMonochromeStride(1);
    dc->defaultFont.ownedByContext = true;
    // Only a memory context gets a bitmap. A display context keeps its default bitmap unselected,
    // which is why DeleteDC tests the pointer.
    if (memory) {
        try {
            dc->defaultBitmap.bits.assign(dc->defaultBitmap.stride, 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        dc->bitmap = &dc->defaultBitmap;
        // Counts the initial selection, so that the decrement in replaceSelection or DeleteDC
        // brings it back to 0.
        dc->bitmap->selections = 1;
    }
    dc->font = &dc->defaultFont;
    dc->font->selections = 1;
    // Registration waits until the fields are set, because it makes the handles usable. On failure
    // the unique_ptr frees the context.
    if (!registerContext(dc.get())) return nullptr;
    gdiObjectCreated(GDI_TEST_DC);
    return reinterpret_cast<HDC>(static_cast<GdiObject*>(dc.release()));
}

// Tells whether object may be selected into dc: a context's own defaults go
// back into that context only.
bool selectableInto(const GdiDeviceContext* dc, const GdiObject* object)
{
    return !object->ownedByContext || object == &dc->defaultBitmap || object == &dc->defaultFont;
}

// Moves one selection count from the old object to the new: putting a fresh bitmap over the
// default takes them from 0 and 1 to 1 and 0. The slot must already hold an object; reselecting
// the same one leaves its count alone.
template <class T>
HGDIOBJ replaceSelection(T** slot, T* object)
{
    T* previous = *slot;
    if (previous == object) return object;
    ++object->selections;
    --previous->selections;
    *slot = object;
    return static_cast<GdiObject*>(previous);
}

} // namespace

HDC CreateDCA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort, const DEVMODEA* pdm)
{
    (void)pszDevice, (void)pszPort, (void)pdm;
    if (!gdiCreationAllowed(GDI_TEST_DC) || !isDisplayDriver(pszDriver)) return nullptr;
    return makeContext(false);
}

HDC CreateCompatibleDC(HDC hdc)
{
    if (!gdiCreationAllowed(GDI_TEST_DC)) return nullptr;
    // NULL is accepted. Any other handle is only checked, and no setting is copied from its
    // context.
    if (hdc && !gdiContextOf(hdc)) return nullptr;
    return makeContext(true);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    GdiDeviceContext* dc = gdiContextOf(hdc);
    if (!dc) return nullptr;
    if (GdiBitmap* bitmap = gdiBitmapOf(h)) {
        if (!dc->memory || !selectableInto(dc, bitmap)) return nullptr;
        // A bitmap is drawn on through one context at a time.
        if (bitmap != dc->bitmap && bitmap->selections.load() != 0) return nullptr;
        return replaceSelection(&dc->bitmap, bitmap);
    }
    if (GdiFont* font = gdiFontOf(h)) {
        if (!selectableInto(dc, font)) return nullptr;
        return replaceSelection(&dc->font, font);
    }
    return nullptr;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    GdiDeviceContext* dc = gdiContextOf(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->textColor;
    dc->textColor = color;
    return previous;
}

int SetBkMode(HDC hdc, int mode)
{
    GdiDeviceContext* dc = gdiContextOf(hdc);
    // 0 can signal failure because the two valid modes are 1 and 2.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

UINT SetTextAlign(HDC hdc, UINT align)
{
    GdiDeviceContext* dc = gdiContextOf(hdc);
    // Only bit 0 is tested: TA_CENTER | TA_BASELINE (30) passes, while 31 is refused.
    if (!dc || (align & TA_UPDATECP)) return GDI_ERROR;
    UINT previous = dc->textAlign;
    dc->textAlign = align;
    return previous;
}

BOOL DeleteDC(HDC hdc)
{
    GdiDeviceContext* dc = gdiContextOf(hdc);
    if (!dc) return FALSE;
    // The counts drop while the context still exists, since the selected objects may be its own
    // default members.
    if (dc->bitmap) --dc->bitmap->selections;
    --dc->font->selections;
    // The handles must leave the registry before the memory is freed, or a later lookup could
    // reach a dead object.
    unregisterContext(dc);
    delete dc;
    gdiObjectDeleted(GDI_TEST_DC);
    return TRUE;
}
