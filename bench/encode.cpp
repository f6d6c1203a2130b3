// LZW encoding against giflib's EGifPutLine on the same indices, in the same
// run: the corpus images and a large photographic-like picture, at 8 bits
// per pixel. Prints each picture's throughput and output size for both, the
// ratios and their geometric mean.
//
//   bench_encode                       timings and the summary table
//   bench_encode --once [FILTER]       one encoding of each picture, for
//                                      valgrind --tool=callgrind
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encode/lzw_encode.h"
#include "zxgif/kernel.h"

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
Picture photographicPicture(int width, int height)
{
    Picture p;
    p.name = "generated-4000x3000";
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

// ---- zxgif: lzwEncodeImage pulling rows from a host as the save driver does.

int32_t serveRow(BitmapDescriptor*, BitmapDescriptor* saveBitmap, uint8_t* row, int32_t rowIndex,
                 int32_t, uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    const Picture& picture = *reinterpret_cast<const Picture*>(data1);
    std::memcpy(row, picture.indices.data() + size_t(rowIndex) * size_t(picture.width),
                size_t(saveBitmap->Width));
    return FLT_OK;
}

struct ZxgifEncoder {
    std::vector<uint8_t> row;
    std::vector<int32_t> hashTable = std::vector<int32_t>(kLzwHashSize);
    std::vector<uint32_t> codeTable = std::vector<uint32_t>(kLzwHashSize);
    PaletteInfo palette{};
    std::string path = outputPath("zxgif");

    // Returns the bytes of image data written.
    size_t encode(const Picture& picture)
    {
        BitmapDescriptor bitmap{};
        bitmap.Width = picture.width;
        bitmap.Height = picture.height;
        bitmap.BitsPerPixel = 8;
        bitmap.BytesPerLine = picture.width;
        row.resize(size_t(picture.width));
        SaveParams params{};
        params.Bitmap = &bitmap;
        params.BitsPerPixel = 8;
        params.RowCallback = serveRow;
        params.CallbackData1 = reinterpret_cast<uintptr_t>(&picture);
        LzwEncoder encoder{};
        encoder.maxBits = 12;
        encoder.codeCeiling = 4096;
        encoder.hashSize = kLzwHashSize;

        const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE);
        lzwEncodeImage(&params, &encoder, 9, file, &bitmap, &bitmap, row.data(), 0,
                       params.CallbackData1, 0, hashTable.data(), codeTable.data(), &palette);
        const uint32_t size = krnFileSeek(file, 0, KRN_SEEK_CUR);
        krnFileClose(file);
        return size;
    }
};

// ---- giflib: a whole file through EGifPutLine, row by row.

struct GiflibEncoder {
    std::string path = outputPath("giflib");
    ColorMapObject* map = GifMakeMapObject(256, nullptr);

    ~GiflibEncoder() { GifFreeMapObject(map); }

    // Returns the bytes of image data written: the file less its header,
    // colour table, descriptor, code size byte, terminator and trailer.
    size_t encode(const Picture& picture)
    {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr);
        GifPixelType* pixels = const_cast<GifPixelType*>(picture.indices.data());
        for (int y = 0; y < picture.height; ++y)
            EGifPutLine(gif, pixels + size_t(y) * size_t(picture.width), picture.width);
        EGifCloseFile(gif, &error);
        return size_t(std::filesystem::file_size(path)) - (13 + 768 + 10 + 1 + 1 + 1);
    }
};

struct Result {
    double seconds = 0; // per encoding
    size_t bytes = 0;
};
std::map<std::string, std::map<std::string, Result>> results; // picture → coder → result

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
    results[picture->name][coder].bytes = bytes;
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            const std::string coder = name.substr(0, slash);
            const std::string picture = name.substr(slash + 1);
            results[picture][coder].seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary()
{
    std::printf("\n%-36s %10s %10s %7s %11s %11s %8s\n", "picture (8 bpp)", "zxgif MP/s",
                "giflib MP/s", "speed", "zxgif bytes", "giflib bytes", "size");
    double logSum = 0;
    int count = 0;
    for (const Picture& p : pictures()) {
        const auto& r = results[p.name];
        if (!r.count("zxgif") || !r.count("giflib") || r.at("zxgif").seconds <= 0)
            continue;
        const Result& zx = r.at("zxgif");
        const Result& gl = r.at("giflib");
        const double mp = double(p.indices.size()) / 1e6;
        const double speed = gl.seconds / zx.seconds;
        logSum += std::log(speed);
        ++count;
        std::printf("%-36s %10.1f %10.1f %6.2fx %11zu %11zu %+7.2f%%\n", p.name.c_str(),
                    mp / zx.seconds, mp / gl.seconds, speed, zx.bytes, gl.bytes,
                    100.0 * (double(zx.bytes) / double(gl.bytes) - 1.0));
    }
    if (count > 0)
        std::printf("geometric mean of the speed ratios over %d pictures: %.2fx\n", count,
                    std::exp(logSum / count));
}

} // namespace

int main(int argc, char** argv)
{
    const bool once = argc > 1 && std::strcmp(argv[1], "--once") == 0;
    if (once) {
        // A fixed amount of work per picture and coder, for callgrind's counts.
        const std::string filter = argc > 2 ? argv[2] : "";
        ZxgifEncoder zx;
        GiflibEncoder gl;
        for (const Picture& p : pictures()) {
            if (p.name.find(filter) == std::string::npos)
                continue;
            const size_t a = zx.encode(p), b = gl.encode(p);
            std::printf("%s: %zu pixels, zxgif %zu bytes, giflib %zu bytes\n", p.name.c_str(),
                        p.indices.size(), a, b);
        }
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
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary();
    benchmark::Shutdown();
    return 0;
}
