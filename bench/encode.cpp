// LZW encoding against giflib's EGifPutLine on the same indices, in the same
// run: the corpus images and a large photographic-like picture, at 8 bits
// per pixel. Prints each picture's throughput and output size for both, the
// ratios and their geometric mean.
//
// Both write a new file holding the same blocks (screen, global table of
// 256 colours, graphic control extension, image), removed before each run so
// that no encoding pays for truncating the one before.
//
//   bench_encode                       timings and the summary table
//   bench_encode --once CODER [FILTER] one encoding of each picture whose
//                                      name holds FILTER, by zxgif or giflib;
//                                      for callgrind's instruction counts:
//     valgrind --tool=callgrind --toggle-collect='*countedEncode*'
//              bench_encode --once zxgif generated
//   (scripts/bench-encode-ir makes the table of instructions per pixel)
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ratio_reporter.h"
#include "zxgif/filter.h"

namespace {

struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
};

std::vector<Picture> corpusPictures()
{
    std::vector<Picture> pictures;
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(ZXGIF_CORPUS_DIR))
        for (const auto& e : std::filesystem::directory_iterator(ZXGIF_CORPUS_DIR))
            if (e.path().extension() == ".gif")
                paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif)
            continue;
        if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
            const SavedImage& image = gif->SavedImages[0];
            Picture p;
            p.name = path.stem().string();
            p.width = image.ImageDesc.Width;
            p.height = image.ImageDesc.Height;
            p.indices.assign(image.RasterBits, image.RasterBits + size_t(p.width) * size_t(p.height));
            if (p.width * p.height >= 1000)
                pictures.push_back(std::move(p));
        }
        DGifCloseFile(gif, &error);
    }
    return pictures;
}

// Smooth colour fields with edges, fine texture and grain, quantized to a
// 6 × 7 × 6 colour cube: about as hard for an LZW coder as a photograph
// reduced to 256 colours (harvesters.gif takes 6.5 bits a pixel).
constexpr const char* kGeneratedName = "generated-4000x3000";

Picture photographicPicture(int width, int height)
{
    Picture p;
    p.name = kGeneratedName;
    p.width = width;
    p.height = height;
    p.indices.resize(size_t(width) * size_t(height));
    uint32_t seed = 2463534242u;
    auto grain = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return double(seed & 0xFFFF) / 65536.0 - 0.5;
    };
    auto level = [](double c, int levels) { return std::clamp(int(c * levels), 0, levels - 1); };
    std::vector<double> columnWave(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columnWave[size_t(x)] = std::sin(x * 0.07);
    for (int y = 0; y < height; ++y) {
        const double v = y / double(height);
        const double rowWave = std::sin(y * 0.05);
        for (int x = 0; x < width; ++x) {
            const double u = x / double(width);
            const double edge = (u - 0.4) * (u - 0.4) + (v - 0.5) * (v - 0.5) < 0.06 ? 0.3 : 0.0;
            const double texture = 0.06 * columnWave[size_t(x)] * rowWave;
            const double r = 0.2 + 0.6 * u * v + edge + texture + 0.3 * grain();
            const double g = 0.7 - 0.5 * v * v + texture + 0.3 * grain();
            const double b = 0.3 + 0.4 * u * (1 - u) - edge + 0.3 * grain();
            p.indices[size_t(y) * size_t(width) + size_t(x)] =
                uint8_t((level(r, 6) * 7 + level(g, 7)) * 6 + level(b, 6));
        }
    }
    return p;
}

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = [] {
        std::vector<Picture> v = corpusPictures();
        v.push_back(photographicPicture(4000, 3000));
        return v;
    }();
    return all;
}

std::string outputPath(const char* who)
{
    return (std::filesystem::temp_directory_path() / ("bench-encode-" + std::string(who) + ".gif"))
        .string();
}

// The palette both coders write: a grey ramp of 256 entries.
PaletteEntry greyEntry(int k) { return PaletteEntry{uint8_t(k), uint8_t(k), uint8_t(k), 0}; }

// ---- zxgif: fltSave writing a new file, from a host that copies each row
// out of the picture as it is asked for.

struct SaveHost {
    const Picture* picture = nullptr;
    BitmapDescriptor bitmap{};
    PaletteInfo palette{};
};

int32_t prepareSave(BitmapDescriptor*, BitmapDescriptor** saveBitmap, int32_t, uint32_t*, int32_t,
                    int32_t, uintptr_t data1, uintptr_t, PaletteInfo** palette)
{
    SaveHost& host = *reinterpret_cast<SaveHost*>(data1);
    *saveBitmap = &host.bitmap;
    *palette = &host.palette;
    return FLT_OK;
}

int32_t releaseSave(BitmapDescriptor*, BitmapDescriptor**, uint32_t*, uintptr_t*, PaletteInfo**)
{
    return FLT_OK;
}

int32_t serveRow(BitmapDescriptor*, BitmapDescriptor* saveBitmap, uint8_t* row, int32_t rowIndex,
                 int32_t, uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    const Picture& picture = *reinterpret_cast<SaveHost*>(data1)->picture;
    std::memcpy(row, picture.indices.data() + size_t(rowIndex) * size_t(picture.width),
                size_t(saveBitmap->Width));
    return FLT_OK;
}

struct ZxgifEncoder {
    std::string path = outputPath("zxgif");
    SaveHost host;
    CommentRecord noComment{};

