#include "host/png.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/errors.h"
#include "host/loaded_libraries.h"
#include "host/output_file.h"
#include "host/standard_streams.h"

namespace zxgif {
namespace {

constexpr int kMaxPaletteEntries = 256;

// Returns libpng's calls; throws HostError when libpng cannot be loaded,
// which can happen only on the first call of the process.
const PngCalls& libpng()
{
    if (const PngCalls* calls = pngCalls())
        return *calls;
    throw HostError("cannot read or write PNG: libpng cannot be loaded");
}

// Frees what libpng's simplified reader holds, on every way out.
struct PngReadGuard {
    png_image& image;
    ~PngReadGuard() { libpng().png_image_free(&image); }
};

bool isPng(const uint8_t* bytes, size_t count)
{
    const PngCalls& lib = libpng();
    return count >= 8 && lib.png_sig_cmp(bytes, 0, 8) == 0;
}

// Reads the rest of a stream after the bytes already read from it.
void readRest(FILE* stream, std::vector<uint8_t>& bytes)
{
    uint8_t buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (std::ferror(stream))
        throw HostError("cannot read: " + std::string(std::strerror(errno)));
}

// Starts reading a PNG from the file, or from bytes in memory: standard
// input, or a file that cannot seek back to its start, such as a pipe.
// Throws HostError for anything that is not a PNG.
void beginRead(png_image& image, FILE* file, std::vector<uint8_t>& bytes)
{
    const PngCalls& lib = libpng();
    if (file) {
        uint8_t signature[8] = {};
        size_t got = std::fread(signature, 1, sizeof signature, file);
        if (!isPng(signature, got))
            throw HostError("not a PNG file");
        if (std::fseek(file, 0, SEEK_SET) != 0) {
            bytes.assign(signature, signature + got);
            readRest(file, bytes);
            file = nullptr;
        }
    }
    if (!file && !isPng(bytes.data(), bytes.size()))
        throw HostError("not a PNG file");
    bool begun = file ? lib.png_image_begin_read_from_stdio(&image, file)
                      : lib.png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    if (!begun)
        throw HostError(std::string("damaged PNG file: ") + image.message);
}

void readPalettedPixels(png_image& image, Picture& picture)
{
    const PngCalls& lib = libpng();
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    std::vector<png_byte> colormap(kMaxPaletteEntries * 4);
    IndexedImage& out = picture.indexed;
    out.indices.resize(PNG_IMAGE_SIZE(image));
    if (!lib.png_image_finish_read(&image, nullptr, out.indices.data(), 0, colormap.data()))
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
    const PngCalls& lib = libpng();
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!lib.png_image_finish_read(&image, nullptr, picture.rgba.pixels.data(), 0, nullptr))
        throw HostError(std::string("damaged PNG file: ") + image.message);
}

void checkSize(const std::string& path, int width, int height)
{
    if (width <= 0 || height <= 0)
        throw HostError(path, "a PNG cannot hold a picture of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels");
}

// Returns the palette as RGBA entries, long enough for every index the
// image uses; an index past the page's palette shows black, as GIF viewers
// show it.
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

// Writes through the simplified writer to path, whole or not at all, or to
// standard output for "-". libpng words a failed write "Write Error"; a
// stream that failed keeps the system's reason, such as a full disk.
void writePng(const std::string& path, png_image& image, const void* buffer, const void* colormap)
{
    const PngCalls& lib = libpng();
    if (isStandardStream(path)) {
        std::fflush(stdout);
        if (!lib.png_image_write_to_stdio(&image, stdout, 0, buffer, 0, colormap) || std::fflush(stdout) != 0)
            throw HostError(path, std::string("cannot write PNG to standard output: ") + image.message);
        return;
    }
    writeWholeStream(path, [&](FILE* out) {
        if (!lib.png_image_write_to_stdio(&image, out, 0, buffer, 0, colormap))
            throw HostError(path, std::string("cannot write PNG: ") +
                                      (std::ferror(out) ? std::strerror(errno) : image.message));
    });
}

// Keeps libpng's failure for the caller. The error callback must not throw
// through libpng's C frames, so it records the message and jumps.
struct PngFailure {
    char message[256] = "";
};

void recordPngError(png_structp png, png_const_charp message)
{
    const PngCalls& lib = libpng();
    auto* failure = static_cast<PngFailure*>(lib.png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    lib.png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Writes an RGBA PNG one row at a time from rows.pixels, or from one row of
// zeros when there are none. Holds nothing with a destructor across the
// setjmp, so that libpng's jump out of a failure skips nothing.
bool writeRgbaRows(FILE* out, const RgbaRows& rows, const uint8_t* zeros, PngFailure& failure)
{
    const PngCalls& lib = libpng();
    png_structp png = lib.png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, recordPngError, ignorePngWarning);
    if (!png)
        return false;
    png_infop info = lib.png_create_info_struct(png);
    if (!info || setjmp(*lib.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib.png_destroy_write_struct(&png, &info);
        return false;
    }
    lib.png_init_io(png, out);
    lib.png_set_IHDR(png, info, png_uint_32(rows.width), png_uint_32(rows.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib.png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    lib.png_write_info(png, info);
    const size_t stride = size_t(rows.width) * 4;
    for (int y = 0; y < rows.height; ++y)
        lib.png_write_row(png, rows.pixels ? rows.pixels + size_t(y) * stride : zeros);
    lib.png_write_end(png, nullptr);
    lib.png_destroy_write_struct(&png, &info);
    return true;
}

void writeRgbaRowsTo(FILE* out, const std::string& path, const RgbaRows& rows)
{
    std::vector<uint8_t> zeros(rows.pixels ? 0 : size_t(rows.width) * 4);
    PngFailure failure;
    if (!writeRgbaRows(out, rows, zeros.data(), failure) || std::fflush(out) != 0 || std::ferror(out))
        throw HostError(path, std::string("cannot write PNG: ") +
                                  (failure.message[0] && !std::ferror(out) ? failure.message : std::strerror(errno)));
}

} // namespace

Picture readPng(const std::string& path, uint64_t maxMemory)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
    std::vector<uint8_t> bytes;
    if (isStandardStream(path)) {
        readRest(stdin, bytes);
    } else {
        file.reset(std::fopen(path.c_str(), "rb"));
        if (!file)
            throw HostError(whyUnreadable(path));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngReadGuard guard{image};
    beginRead(image, file.get(), bytes);
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        throw HostError("the picture (" + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + ") is too large for a GIF page");
    checkMemory("the picture", image.width, image.height, kBytesPerPixelToAdd, maxMemory);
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

void writeRgbaPng(const std::string& path, const RgbaRows& rows)
{
    checkSize(path, rows.width, rows.height);
    if (isStandardStream(path)) {
        std::fflush(stdout);
        writeRgbaRowsTo(stdout, path, rows);
        return;
    }
    writeWholeStream(path, [&](FILE* out) { writeRgbaRowsTo(out, path, rows); });
}

} // namespace zxgif
