// Loads FreeType and fontconfig on first use (gdi/font_libraries.h), by the
// names the build found them under (ZXGIF_FREETYPE_LIBRARY and
// ZXGIF_FONTCONFIG_LIBRARY, their sonames).
#include "gdi/font_libraries.h"

#include <dlfcn.h>

namespace {

GdiFontCalls calls;

// Each of these resolves its library's functions into calls, and returns
// false when the library is missing or lacks one of them.
#define GDI_RESOLVE(name)                                                    \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!calls.name) return false;

bool resolveFreeType(void* library)
{
    if (!library) return false;
    GDI_FREETYPE_CALLS(GDI_RESOLVE)
    return true;
}

bool resolveFontconfig(void* library)
{
    if (!library) return false;
    GDI_FONTCONFIG_CALLS(GDI_RESOLVE)
    return true;
}

#undef GDI_RESOLVE

const GdiFontCalls* loadCalls()
{
    bool loaded = resolveFreeType(dlopen(ZXGIF_FREETYPE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) &&
                  resolveFontconfig(dlopen(ZXGIF_FONTCONFIG_LIBRARY, RTLD_NOW | RTLD_LOCAL));
    return loaded ? &calls : nullptr;
}

} // namespace

const GdiFontCalls* gdiFontCalls()
{
    static const GdiFontCalls* const loaded = loadCalls();
    return loaded;
}
