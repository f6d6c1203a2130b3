/*
 * Turns a PNG file into a PngPicture through libpng's simplified API. readPng checks the
 * signature, lets libpng parse the header, refuses oversized pictures and then passes the open
 * png_image to one of two readers, depending on whether the file has a colour map. Each reader
 * sets the output format, sizes its buffer to match and finishes the read. Failures leave as
 * HostError.
 */
#include "host/png_read.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "host/host_error.h"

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

// Reads the palette through a temporary RGBA colour map, because alpha is what selects the
// transparent index. Only alpha 0 qualifies and the first such entry wins; an entry with alpha 128
// keeps its colour and loses its alpha.
void readPalettedPixels(png_image& image, PngPicture& picture)
{
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    std::vector<png_byte> colormap(kMaxPaletteEntries * 4);
    IndexedImage& out = picture.indexed;
    // PNG_IMAGE_SIZE depends on image.format, so the format has to be set before this.
    out.indices.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, colormap.data()))
        throw HostError(std::string("damaged PNG file: ") + image.message);
    for (png_uint_32 i = 0; i < image.colormap_entries && i < kMaxPaletteEntries; ++i) {
        const png_byte* c = &colormap[i * 4];
        // libpng delivers red, green, blue, alpha, while PaletteEntry starts with blue.
        out.palette.push_back({c[2], c[1], c[0], 0});
        if (c[3] == 0 && out.transparentIndex < 0)
            out.transparentIndex = int(i);
    }
    picture.paletted = true;
}

void readRgbaPixels(png_image& image, PngPicture& picture)
{
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.pixels.data(), 0, nullptr))
        throw HostError(std::string("damaged PNG file: ") + image.message);
}

} // namespace

PngPicture readPng(const std::string& path)
{
    if (!hasPngSignature(path)) {
        // Opening again sets errno afresh, which separates a missing or unreadable file from one
        // with the wrong first bytes.
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
        if (!file)
            throw HostError(errno == ENOENT ? "no such file" : "cannot open file");
        throw HostError("not a PNG file");
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw HostError(std::string("damaged PNG file: ") + image.message);
    // The 64-bit product cannot wrap, whereas 65536 x 65536 would give 0 in 32 bits. GIF stores
    // each side in 16 bits, hence 0xFFFF.
    if (uint64_t(image.width) * image.height > kMaxPixels || image.width > 0xFFFF || image.height > 0xFFFF) {
        // libpng releases its read state when a read fails or finishes; leaving between the two
        // calls needs this.
        png_image_free(&image);
        throw HostError("the picture (" + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + ") is too large for a GIF page");
    }
    PngPicture picture;
    picture.indexed.width = picture.rgba.width = int(image.width);
    picture.indexed.height = picture.rgba.height = int(image.height);
    if (image.format & PNG_FORMAT_FLAG_COLORMAP)
        readPalettedPixels(image, picture);
    else
        readRgbaPixels(image, picture);
    return picture;
}

} // namespace zxgif
