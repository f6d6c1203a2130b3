/*
 * Turns pictures into palette images that a GIF page can hold, fits them to an existing global
 * table, and checks sizes against the memory limit. toIndexed tries the ways that lose nothing
 * first: it keeps a file's own indices, then lists the exact colours, and only then lets
 * libimagequant choose a palette. Both RGBA routes split pixels at kOpaqueFrom into opaque and
 * transparent, and transparency travels as a single palette index. useGlobalPalette works on an
 * image that is already indexed.
 */
#include "host/images.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "host/errors.h"
#include "host/loaded_libraries.h"

namespace zxgif {
namespace {

// GIF pixels are either transparent or opaque: alpha below this counts as
// transparent.
constexpr uint8_t kOpaqueFrom = 128;

// The top byte is set for opaque pixels, so opaque black, 0xFF000000, stays apart from the 0 of
// transparent ones. Opaque red gives 0xFF0000FF.
uint32_t packedColor(const uint8_t* rgba)
{
    if (rgba[3] < kOpaqueFrom)
        return 0; // every transparent pixel is one colour
    return uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | 0xFF000000u;
}

// Looks at the indices in use, not at the palette's size: a 256-entry palette passes for 16
// colours when no pixel goes above 15.
bool indicesFit(const IndexedImage& image, int maxColors)
{
    return std::all_of(image.indices.begin(), image.indices.end(),
                       [&](uint8_t index) { return index < maxColors; });
}

RgbaImage rgbaOf(const IndexedImage& image)
{
    RgbaImage rgba{image.width, image.height, std::vector<uint8_t>(image.indices.size() * 4)};
    for (size_t i = 0; i < image.indices.size(); ++i) {
        uint8_t index = image.indices[i];
        uint8_t* pixel = &rgba.pixels[i * 4];
        // The pixels start as zeros, so the transparent index and any index beyond the palette
        // come out fully transparent.
        if (index < image.palette.size() && index != image.transparentIndex) {
            const PaletteEntry& e = image.palette[index];
            pixel[0] = e.Red, pixel[1] = e.Green, pixel[2] = e.Blue, pixel[3] = 255;
        }
    }
    return rgba;
}

// Lists the distinct colours in order of first appearance, or nothing when
// there are more than maxColors.
std::optional<IndexedImage> exactColors(const RgbaImage& rgba, int maxColors)
{
    IndexedImage image{rgba.width, rgba.height, {}, -1, std::vector<uint8_t>(rgba.pixels.size() / 4)};
    std::unordered_map<uint32_t, uint8_t> indexOf;
    for (size_t i = 0; i < image.indices.size(); ++i) {
        uint32_t color = packedColor(&rgba.pixels[i * 4]);
        auto found = indexOf.find(color);
        if (found == indexOf.end()) {
            // Tested before adding, so a full palette fails only when one more colour turns up;
            // with maxColors at most 256, the new index fits in a byte.
            if (int(indexOf.size()) == maxColors)
                return std::nullopt;
            uint8_t index = uint8_t(indexOf.size());
            found = indexOf.emplace(color, index).first;
            // The entry is filled blue first, while packedColor keeps red in the low byte, hence
            // the shifts from 16 down.
            image.palette.push_back({uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), 0});
            if (color == 0)
                image.transparentIndex = index;
        }
        image.indices[i] = found->second;
    }
    return image;
}

// A libimagequant object, freed by the loaded library's call.
template <typename T>
using LiqPointer = std::unique_ptr<T, void (*)(T*)>;

IndexedImage reducedColors(RgbaImage& rgba, int maxColors)
{
    const QuantizerCalls* liq = quantizerCalls();
    if (!liq)
        throw HostError("cannot reduce the colours: libimagequant cannot be loaded");
    std::vector<uint8_t>& pixels = rgba.pixels;
    // Transparent pixels all become the same zeros and the others fully opaque, so that
    // libimagequant spends no entries on partial alpha or on colours nobody sees.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        bool opaque = pixels[i + 3] >= kOpaqueFrom;
        for (size_t c = 0; c < 3 && !opaque; ++c)
            pixels[i + c] = 0;
        pixels[i + 3] = opaque ? 255 : 0;
    }
    LiqPointer<liq_attr> attr(liq->liq_attr_create(), liq->liq_attr_destroy);
    if (!attr || liq->liq_set_max_colors(attr.get(), maxColors) != LIQ_OK)
        throw HostError("cannot reduce the colours");
    // The library's image refers to pixels instead of copying it, so the buffer must stay in place
    // and unchanged until the remapping is done. The final 0 selects the default gamma.
    LiqPointer<liq_image> input(liq->liq_image_create_rgba(attr.get(), pixels.data(), rgba.width, rgba.height, 0),
                                liq->liq_image_destroy);
    liq_result* raw = nullptr;
    if (!input || liq->liq_image_quantize(input.get(), attr.get(), &raw) != LIQ_OK)
        throw HostError("cannot reduce the colours");
    LiqPointer<liq_result> result(raw, liq->liq_result_destroy);
    IndexedImage image{rgba.width, rgba.height, {}, -1, std::vector<uint8_t>(pixels.size() / 4)};
    if (liq->liq_write_remapped_image(result.get(), input.get(), image.indices.data(), image.indices.size()) != LIQ_OK)
        throw HostError("cannot reduce the colours");
    // Read after the remapping, because that step may still adjust the palette.
    const liq_palette* palette = liq->liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        image.palette.push_back({c.b, c.g, c.r, 0});
        if (c.a < kOpaqueFrom && image.transparentIndex < 0)
            image.transparentIndex = int(i);
    }
    return image;
}

