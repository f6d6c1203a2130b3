// Decoding whole files as a host does, page by page through fltInfo and
// fltLoad at 8 bits per pixel into a frame that every row is copied to,
// against giflib's DGifSlurp and, for reference, stb_image's GIF loader, on
// the same files in the same run. Also a large generated photograph-like
// page and a long generated animation.
//
//   bench_decode                      the table of times and ratios (with
//                                     --benchmark_repetitions=N, from the
//                                     mean of the repetitions)
//   bench_decode --once DECODER FILE  one decode of FILE (zxgif, giflib or
//                                     stb), for callgrind's instruction
//                                     counts, collected in decodeWith*
//   bench_decode --generate DIR       writes the two generated files to DIR
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ratio_reporter.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace fs = std::filesystem;

namespace {

// What a host keeps of a page: the rows copied into a frame, which it
// allocates for the page as giflib allocates its raster.
struct Frame {
    std::unique_ptr<uint8_t[]> pixels;
    int32_t width = 0;
};

int32_t copyRow(FileInfo*, BitmapDescriptor* bitmap, uint8_t* row, uint32_t, int32_t rowNumber,
                int32_t, uintptr_t userData)
{
    auto* frame = reinterpret_cast<Frame*>(userData);
    std::memcpy(frame->pixels.get() + size_t(rowNumber) * size_t(frame->width), row,
                size_t(bitmap->Width));
    return 1;
}

} // namespace

// Every page of the file; the number of pixels decoded.
[[gnu::noinline]] uint64_t decodeWithZxgif(const char* path)
{
    int32_t file = krnFileOpen(path, KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        throw std::runtime_error(std::string("cannot open ") + path);
    StreamState state{};
    Frame frame;
    uint64_t pixels = 0;
    for (int32_t page = 1;; ++page) {
        FileInfo info{};
        state.WantedPage = page;
        InfoParams infoParams{file, &info, &state, {page}};
        if (fltInfo(&infoParams) != FLT_OK || info.PageNumber != page)
            break;
        state.CursorPage = info.PageNumber;
        BitmapDescriptor bitmap{};
        bitmap.Width = info.Width;
        bitmap.Height = info.Height;
        bitmap.BitsPerPixel = 8;
        bitmap.BytesPerLine = (info.Width + 3) & ~3;
        frame.width = info.Width;
        frame.pixels.reset(new uint8_t[size_t(info.Width) * size_t(info.Height)]);
        LoadParams load{};
        load.FileName = path;
        load.Bitmap = &bitmap;
        load.Callback = copyRow;
        load.UserData = reinterpret_cast<uintptr_t>(&frame);
        load.FileInfo = &info;
        load.State = &state;
        load.Options.PageNumber = page;
        if (fltLoad(&load) != FLT_OK)
            throw std::runtime_error(std::string("zxgif cannot load ") + path);
        krnFreePaletteHandle(bitmap.Palette);
        pixels += uint64_t(info.Width) * uint64_t(info.Height);
    }
    krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return pixels;
}

[[gnu::noinline]] uint64_t decodeWithGiflib(const char* path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK)
        throw std::runtime_error(std::string("giflib cannot load ") + path);
    uint64_t pixels = 0;
    for (int i = 0; i < gif->ImageCount; ++i)
        pixels += uint64_t(gif->SavedImages[i].ImageDesc.Width) * uint64_t(gif->SavedImages[i].ImageDesc.Height);
    DGifCloseFile(gif, &error);
    return pixels;
}

// stb_image composites every frame into screen-sized RGBA: more work than
// the others do, shown for reference.
[[gnu::noinline]] uint64_t decodeWithStb(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, channels = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(bytes.data(), int(bytes.size()), &delays, &width,
                                                &height, &frames, &channels, 4);
    if (!pixels)
        throw std::runtime_error(std::string("stb cannot load ") + path);
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return uint64_t(width) * uint64_t(height) * uint64_t(frames);
}

