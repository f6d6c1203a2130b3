// Whole frames as a browser shows them: the frames library (zxgifOpenFile,
// or zxgifOpenMemory of the file read into memory, then zxgifNextFrame)
// against giflib's DGifSlurp with the compositor of the frames tests and
// against stb_image's GIF loader, which composites too, on the same files
// in the same run; giflib's DGifSlurp alone, which composites nothing, for
// reference. The files: the corpus's gifplayer-muybridge.gif (380 pages,
// most of them small) and a generated animation of 300 frames of 640 x 480.
//
//   bench_frames [--benchmark_repetitions=N]   the table, frames per second
//                                             from the mean of the repetitions
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/animation.h"
#include "support/giflib_writer.h"
#include "support/ratio_reporter.h"
#include "tests/frames/giflib_frames.h"
#include "tests/support/giflib_oracle.h"
#include "zxgif/frames.h"

namespace fs = std::filesystem;

// Each returns the number of frames it made.

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int everyFrame(ZxgifDecoder* decoder, const std::string& path)
{
    ZxgifFrame frame;
    int frames = 0;
    int32_t result = ZXGIF_OK;
    while ((result = zxgifNextFrame(decoder, nullptr, 0, &frame)) == ZXGIF_OK) {
        benchmark::DoNotOptimize(frame.Pixels[0]);
        ++frames;
    }
    zxgifClose(decoder);
    if (result != ZXGIF_END)
        throw std::runtime_error("zxgif: " + path + ": " + zxgifErrorText(result));
    return frames;
}

[[gnu::noinline]] int framesWithZxgif(const std::string& path)
{
    ZxgifDecoder* decoder = nullptr;
    if (zxgifOpenFile(path.c_str(), ZXGIF_RGBA, &decoder) != ZXGIF_OK)
        throw std::runtime_error("zxgif cannot open " + path);
    return everyFrame(decoder, path);
}

// The file read into memory first, as stb_image takes it.
[[gnu::noinline]] int framesWithZxgifFromMemory(const std::string& path)
{
    std::vector<uint8_t> bytes = fileBytes(path);
    ZxgifDecoder* decoder = nullptr;
    if (zxgifOpenMemory(bytes.data(), bytes.size(), ZXGIF_RGBA, &decoder) != ZXGIF_OK)
        throw std::runtime_error("zxgif cannot open " + path + " in memory");
    return everyFrame(decoder, path);
}

[[gnu::noinline]] int framesWithGiflib(const std::string& path)
{
    zxtest::GiflibFile gif = zxtest::giflibRead(path);
    if (!gif.ok)
        throw std::runtime_error("giflib cannot read " + path);
    std::vector<zxtest::Bytes> frames = zxtest::giflibFrames(gif);
    benchmark::DoNotOptimize(frames.data());
    return int(frames.size());
}

[[gnu::noinline]] int framesWithStb(const std::string& path)
{
    std::vector<uint8_t> bytes = fileBytes(path);
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, channels = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(bytes.data(), int(bytes.size()), &delays, &width, &height,
                                                &frames, &channels, 4);
    if (!pixels)
        throw std::runtime_error("stb cannot load " + path);
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return frames;
}

// Decoding only: giflib's images, not composited.
[[gnu::noinline]] int imagesWithDGifSlurp(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK)
        throw std::runtime_error("giflib cannot load " + path);
    int images = gif->ImageCount;
    DGifCloseFile(gif, &error);
    return images;
}

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300;

// A scene of smooth colour and grain, 256 colours.
uint8_t sceneIndex(int x, int y, int t, std::mt19937& rng)
{
    double v = 128 + 60 * std::sin((x + 5 * t) / 90.0) * std::cos((y - 2 * t) / 120.0) + int(rng() % 17) - 8;
    return uint8_t(std::fmin(255, std::fmax(0, v)));
}

