// Decoding whole files as a host does, page by page through fltInfo and
// fltLoad at 8 bits per pixel into a frame that every row is copied to,
// against giflib reading the same file (DGifOpenFileName and DGifSlurp)
// and, for reference, stb_image's GIF loader, on the same files in the
// same run: every file of the corpus, damaged ones too (each decoder reads
// as far as it can), and four generated pictures: a photograph and a
// diagram of 4000 x 3000, a screen of 1920 x 1080 and a 300-frame
// animation of 640 x 480.
//
//   bench_decode                      the table of times and ratios (with
//                                     --benchmark_repetitions=N, from the
//                                     mean of the repetitions)
//   bench_decode --once DECODER FILE [TIMES]
//                                     TIMES decodes of FILE (one unless
//                                     given) with zxgif, giflib or stb, for
//                                     callgrind's instruction counts, which
//                                     decodeWith* collects, and profilers
//   bench_decode --generate DIR       writes the generated pictures to DIR
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

#include "support/giflib_writer.h"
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

// Every page of the file, up to the first that fails to load; the number
// of pixels of the pages loaded.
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
        int32_t result = fltLoad(&load);
        krnFreePaletteHandle(bitmap.Palette);
        if (result != FLT_OK)
            break;
        pixels += uint64_t(info.Width) * uint64_t(info.Height);
    }
    krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return pixels;
}

// The images giflib reads whole; DGifSlurp stops at the first damage.
[[gnu::noinline]] uint64_t decodeWithGiflib(const char* path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path, &error);
    if (!gif)
        throw std::runtime_error(std::string("giflib cannot open ") + path);
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return 0;
    }
    uint64_t pixels = 0;
    for (int i = 0; i < gif->ImageCount; ++i)
        pixels += uint64_t(gif->SavedImages[i].ImageDesc.Width) * uint64_t(gif->SavedImages[i].ImageDesc.Height);
    DGifCloseFile(gif, &error);
    return pixels;
}

// stb_image composites every frame into screen-sized RGBA: more work than
// the others do, shown for reference. A file it refuses counts 0 pixels.
[[gnu::noinline]] uint64_t decodeWithStb(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, channels = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(bytes.data(), int(bytes.size()), &delays, &width,
                                                &height, &frames, &channels, 4);
    if (!pixels)
        return 0;
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return uint64_t(width) * uint64_t(height) * uint64_t(frames);
}

namespace {

// A smooth scene with fine grain, quantised to 256 colours: compresses
// about as badly as a dithered photograph does.
uint8_t photoIndex(int x, int y, int t, std::mt19937& rng)
{
    double v = 128 + 55 * std::sin((x + 3 * t) / 140.0) * std::cos(y / 170.0) +
               35 * std::sin((x + y) / 45.0 + t * 0.1) + 20 * std::cos(x * y / 90000.0);
    v += int(rng() % 25) - 12;
    return uint8_t(std::fmin(255, std::fmax(0, v)));
}

// A diagram: areas of one colour hundreds of pixels wide, rings around a
// centre and a grid of thin lines, in 16 colours. Its strings run to
// hundreds of indices.
uint8_t diagramIndex(int x, int y, int, std::mt19937&)
{
    if (x % 250 == 0 || y % 150 == 0)
        return 15;
    int dx = x - 2000;
    int dy = y - 1500;
    int r2 = dx * dx + dy * dy;
    if (r2 < 900 * 900)
        return uint8_t(10 + (r2 / 40000) % 4);
    return uint8_t((x / 500 + 3 * (y / 375)) % 10);
}

// A screen: windows of one colour on a plain desktop, with lines of text
// (8 x 18 cells, glyphs of scattered pixels) in them: long strings in the
// margins, short ones in the text.
uint8_t screenIndex(int x, int y, int, std::mt19937&)
{
    bool inWindow = (x >= 80 && x < 1100 && y >= 60 && y < 1000) ||
                    (x >= 1200 && x < 1860 && y >= 200 && y < 700);
    if (!inWindow)
        return 1;
    if (y % 200 < 24)
        return 4; // a title bar
    int line = y / 18;
    int cell = x / 8;
    uint32_t glyph = uint32_t(line * 7919 + cell * 104729) % 97;
    bool text = y % 18 < 12 && (cell + line) % 37 > 3 && glyph > 5;
    if (!text)
        return 7;
    uint32_t bit = (glyph * 2654435761u) >> ((x % 8) * 3 + (y % 18)) & 1;
    return bit ? 0 : 7;
}

// A picture that bench_decode writes with giflib before the run.
struct GeneratedPicture {
    const char* name;
    int width;
    int height;
    int frames;
    uint8_t (*index)(int x, int y, int frame, std::mt19937& rng);
};

const GeneratedPicture kGeneratedPictures[] = {
    {"generated-photo-4000x3000", 4000, 3000, 1, photoIndex},
    {"generated-diagram-4000x3000", 4000, 3000, 1, diagramIndex},
    {"generated-screen-1920x1080", 1920, 1080, 1, screenIndex},
    {"generated-animation-640x480x300", 640, 480, 300, photoIndex},
};

std::string writeGenerated(const GeneratedPicture& picture, const std::string& path)
{
    GifFileType* gif = zxbench::startGiflibFile(path, picture.width, picture.height, [](int i) {
        return GifColorType{GifByteType(i), GifByteType((i * 3) & 255), GifByteType(255 - i)};
    });
    std::mt19937 rng(1);
    std::vector<GifPixelType> row(static_cast<size_t>(picture.width));
    for (int t = 0; t < picture.frames; ++t) {
        EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x)
                row[size_t(x)] = picture.index(x, y, t, rng);
            EGifPutLine(gif, row.data(), picture.width);
        }
    }
    zxbench::finishGiflibFile(gif, path);
    return path;
}