bool sameColor(const PaletteEntry& a, const PaletteEntry& b)
{
    return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

std::optional<uint8_t> findColor(const std::vector<PaletteEntry>& global, const PaletteEntry& color)
{
    for (size_t i = 0; i < global.size(); ++i)
        if (sameColor(global[i], color))
            return uint8_t(i);
    return std::nullopt;
}

} // namespace

IndexedImage toIndexed(Picture&& picture, int maxColors, bool* reduced)
{
    if (reduced)
        *reduced = false;
    if (picture.paletted && indicesFit(picture.indexed, maxColors)) {
        IndexedImage image = std::move(picture.indexed);
        // indicesFit has shown that no pixel uses an entry from maxColors on, so these can be cut,
        // and a transparent index up there can be dropped.
        if (int(image.palette.size()) > maxColors)
            image.palette.resize(size_t(maxColors));
        if (image.transparentIndex >= maxColors)
            image.transparentIndex = -1;
        return image;
    }
    // Going through pixels leaves out unused and duplicate entries, so a palette with high indices
    // may still pass exactColors without loss.
    if (picture.paletted) {
        picture.rgba = rgbaOf(picture.indexed);
        picture.indexed = {};
    }
    if (std::optional<IndexedImage> exact = exactColors(picture.rgba, maxColors))
        return std::move(*exact);
    if (reduced)
        *reduced = true;
    return reducedColors(picture.rgba, maxColors);
}

OptionSyntax maxMemoryOption()
{
    return {"--max-memory", "", "SIZE",
            "the most memory one picture may take, such as 512M or 4G (default " +
                sizeInWords(kDefaultMaxMemory) + ")"};
}

uint64_t maxMemoryOf(const Arguments& args)
{
    return args.has("--max-memory") ? parseSize("--max-memory", args.value("--max-memory")) : kDefaultMaxMemory;
}

std::string sizeInWords(uint64_t bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double size = double(bytes);
    size_t unit = 0;
    // 1536 bytes become 1.5 and print as "1.5 KiB"; 1048576 bytes reach exactly 1 and print as "1
    // MiB". The walk stops at the last unit, so larger sizes stay in TiB.
    while (size >= 1024 && unit + 1 < std::size(units)) {
        size /= 1024;
        unit += 1;
    }
    char text[32];
    bool whole = size == double(uint64_t(size));
    std::snprintf(text, sizeof text, whole ? "%.0f %s" : "%.1f %s", size, units[unit]);
    return text;
}

void checkMemory(const std::string& what, uint64_t width, uint64_t height, uint64_t bytesPerPixel,
                 uint64_t limit)
{
    uint64_t needed = width * height * bytesPerPixel;
    if (needed <= limit)
        return;
    throw HostError(what + " (" + std::to_string(width) + " x " + std::to_string(height) + ") would take " +
                    sizeInWords(needed) + ", more than the " + sizeInWords(limit) +
                    " that --max-memory allows");
}

// The image is written to only after the last check, so a false return leaves it as it was.
bool useGlobalPalette(IndexedImage& image, const std::vector<PaletteEntry>& global)
{
    std::array<bool, 256> used{};
    for (uint8_t index : image.indices)
        used[index] = true;
    std::array<int, 256> mapped;
    mapped.fill(-1);
    std::array<bool, 256> taken{};
    for (size_t i = 0; i < used.size(); ++i) {
        // Unused entries need no counterpart in the global table. The transparent index waits
        // until it is known which entries the colours take.
        if (!used[i] || int(i) == image.transparentIndex)
            continue;
        // A pixel beyond the palette has no colour to look up.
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
        // The transparent index stays where it is when no colour needs its
        // entry: a page put back in place of itself keeps its index.
        size_t own = size_t(image.transparentIndex);
        if (own < global.size() && !taken[own])
            transparent = image.transparentIndex;
        // Otherwise takes the first entry that none of this image's colours uses. If colours take
        // 0 and 1 of a four-entry table and the old transparent index was 7, the new one is 2.
        for (size_t g = 0; g < global.size() && transparent < 0; ++g)
            if (!taken[g])
                transparent = int(g);
        if (transparent < 0)
            return false;
        mapped[size_t(image.transparentIndex)] = transparent;
    }
    // Each index that occurs in the image has a mapping by now, so no pixel falls back to 0.
    for (uint8_t& index : image.indices)
        index = uint8_t(mapped[index] < 0 ? 0 : mapped[index]);
    image.palette = global;
    image.transparentIndex = transparent;
    return true;
}

} // namespace zxgif
