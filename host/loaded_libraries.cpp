// libpng and libimagequant loaded on first use (host/loaded_libraries.h),
// by the names the build found them under (ZXGIF_PNG_LIBRARY and
// ZXGIF_IMAGEQUANT_LIBRARY, their sonames).
#include "host/loaded_libraries.h"

#include <dlfcn.h>

namespace zxgif {
namespace {

// Each resolves a library's calls into calls; false when it lacks one.
#define ZXGIF_RESOLVE(name)                                                  \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!calls.name)                                                         \
        return false;

bool resolve(void* library, PngCalls& calls)
{
    ZXGIF_PNG_CALLS(ZXGIF_RESOLVE)
    return true;
}

bool resolve(void* library, QuantizerCalls& calls)
{
    ZXGIF_QUANTIZER_CALLS(ZXGIF_RESOLVE)
    return true;
}

#undef ZXGIF_RESOLVE

// The library of that soname, loaded, with its calls; nullptr when it is
// missing or lacks one of them.
template <typename Calls>
const Calls* load(const char* soname)
{
    static Calls calls;
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    return library && resolve(library, calls) ? &calls : nullptr;
}

} // namespace

const PngCalls* pngCalls()
{
    static const PngCalls* const loaded = load<PngCalls>(ZXGIF_PNG_LIBRARY);
    return loaded;
}

const QuantizerCalls* quantizerCalls()
{
    static const QuantizerCalls* const loaded = load<QuantizerCalls>(ZXGIF_IMAGEQUANT_LIBRARY);
    return loaded;
}

} // namespace zxgif