    // Returns the size of the file written.
    [[gnu::noinline]] size_t encode(const Picture& picture)
    {
        std::filesystem::remove(path);
        host.picture = &picture;
        host.bitmap = BitmapDescriptor{};
        host.bitmap.Width = picture.width;
        host.bitmap.Height = picture.height;
        host.bitmap.BitsPerPixel = 8;
        host.bitmap.BytesPerLine = picture.width;
        for (int k = 0; k < 256; ++k)
            host.palette.Palette[k] = greyEntry(k);
        host.palette.ColorsUsed = 256;
        SaveParams params{};
        params.FileName = path.c_str();
        params.Bitmap = &host.bitmap;
        params.BitsPerPixel = 8;
        params.CallbackData1 = reinterpret_cast<uintptr_t>(&host);
        params.PrepareCallback = prepareSave;
        params.ReleaseCallback = releaseSave;
        params.RowCallback = serveRow;
        params.Comment = &noComment;
        if (fltSave(&params) != FLT_OK)
            throw std::runtime_error("fltSave cannot write " + path);
        return size_t(std::filesystem::file_size(path));
    }
};

// ---- giflib: the same file (screen, global table, graphic control
// extension, image) through EGifPutLine, row by row.

struct GiflibEncoder {
    std::string path = outputPath("giflib");
    ColorMapObject* map = greyMap();

    ~GiflibEncoder() { GifFreeMapObject(map); }

    static ColorMapObject* greyMap()
    {
        GifColorType colors[256];
        for (int k = 0; k < 256; ++k)
            colors[k] = GifColorType{GifByteType(k), GifByteType(k), GifByteType(k)};
        return GifMakeMapObject(256, colors);
    }

    // Returns the size of the file written.
    [[gnu::noinline]] size_t encode(const Picture& picture)
    {
        std::filesystem::remove(path);
        int error = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        if (!gif)
            throw std::runtime_error("giflib cannot create " + path);
        EGifSetGifVersion(gif, true);
        EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map);
        const GifByteType control[4] = {0, 0, 0, 0};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control);
        EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr);
        GifPixelType* pixels = const_cast<GifPixelType*>(picture.indices.data());
        for (int y = 0; y < picture.height; ++y)
            EGifPutLine(gif, pixels + size_t(y) * size_t(picture.width), picture.width);
        if (EGifCloseFile(gif, &error) != GIF_OK)
            throw std::runtime_error("giflib cannot write " + path);
        return size_t(std::filesystem::file_size(path));
    }
};

std::map<std::string, std::map<std::string, size_t>> fileBytes; // picture → coder → bytes

template <typename Encoder>
void encodeBenchmark(benchmark::State& state, const Picture* picture, const char* coder)
{
    Encoder encoder;
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = encoder.encode(*picture));
    const double pixels = double(picture->indices.size());
    state.SetBytesProcessed(int64_t(pixels) * int64_t(state.iterations())); // one byte a pixel
    state.counters["out_bytes"] = double(bytes);
    fileBytes[picture->name][coder] = bytes;
}

void printSummary(const zxbench::RatioReporter& reporter)
{
    std::printf("\n%-36s %10s %10s %7s %11s %11s %8s\n", "picture (8 bpp)", "zxgif MP/s",
                "giflib MP/s", "speed", "zxgif bytes", "giflib bytes", "size");
    double logSum = 0;
    int count = 0;
    for (const Picture& p : pictures()) {
        const double zx = reporter.milliseconds("zxgif/" + p.name);
        const double gl = reporter.milliseconds("giflib/" + p.name);
        if (zx <= 0 || gl <= 0)
            continue;
        const size_t zxBytes = fileBytes[p.name]["zxgif"];
        const size_t glBytes = fileBytes[p.name]["giflib"];
        const double pixelsPerMs = double(p.indices.size()) / 1e3; // MP/s at 1 ms
        const double speed = gl / zx;
        logSum += std::log(speed);
        ++count;
        std::printf("%-36s %10.1f %10.1f %6.2fx %11zu %11zu %+7.2f%%\n", p.name.c_str(),
                    pixelsPerMs / zx, pixelsPerMs / gl, speed, zxBytes, glBytes,
                    100.0 * (double(zxBytes) / double(glBytes) - 1.0));
    }
    if (count > 0)
        std::printf("geometric mean of the speed ratios over %d pictures: %.2fx\n", count,
                    std::exp(logSum / count));
}

} // namespace

// The encoding callgrind counts.
template <typename Encoder>
[[gnu::noinline]] size_t countedEncode(Encoder& encoder, const Picture& picture)
{
    return encoder.encode(picture);
}

// One encoding of each picture whose name holds filter, by one coder, after
// one that binds the libraries' symbols and warms the allocator.
template <typename Encoder>
void encodeOnce(const std::string& filter)
{
    // The large picture only when asked for: making it costs more than
    // encoding the corpus under valgrind.
    std::vector<Picture> chosen = corpusPictures();
    if (std::string(kGeneratedName).find(filter) != std::string::npos)
        chosen.push_back(photographicPicture(4000, 3000));
    Encoder encoder;
    for (const Picture& p : chosen)
        if (p.name.find(filter) != std::string::npos)
            if (encoder.encode(p) > 0)
                std::printf("%s: %zu pixels, %zu bytes\n", p.name.c_str(), p.indices.size(),
                            countedEncode(encoder, p));
}

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--once") == 0) {
        const std::string coder = argv[2];
        const std::string filter = argc > 3 ? argv[3] : "";
        if (coder == "zxgif")
            encodeOnce<ZxgifEncoder>(filter);
        else if (coder == "giflib")
            encodeOnce<GiflibEncoder>(filter);
        else
            return 2;
        return 0;
    }
    for (const Picture& p : pictures()) {
        benchmark::RegisterBenchmark(("zxgif/" + p.name).c_str(), encodeBenchmark<ZxgifEncoder>, &p,
                                     "zxgif")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("giflib/" + p.name).c_str(), encodeBenchmark<GiflibEncoder>,
                                     &p, "giflib")
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