// The animation: a full first frame, then sprites of 160 x 120 to 400 x 300
// moving over it, a quarter of their pixels transparent, disposal 1 and 2
// in turn, and a full frame every 25. The sprites stay inside the screen and
// no page asks for disposal 3: stb_image refuses a page that reaches past
// the screen, and Debian's stb crashes on this animation with disposal 3.
std::string writeAnimation()
{
    std::string path = zxbench::benchPath("frames.gif");
    GifFileType* gif = zxbench::startGiflibFile(path, kWidth, kHeight, [](int i) {
        return GifColorType{GifByteType(i), GifByteType((i * 5) & 255), GifByteType(255 - i)};
    });
    std::mt19937 rng(7);
    for (int t = 0; t < kFrames; ++t) {
        bool full = t % 25 == 0;
        int w = full ? kWidth : 160 + (t * 37) % 241, h = full ? kHeight : 120 + (t * 53) % 181;
        int left = (t * 71) % (kWidth - w + 1), top = (t * 29) % (kHeight - h + 1);
        zxbench::putGraphicControl(gif, full ? DISPOSE_DO_NOT : DISPOSE_DO_NOT + t % 2, 4,
                                   full ? NO_TRANSPARENT_COLOR : 255);
        EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
        std::vector<GifPixelType> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                row[size_t(x)] = !full && (x / 8 + y / 8) % 4 == 0 ? 255 : sceneIndex(left + x, top + y, t, rng);
            EGifPutLine(gif, row.data(), w);
        }
    }
    zxbench::finishGiflibFile(gif, path);
    return path;
}

using Way = int (*)(const std::string&);

const struct {
    const char* name;
    Way way;
} kWays[] = {
    {"zxgif", framesWithZxgif},
    {"zxgif-memory", framesWithZxgifFromMemory},
    {"giflib+compositor", framesWithGiflib},
    {"stb", framesWithStb},
    {"DGifSlurp-only", imagesWithDGifSlurp},
};
constexpr int kWayCount = int(std::size(kWays));

struct BenchFile {
    std::string name;
    std::string path;
    int frames[kWayCount] = {}; // what each way made of it
};

void runWay(benchmark::State& state, int way, BenchFile* file)
{
    int& frames = file->frames[way];
    try {
        for (auto _ : state)
            frames = kWays[way].way(file->path);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void printSummary(const zxbench::RatioReporter& reporter, const std::vector<BenchFile>& files)
{
    std::printf("\n%-24s %6s %10s %13s %16s %9s %16s %13s %10s\n", "file", "frames", "zxgif f/s", "from memory",
                "giflib+comp f/s", "stb f/s", "DGifSlurp img/s", "zxgif/giflib", "zxgif/stb");
    for (const BenchFile& f : files) {
        double perSecond[kWayCount];
        for (int w = 0; w < kWayCount; ++w) {
            double ms = reporter.milliseconds(std::string(kWays[w].name) + "/" + f.name);
            perSecond[w] = ms > 0 ? 1000.0 * f.frames[w] / ms : 0.0;
            if (w > 0 && f.frames[w] != f.frames[0])
                std::printf("%s made %d frames of %s, zxgif %d\n", kWays[w].name, f.frames[w], f.name.c_str(),
                            f.frames[0]);
        }
        auto ratio = [&](int w) { return perSecond[w] > 0 ? perSecond[0] / perSecond[w] : 0.0; };
        std::printf("%-24s %6d %10.0f %13.0f %16.0f %9.0f %16.0f %12.2fx %9.2fx\n", f.name.c_str(), f.frames[0],
                    perSecond[0], perSecond[1], perSecond[2], perSecond[3], perSecond[4], ratio(2), ratio(3));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<BenchFile> files = {
        {"gifplayer-muybridge.gif", std::string(ZXGIF_CORPUS_DIR) + "/gifplayer-muybridge.gif"},
        {"generated-640x480x300", writeAnimation()},
    };
    for (BenchFile& f : files)
        for (int w = 0; w < kWayCount; ++w)
            benchmark::RegisterBenchmark((std::string(kWays[w].name) + "/" + f.name).c_str(), runWay, w, &f)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, files);
    benchmark::Shutdown();
    return 0;
}
