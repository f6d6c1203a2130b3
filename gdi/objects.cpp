// Handles: the registry of live objects, the check of a handle against it,
// and the deletion of bitmaps and fonts.
#include <new>
#include <unordered_set>

#include "gdi/objects.h"

namespace {

// Keeps the addresses of live objects in one set behind a mutex. A handle is such an address, and
// a lookup reads an object's tag only after finding the address in the set, so a stale handle is
// refused without touching freed memory. DeleteObject resolves the handle by kind, then
// unregisters the object before freeing it.
struct Registry {
    std::mutex lock;
    std::unordered_set<const void*> live;
};

Registry& registry()
{
    // Built on first use, so objects registered during static initialization find it ready.
    static Registry r;
    return r;
}

template <class T>
T* liveObjectOf(const void* handle, GdiTag tag)
{
    if (!handle) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.live.count(handle)) return nullptr;
    auto* object = static_cast<GdiObject*>(const_cast<void*>(handle));
    return object->tag == tag ? static_cast<T*>(object) : nullptr;
}

// Deletes an object that a Create call made, unless a context holds it.
template <class T>
BOOL deleteUnselected(T* object, int32_t kind)
{
    // A context's default objects are members inside it, not allocations of their own, so delete
    // must not reach them.
    if (object->ownedByContext || object->selections.load() != 0) return FALSE;
    gdiUnregister(object);
    delete object;
    gdiObjectDeleted(kind);
    return TRUE;
}

} // namespace

bool gdiRegister(GdiObject* object, GdiTag tag)
{
    Registry& r = registry();
    object->tag = tag;
    try {
        std::lock_guard<std::mutex> hold(r.lock);
        r.live.insert(object);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void gdiUnregister(GdiObject* object)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.live.erase(object);
    object->tag = GdiTag::None;
}

GdiBitmap* gdiBitmapOf(const void* handle) { return liveObjectOf<GdiBitmap>(handle, GdiTag::Bitmap); }
GdiFont* gdiFontOf(const void* handle) { return liveObjectOf<GdiFont>(handle, GdiTag::Font); }
GdiDeviceContext* gdiContextOf(const void* handle)
{
    return liveObjectOf<GdiDeviceContext>(handle, GdiTag::DeviceContext);
}

BOOL DeleteObject(HGDIOBJ ho)
{
    if (GdiBitmap* bitmap = gdiBitmapOf(ho)) return deleteUnselected(bitmap, GDI_TEST_BITMAP);
    if (GdiFont* font = gdiFontOf(ho)) return deleteUnselected(font, GDI_TEST_FONT);
    // Null, stale handles and device contexts end here.
    return FALSE;
}
