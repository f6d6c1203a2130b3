// Palette handles: each is a kernel block that holds a copy of the entries.
#include <cstdlib>
#include <cstring>

#include "kernel/faults.h"
#include "kernel/registry.h"
#include "zxgif/kernel.h"

struct KrnPalette {
    int32_t count;
    PaletteEntry entries[256];
};

namespace {

using zxkrn::accounting;

zxkrn::Registry& palettes()
{
    static zxkrn::Registry instance;
    return instance;
}

} // namespace

extern "C" {

ZXKRN_API PaletteHandle krnCreatePaletteHandle(const PaletteEntry* entries, int32_t count)
{
    if (count < 0 || count > 256 || (count > 0 && !entries) || !zxkrn::allocationAllowed())
        return nullptr;
    // Only the first count entries are ever read, so the rest stay as the
    // allocator leaves them: a page makes a palette, and clearing all 256
    // entries cost more than the rest of the call.
    auto* palette = static_cast<KrnPalette*>(std::malloc(sizeof(KrnPalette)));
    if (!palette)
        return nullptr;
    palette->count = count;
    if (count > 0)
        std::memcpy(palette->entries, entries, sizeof(PaletteEntry) * static_cast<size_t>(count));
    palettes().add(palette);
    zxkrn::tally(accounting().livePalettes);
    return palette;
}

ZXKRN_API void krnFreePaletteHandle(PaletteHandle palette)
{
    if (!palette || !palettes().remove(palette))
        return;
    std::free(palette);
    zxkrn::tally(accounting().livePalettes, -1);
}

ZXKRN_API int32_t krnPaletteHandleEntries(PaletteHandle palette, PaletteEntry* entries,
                                          int32_t maxEntries)
{
    if (!palette || !palettes().contains(palette))
        return -1;
    int32_t copied = maxEntries < palette->count ? maxEntries : palette->count;
    if (entries && copied > 0)
        std::memcpy(entries, palette->entries, sizeof(PaletteEntry) * static_cast<size_t>(copied));
    return palette->count;
}

} // extern "C"