namespace {

std::string generatedPath(const std::string& name)
{
    return (fs::temp_directory_path() / ("zxgif-decode-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// A smooth scene with fine grain, quantised to 256 colours: compresses
// about as badly as a dithered photograph does.
uint8_t sceneIndex(int x, int y, int t, std::mt19937& rng)
{
    double v = 128 + 55 * std::sin((x + 3 * t) / 140.0) * std::cos(y / 170.0) +
               35 * std::sin((x + y) / 45.0 + t * 0.1) + 20 * std::cos(x * y / 90000.0);
    v += int(rng() % 25) - 12;
    return uint8_t(std::fmin(255, std::fmax(0, v)));
}

std::string writeGenerated(const std::string& name, int width, int height, int frames)
{
    std::string path = generatedPath(name);
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        throw std::runtime_error("giflib cannot create " + path);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{GifByteType(i), GifByteType((i * 3) & 255), GifByteType(255 - i)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    std::mt19937 rng(1);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int t = 0; t < frames; ++t) {
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                row[size_t(x)] = sceneIndex(x, y, t, rng);
            EGifPutLine(gif, row.data(), width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return path;
}

struct BenchFile {
    std::string name;
    std::string path;
};

std::vector<BenchFile> benchFiles()
{
    std::vector<BenchFile> files;
    std::vector<std::string> paths;
    if (fs::is_directory(ZXGIF_CORPUS_DIR))
        for (auto& e : fs::recursive_directory_iterator(ZXGIF_CORPUS_DIR))
            if (e.path().extension() == ".gif")
                paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& p : paths) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(p.c_str(), &error);
        bool readable = gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
        if (gif)
            DGifCloseFile(gif, &error);
        if (readable) // damaged files measure failure paths, not decoding
            files.push_back({fs::relative(p, ZXGIF_CORPUS_DIR).string(), p});
    }
    files.push_back({"generated-4000x3000", writeGenerated("large.gif", 4000, 3000, 1)});
    files.push_back({"generated-320x240x300", writeGenerated("animation.gif", 320, 240, 300)});
    return files;
}

using Decoder = uint64_t (*)(const char*);

void runDecoder(benchmark::State& state, Decoder decode, const std::string& path)
{
    uint64_t pixels = 0;
    try {
        for (auto _ : state)
            benchmark::DoNotOptimize(pixels = decode(path.c_str()));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["pixels"] = double(pixels);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

// Each file's speed against giflib's and stb's, from the mean times of the
// run, and the geometric mean of the ratios to giflib.
void printSummary(const zxbench::RatioReporter& reporter, const std::vector<BenchFile>& files)
{
    std::printf("\n%-48s %14s %14s\n", "file", "zxgif/giflib", "zxgif/stb");
    double logSum = 0;
    double worst = 1e9;
    int n = 0;
    for (const BenchFile& f : files) {
        const double zx = reporter.milliseconds("zxgif/" + f.name);
        const double gl = reporter.milliseconds("giflib/" + f.name);
        const double stb = reporter.milliseconds("stb/" + f.name);
        if (zx <= 0 || gl <= 0)
            continue;
        const double vsGiflib = gl / zx;
        std::printf("%-48s %13.2fx %13.2fx\n", f.name.c_str(), vsGiflib, stb > 0 ? stb / zx : 0.0);
        logSum += std::log(vsGiflib);
        worst = std::min(worst, vsGiflib);
        n += 1;
    }
    if (n > 0)
        std::printf("%-48s %13.2fx   (lowest %.2fx)\n", "geometric mean", std::exp(logSum / n), worst);
}

int runOnce(const std::string& decoder, const char* path)
{
    std::map<std::string, Decoder> decoders = {
        {"zxgif", decodeWithZxgif}, {"giflib", decodeWithGiflib}, {"stb", decodeWithStb}};
    if (!decoders.count(decoder)) {
        std::fprintf(stderr, "bench_decode: unknown decoder %s\n", decoder.c_str());
        return 2;
    }
    uint64_t pixels = decoders[decoder](path);
    std::printf("%llu pixels\n", static_cast<unsigned long long>(pixels));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--once")
        return runOnce(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--generate") {
        std::string dir = argv[2];
        fs::copy_file(writeGenerated("large.gif", 4000, 3000, 1), dir + "/generated-4000x3000.gif",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(writeGenerated("animation.gif", 320, 240, 300),
                      dir + "/generated-320x240x300.gif", fs::copy_options::overwrite_existing);
        return 0;
    }
    std::vector<BenchFile> files = benchFiles();
    for (const BenchFile& f : files) {
        benchmark::RegisterBenchmark(("zxgif/" + f.name).c_str(), runDecoder, decodeWithZxgif, f.path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("giflib/" + f.name).c_str(), runDecoder, decodeWithGiflib, f.path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("stb/" + f.name).c_str(), runDecoder, decodeWithStb, f.path)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, files);
    benchmark::Shutdown();
    for (const BenchFile& f : files)
        if (f.name.rfind("generated-", 0) == 0)
            fs::remove(f.path);
    return 0;
}
