#include "host/png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "host/errors.h"
#include "host/output_file.h"

namespace zxgif {
namespace {

constexpr int kMaxPaletteEntries = 256;

bool hasPngSignature(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    png_byte signature[8] = {};
    return file && std::fread(signature, 1, sizeof signature, file.get()) == sizeof signature &&
           png_sig_cmp(signature, 0, sizeof signature) == 0;
}

void readPalettedPixels(png_image& image, Picture& picture)
{
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    std::vector<png_byte> colormap(kMaxPaletteEntries * 4);
    IndexedImage& out = picture.indexed;
    out.indices.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, colormap.data()))
        throw HostError(std::string("damaged PNG file: ") + image.message);
    for (png_uint_32 i = 0; i < image.colormap_entries && i < kMaxPaletteEntries; ++i) {
        const png_byte* c = &colormap[i * 4];
        out.palette.push_back({c[2], c[1], c[0], 0});
        if (c[3] == 0 && out.transparentIndex < 0)
            out.transparentIndex = int(i);
    }
    picture.paletted = true;
}

void readRgbaPixels(png_image& image, Picture& picture)
{
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.pixels.data(), 0, nullptr))
        throw HostError(std::string("damaged PNG file: ") + image.message);
}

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
        colormap[i * 4 + 3] = int(i) == image.transparentIndex ? 0 : 255;
    }
    return colormap;
}

void writePng(const std::string& path, png_image& image, const void* buffer, const void* colormap)
{
    writeWhole(path, [&](const std::string& temporary) {
        if (!png_image_write_to_file(&image, temporary.c_str(), 0, buffer, 0, colormap))
            throw HostError(path, std::string("cannot write PNG: ") + image.message);
    });
}

} // namespace

Picture readPng(const std::string& path)
{
    if (!hasPngSignature(path)) {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
        if (!file)
            throw HostError(errno == ENOENT ? "no such file" : "cannot open file");
        throw HostError("not a PNG file");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw HostError(std::string("damaged PNG file: ") + image.message);
    if (uint64_t(image.width) * image.height > kMaxPixels || image.width > 0xFFFF || image.height > 0xFFFF) {
        png_image_free(&image);
        throw HostError("the picture (" + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + ") is too large for a GIF page");
    }
    Picture picture;
    picture.indexed.width = picture.rgba.width = int(image.width);
    picture.indexed.height = picture.rgba.height = int(image.height);
    if (image.format & PNG_FORMAT_FLAG_COLORMAP)
        readPalettedPixels(image, picture);
    else
        readRgbaPixels(image, picture);
    return picture;
}

void writeIndexedPng(const std::string& path, const IndexedImage& indexed)
{
    checkSize(path, indexed.width, indexed.height);
    std::vector<png_byte> colormap = colormapOf(indexed);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(indexed.width);
    image.height = png_uint_32(indexed.height);
    image.format = PNG_FORMAT_RGBA_COLORMAP;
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