struct BenchFile {
    std::string name;
    std::string path;
};

void writeGeneratedPictures(const std::string& dir)
{
    for (const GeneratedPicture& picture : kGeneratedPictures)
        writeGenerated(picture, dir + "/" + picture.name + ".gif");
}

// The generated pictures, written into dir by another run of this program:
// the hundred megabytes giflib allocates and frees to write them would
// leave this process's heap unlike a host's before the first decode.
void generateInChild(const std::string& dir)
{
    std::string self = fs::read_symlink("/proc/self/exe").string();
    const char* args[] = {self.c_str(), "--generate", dir.c_str(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, const_cast<char* const*>(args),
                    environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot write the generated pictures into " + dir);
}

// Every GIF of the corpus, then the generated pictures in dir.
std::vector<BenchFile> benchFiles(const std::string& dir)
{
    std::vector<BenchFile> files;
    std::vector<std::string> paths;
    for (auto& e : fs::recursive_directory_iterator(ZXGIF_CORPUS_DIR))
        if (e.path().extension() == ".gif")
            paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& p : paths)
        files.push_back({fs::relative(p, ZXGIF_CORPUS_DIR).string(), p});
    for (const GeneratedPicture& picture : kGeneratedPictures)
        files.push_back({picture.name, dir + "/" + picture.name + ".gif"});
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

int runOnce(const std::string& decoder, const char* path, long times)
{
    std::map<std::string, Decoder> decoders = {
        {"zxgif", decodeWithZxgif}, {"giflib", decodeWithGiflib}, {"stb", decodeWithStb}};
    if (!decoders.count(decoder) || times < 1) {
        std::fprintf(stderr, "bench_decode: unknown decoder %s or count %ld\n", decoder.c_str(), times);
        return 2;
    }
    uint64_t pixels = 0;
    for (long i = 0; i < times; ++i)
        pixels = decoders[decoder](path);
    std::printf("%llu pixels\n", static_cast<unsigned long long>(pixels));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--once")
        return runOnce(argv[2], argv[3], argc == 5 ? std::atol(argv[4]) : 1);
    if (argc == 3 && std::string(argv[1]) == "--generate") {
        writeGeneratedPictures(argv[2]);
        return 0;
    }
    std::string dirTemplate = (fs::temp_directory_path() / "zxgif-decode-XXXXXX").string();
    if (!mkdtemp(dirTemplate.data()))
        throw std::runtime_error("cannot make a folder for the generated pictures");
    const std::string dir = dirTemplate;
    generateInChild(dir);
    std::vector<BenchFile> files = benchFiles(dir);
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
    fs::remove_all(dir);
    return 0;
}
