/*
 * Writes and reads whole PNG files through libpng. Both public writers go through writePng and
 * differ in colour type, palette and bytes per pixel; the reader decodes the picture in one call
 * and copies what it needs into a PngContent. libpng reports an error by jumping back to the
 * setjmp, where the structs are destroyed and the error becomes a std::runtime_error.
 */
#include "png_oracle.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace zxtest {
namespace {

// Closes the file on leaving the scope, also by an exception. A failed open throws in the
// constructor, so the destructor does not run with a null handle.
struct File {
    FILE* f;
    File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode))
    {
        if (!f)
            throw std::runtime_error("cannot open " + path);
    }
    ~File() { std::fclose(f); }
};

// samples must hold height * width * channels bytes, rows top first without padding; the size is
// not checked here.
void writePng(const std::string& path, int width, int height, int colorType,
              const std::vector<std::array<uint8_t, 3>>& palette, const std::vector<uint8_t>& alphas,
              const std::vector<uint8_t>& samples, int channels)
{
    File file(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (auto& c : palette)
        plte.push_back({c[0], c[1], c[2]});
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, plte.data(), int(plte.size()));
    // The list may be shorter than the palette: PNG takes the entries past its end as opaque.
    if (!alphas.empty())
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    // Writes the chunks set above, so palette and transparency have to be set before this and the
    // rows come after it.
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, samples.data() + size_t(y) * size_t(width) * size_t(channels));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

} // namespace

PngContent readPngFile(const std::string& path)
{
    File file(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot read PNG " + path);
    }
    png_init_io(png, file.f);
    // Packing spreads samples of 1, 2 or 4 bits to a byte each, so a row can be copied as it is.
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    PngContent content;
    content.width = int(png_get_image_width(png, info));
    content.height = int(png_get_image_height(png, info));
    content.colorType = png_get_color_type(png, info);
    content.bitDepth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries))
        for (int i = 0; i < entries; ++i)
            content.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    // alphas is null when the tRNS chunk of an unpaletted file names a colour instead of a table.
    if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas)
        content.alphas.assign(alphas, alphas + alphaCount);
    // The rows belong to libpng and go with the read struct, hence the copy before it is
    // destroyed.
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    for (int y = 0; y < content.height; ++y)
        content.samples.insert(content.samples.end(), rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return content;
}

void writeRgbaPngFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba)
{
    writePng(path, width, height, PNG_COLOR_TYPE_RGBA, {}, {}, rgba, 4);
}

void writePalettedPngFile(const std::string& path, int width, int height,
                          const std::vector<std::array<uint8_t, 3>>& palette,
                          const std::vector<uint8_t>& alphas, const std::vector<uint8_t>& indices)
{
    writePng(path, width, height, PNG_COLOR_TYPE_PALETTE, palette, alphas, indices, 1);
}

} // namespace zxtest
