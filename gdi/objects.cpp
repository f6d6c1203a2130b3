// Handles: checking them, and deleting bitmaps and fonts.
#include "gdi/objects.h"

namespace {

template <class T>
T* liveObjectOf(const void* handle, GdiTag tag)
{
    if (!handle) return nullptr;
    auto* object = static_cast<GdiObject*>(const_cast<void*>(handle));
    return object->tag == tag ? static_cast<T*>(object) : nullptr;
}

// Deletes an object that a Create call made, unless a context holds it.
template <class T>
BOOL deleteUnselected(T* object, int32_t kind)
{
    if (object->ownedByContext || object->selections.load() != 0) return FALSE;
    object->tag = GdiTag::None;
    delete object;
    gdiObjectDeleted(kind);
    return TRUE;
}

} // namespace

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
    return FALSE;
}
