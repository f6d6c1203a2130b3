/*
 * Writes indexed and RGBA pictures as PNG files through libpng's simplified API. Both public
 * functions check the size, describe the picture in a png_image and pass it to writePng, which
 * runs libpng inside writeWhole. The indexed path first builds an RGBA colour map, whose alpha
 * carries the transparent index.
 */
#include "host/png_write.h"

#include <png.h>

#include <algorithm>

#include "host/host_error.h"
#include "host/output_file.h"

namespace zxgif {
namespace {

void checkSize(const std::string& path, int width, int height)
{
    if (width <= 0 || height <= 0)
        throw HostError(path, "a PNG cannot hold a picture of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels");
}

// The palette as RGBA entries, long enough for every index the image uses:
// an index past the page's palette shows black, as GIF viewers show it.
std::vector<png_byte> colormapOf(const IndexedImage& image)
{
    // At least one entry, even for an empty palette. With 4 palette entries and a highest index of
    // 9, the map grows to 10 entries, and 4 to 9 stay black.
    size_t entries = std::max<size_t>(image.palette.size(), 1);
    for (uint8_t index : image.indices)
        entries = std::max<size_t>(entries, size_t(index) + 1);
    std::vector<png_byte> colormap(entries * 4, 0);
    for (size_t i = 0; i < entries; ++i) {
        if (i < image.palette.size()) {
            colormap[i * 4] = image.palette[i].Red;
            colormap[i * 4 + 1] = image.palette[i].Green;
            colormap[i * 4 + 2] = image.palette[i].Blue;
        }
        // A negative transparentIndex matches no entry, so the whole map is then opaque.
        colormap[i * 4 + 3] = int(i) == image.transparentIndex ? 0 : 255;
    }
    return colormap;
}

// buffer must hold the full picture at image.format, since libpng reads as many bytes as width and
// height imply. The row stride of 0 means rows packed without padding.
void writePng(const std::string& path, png_image& image, const void* buffer, const void* colormap)
{
    writeWhole(path, [&](const std::string& temporary) {
        // libpng writes to the temporary name, but the error names the path that the user gave.
        if (!png_image_write_to_file(&image, temporary.c_str(), 0, buffer, 0, colormap))
            throw HostError(path, std::string("cannot write PNG: ") + image.message);
    });
}

} // namespace

void writeIndexedPng(const std::string& path, const IndexedImage& indexed)
{
    checkSize(path, indexed.width, indexed.height);
    std::vector<png_byte> colormap = colormapOf(indexed);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(indexed.width);
    image.height = png_uint_32(indexed.height);
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    // Four bytes make one entry: a map of 40 bytes has 10.
    image.colormap_entries = png_uint_32(colormap.size() / 4);
    writePng(path, image, indexed.indices.data(), colormap.data());
}

void writeRgbaPng(const std::string& path, const RgbaImage& rgba)
{
    checkSize(path, rgba.width, rgba.height);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(rgba.width);
    image.height = png_uint_32(rgba.height);
    image.format = PNG_FORMAT_RGBA;
    writePng(path, image, rgba.pixels.data(), nullptr);
}

} // namespace zxgif
