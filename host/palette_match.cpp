/*
 * Moves an image onto a global colour table in passes: mark the indices in use, map each to an
 * equal global colour, pick a transparent entry, and only then write to the image, so that a
 * refusal leaves it unchanged.
 */
#include "host/palette_match.h"

#include <array>
#include <optional>

namespace zxgif {
namespace {

bool sameColor(const PaletteEntry& a, const PaletteEntry& b)
{
    return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

// Takes the first of duplicate entries; the uint8_t result needs a table of at most 256 entries.
std::optional<uint8_t> findColor(const std::vector<PaletteEntry>& global, const PaletteEntry& color)
{
    for (size_t i = 0; i < global.size(); ++i)
        if (sameColor(global[i], color))
            return uint8_t(i);
    return std::nullopt;
}

} // namespace

bool useGlobalPalette(IndexedImage& image, const std::vector<PaletteEntry>& global)
{
    std::array<bool, 256> used{};
    for (uint8_t index : image.indices)
        used[index] = true;
    std::array<int, 256> mapped;
    mapped.fill(-1);
    std::array<bool, 256> taken{};
    for (size_t i = 0; i < used.size(); ++i) {
        if (!used[i] || int(i) == image.transparentIndex)
            continue;
        if (i >= image.palette.size())
            return false;
        std::optional<uint8_t> target = findColor(global, image.palette[i]);
        if (!target)
            return false;
        mapped[i] = *target;
        taken[*target] = true;
    }
    int transparent = -1;
    if (image.transparentIndex >= 0) {
        // Sharing an entry with an opaque colour would make that colour's pixels transparent: with
        // 0 and 2 taken, this picks 1.
        for (size_t g = 0; g < global.size() && transparent < 0; ++g)
            if (!taken[g])
                transparent = int(g);
        if (transparent < 0)
            return false;
        mapped[size_t(image.transparentIndex)] = transparent;
    }
    for (uint8_t& index : image.indices)
        index = uint8_t(mapped[index] < 0 ? 0 : mapped[index]);
    image.palette = global;
    image.transparentIndex = transparent;
    return true;
}

} // namespace zxgif
