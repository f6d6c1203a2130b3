// LZW encoding against giflib's EGifPutLine on the same indices, in the same
// run: the first picture of every corpus file (the artificial ones
// included), a large photograph-like picture, a large flat one and a large
// sparse one, at 8 bits per pixel. Prints each picture's throughput and
// output size for both, the ratios and their geometric means, and the
// floor: the same bytes written by a bare open, write and close, the least
// that any encoder creating the file pays, and so the best ratio against
// giflib that any encoder can reach. The floor with the rules adds the
// calls that zxgif's kernel makes for every file it creates: the lock that
// keeps a second editor out, the status read under it, and the look for
// an undo journal at the journal's name; it is the best ratio that an
// encoder keeping those rules can reach.
//
// Both write a new file holding the same blocks (screen, global table of
// 256 colours, graphic control extension, image). The file of the run
// before is removed first and its size read afterwards, outside the time
// measured: neither is part of saving, and an existing file would make
// every encoding pay for truncating it.
//
//   bench_encode                       timings and the summary table
//   bench_encode --once CODER [FILTER] one encoding of each picture whose
//                                      name holds FILTER, by zxgif or giflib;
//                                      for callgrind's instruction counts:
//     valgrind --tool=callgrind --toggle-collect='*countedEncode*'
//              bench_encode --once zxgif generated-flat
//   (scripts/bench-encode-ir makes the table of instructions per pixel)
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/animation.h"
#include "stream/interlace.h"
#include "support/ratio_reporter.h"
#include "zxgif/filter.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
};

// Rows in the order an interlaced image stores them.
std::vector<int> storedRowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    for (int pass = 0; pass < kInterlacePasses; ++pass)
        for (int y = kInterlaceFirstRow[pass]; y < height; y += kInterlaceStep[pass])
            rows.push_back(y);
    return rows;
}

// The first image of the file with at least one pixel, read by giflib row
// by row; rows that a damaged file does not hold stay index 0. False when
// the file has no such image.
bool readFirstPicture(const fs::path& path, Picture& p)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return false;
    bool found = false;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (!found && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                break;
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
            break;
        p.width = gif->Image.Width;
        p.height = gif->Image.Height;
        if (p.width <= 0 || p.height <= 0) {
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                break;
            while (block && DGifGetCodeNext(gif, &block) == GIF_OK) {
            }
            continue;
        }
        p.indices.assign(size_t(p.width) * size_t(p.height), 0);
        for (int y : storedRowOrder(p.height, gif->Image.Interlace))
            if (DGifGetLine(gif, p.indices.data() + size_t(y) * size_t(p.width), p.width) != GIF_OK)
                break;
        found = true;
    }
    DGifCloseFile(gif, &error);
    return found;
}

// The corpus files, artificial ones included, and whether each holds a
// picture (false: no image with a pixel to encode).
std::vector<std::pair<fs::path, bool>> corpusFiles(std::vector<Picture>* pictures)
{
    std::vector<fs::path> paths;
    if (fs::is_directory(ZXGIF_CORPUS_DIR))
        for (const auto& e : fs::recursive_directory_iterator(ZXGIF_CORPUS_DIR))
            if (e.path().extension() == ".gif")
                paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::pair<fs::path, bool>> files;
    for (const auto& path : paths) {
        Picture p;
        p.name = path.stem().string();
        const bool found = readFirstPicture(path, p);
        files.push_back({path, found});
        if (found && pictures)
            pictures->push_back(std::move(p));
    }
    return files;
}

uint32_t xorshift(uint32_t& seed)
{
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

// Smooth colour fields with edges, fine texture and grain, quantized to a
// 6 × 7 × 6 colour cube: about as hard for an LZW coder as a photograph
// reduced to 256 colours (harvesters.gif takes 6.5 bits a pixel).
Picture photographicPicture(int width, int height)
{
    Picture p{"generated-4000x3000", width, height, {}};
    p.indices.resize(size_t(width) * size_t(height));
    uint32_t seed = 2463534242u;
    auto grain = [&seed] { return double(xorshift(seed) & 0xFFFF) / 65536.0 - 0.5; };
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

// A drawing in 16 colours: overlapping filled rectangles and discs on a
// plain background, as in a diagram or a cartoon. Long runs of one colour,
// broken at the shapes' edges.
Picture flatPicture(int width, int height)
{
    Picture p{"generated-flat-4000x3000", width, height, {}};
    p.indices.assign(size_t(width) * size_t(height), 0);
    uint32_t seed = 88172645u;
    auto below = [&seed](int n) { return int(xorshift(seed) % uint32_t(n)); };
    for (int shape = 0; shape < 120; ++shape) {
        const uint8_t colour = uint8_t(1 + below(15));
        const int cx = below(width), cy = below(height);
        const int rx = 20 + below(width / 6), ry = 20 + below(height / 6);
        const bool disc = shape % 3 == 0;
        for (int y = std::max(0, cy - ry); y < std::min(height, cy + ry); ++y) {
            for (int x = std::max(0, cx - rx); x < std::min(width, cx + rx); ++x) {
                const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
                if (!disc || dx * dx + dy * dy <= 1.0)
                    p.indices[size_t(y) * size_t(width) + size_t(x)] = colour;
            }
        }
    }
    return p;
}

// A chart: a plain background with a grid of thin lines and a few curves
// two pixels thick drawn across it. Almost every pixel is the background.
Picture sparsePicture(int width, int height)
{
    Picture p{"generated-sparse-4000x3000", width, height, {}};
    p.indices.assign(size_t(width) * size_t(height), 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x % 200 == 0 || y % 150 == 0)
                p.indices[size_t(y) * size_t(width) + size_t(x)] = 200;
    for (int curve = 0; curve < 5; ++curve) {
        const double frequency = 0.002 * (curve + 1), amplitude = height / (3.0 + curve);
        for (int x = 0; x < width; ++x) {
            const int y = int(height / 2 + amplitude * std::sin(x * frequency + curve));
            for (int dy = 0; dy < 2; ++dy)
                if (y + dy >= 0 && y + dy < height)
                    p.indices[size_t(y + dy) * size_t(width) + size_t(x)] = uint8_t(1 + curve);
        }
    }
    return p;
}

struct Generated {
    const char* name;
    std::function<Picture()> make;
};

const std::vector<Generated>& generatedPictures()
{
    static const std::vector<Generated> all = {
        {"generated-4000x3000", [] { return photographicPicture(4000, 3000); }},
        {"generated-flat-4000x3000", [] { return flatPicture(4000, 3000); }},
        {"generated-sparse-4000x3000", [] { return sparsePicture(4000, 3000); }},
    };
    return all;
}

// The corpus pictures and the generated ones whose names hold filter.
std::vector<Picture> picturesMatching(const std::string& filter)
{
    std::vector<Picture> pictures;
    corpusFiles(&pictures);
    for (const Generated& g : generatedPictures())
        if (std::string(g.name).find(filter) != std::string::npos)
            pictures.push_back(g.make());
    std::erase_if(pictures, [&](const Picture& p) { return p.name.find(filter) == std::string::npos; });
    return pictures;
}

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = picturesMatching("");
    return all;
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
    std::string path = zxbench::benchPath("encode-zxgif.gif");
    SaveHost host;
    CommentRecord noComment{};

    [[gnu::noinline]] void encode(const Picture& picture)
    {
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
    }
};

// ---- giflib: the same file (screen, global table, graphic control
// extension, image) through EGifPutLine, row by row.

struct GiflibEncoder {
    std::string path = zxbench::benchPath("encode-giflib.gif");
    ColorMapObject* map = greyMap();

    ~GiflibEncoder() { GifFreeMapObject(map); }

    static ColorMapObject* greyMap()
    {
        GifColorType colors[256];
        for (int k = 0; k < 256; ++k)
            colors[k] = GifColorType{GifByteType(k), GifByteType(k), GifByteType(k)};
        return GifMakeMapObject(256, colors);
    }

    [[gnu::noinline]] void encode(const Picture& picture)
    {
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
    }
};

// ---- the floor: zxgif's bytes for the picture, made once before the
// timing, written into a new file by one open, one write and one close,
// and with the rules, by the system calls of zxgif's kernel.

template <bool keepsRules>
struct FileFloor {
    std::string path = zxbench::benchPath(keepsRules ? "encode-ruled.gif" : "encode-floor.gif");
    std::string journalPath = path + ".zxundo";
    std::vector<char> bytes;

    void prepare(const Picture& picture)
    {
        ZxgifEncoder zxgif;
        fs::remove(zxgif.path);
        zxgif.encode(picture);
        std::ifstream file(zxgif.path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        fs::remove(zxgif.path);
    }

    [[gnu::noinline]] void encode(const Picture&)
    {
        const int file = keepsRules
                             ? ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666)
                             : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0)
            throw std::runtime_error("cannot create " + path);
        if (keepsRules) {
            struct stat status;
            if (::flock(file, LOCK_EX | LOCK_NB) != 0 || ::fstat(file, &status) != 0 ||
                ::lstat(journalPath.c_str(), &status) == 0)
                throw std::runtime_error("cannot lock " + path + ", or a journal is beside it");
        }
        const bool whole = ::write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        if (::close(file) != 0 || !whole)
            throw std::runtime_error("cannot write " + path);
    }
};

// The coders need nothing before the timing; the floors need their bytes.
template <typename Encoder>
void prepareEncoder(Encoder&, const Picture&)
{
}

template <bool keepsRules>
void prepareEncoder(FileFloor<keepsRules>& floor, const Picture& picture)
{
    floor.prepare(picture);
}

// One encoding into a file that does not exist yet; the size of the file
// written. Only the encoding itself is timed when a state is given.
template <typename Encoder>
size_t encodeNewFile(Encoder& encoder, const Picture& picture, benchmark::State* state)
{
    fs::remove(encoder.path);
    const auto start = std::chrono::steady_clock::now();
    encoder.encode(picture);
    const auto end = std::chrono::steady_clock::now();
    if (state)
        state->SetIterationTime(std::chrono::duration<double>(end - start).count());
    return size_t(fs::file_size(encoder.path));
}

std::map<std::string, std::map<std::string, size_t>> fileBytes; // picture → coder → bytes

template <typename Encoder>
void encodeBenchmark(benchmark::State& state, const Picture* picture, const char* coder)
{
    Encoder encoder;
    prepareEncoder(encoder, *picture);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = encodeNewFile(encoder, *picture, &state);
    fs::remove(encoder.path);
    const double pixels = double(picture->indices.size());
    state.SetBytesProcessed(int64_t(pixels) * int64_t(state.iterations())); // one byte a pixel
    state.counters["out_bytes"] = double(bytes);
    fileBytes[picture->name][coder] = bytes;
}

// Pictures of at least this many pixels must come out within 0.5 % of
// giflib's size; smaller ones are dominated by the file's fixed costs.
constexpr size_t kLargePixels = 10000;

struct MeanOfRatios {
    double logSum = 0;
    int count = 0;
    void add(double ratio) { logSum += std::log(ratio), ++count; }
    double value() const { return count ? std::exp(logSum / count) : 0; }
};

// The speed ratios of a group of pictures: zxgif's against giflib, the
// floor's, the best that any encoder writing the file could reach, and the
// floor's with the rules.
struct GroupMeans {
    MeanOfRatios speed;
    MeanOfRatios best;
    MeanOfRatios ruled;
    void add(double speedRatio, double bestRatio, double ruledRatio)
    {
        speed.add(speedRatio), best.add(bestRatio), ruled.add(ruledRatio);
    }
};

void printSummary(const zxbench::RatioReporter& reporter)
{
    std::printf("\n%-36s %9s %10s %10s %7s %10s %11s %12s %8s %9s %7s %9s %7s\n", "picture (8 bpp)",
                "pixels", "zxgif us", "giflib us", "speed", "zxgif MP/s", "zxgif bytes",
                "giflib bytes", "size", "floor us", "best", "ruled us", "ruled");
    GroupMeans all, small, large;
    double worstLargeSize = 0;
    for (const Picture& p : pictures()) {
        const double zx = reporter.milliseconds("zxgif/" + p.name);
        const double gl = reporter.milliseconds("giflib/" + p.name);
        const double floor = reporter.milliseconds("floor/" + p.name);
        const double ruled = reporter.milliseconds("ruled/" + p.name);
        if (zx <= 0 || gl <= 0 || floor <= 0 || ruled <= 0)
            continue;
        const size_t zxBytes = fileBytes[p.name]["zxgif"];
        const size_t glBytes = fileBytes[p.name]["giflib"];
        const double pixelsPerMs = double(p.indices.size()) / 1e3; // MP/s at 1 ms
        const double speed = gl / zx;
        const double best = gl / floor;
        const double ruledBest = gl / ruled;
        const double size = 100.0 * (double(zxBytes) / double(glBytes) - 1.0);
        all.add(speed, best, ruledBest);
        if (p.indices.size() >= kLargePixels) {
            large.add(speed, best, ruledBest);
            worstLargeSize = std::max(worstLargeSize, std::fabs(size));
        } else {
            small.add(speed, best, ruledBest);
        }
        std::printf("%-36s %9zu %10.1f %10.1f %6.2fx %10.1f %11zu %12zu %+7.2f%% %9.1f %6.1fx %9.1f "
                    "%6.1fx\n",
                    p.name.c_str(), p.indices.size(), zx * 1e3, gl * 1e3, speed, pixelsPerMs / zx,
                    zxBytes, glBytes, size, floor * 1e3, best, ruled * 1e3, ruledBest);
    }
    for (const auto& [path, found] : corpusFiles(nullptr))
        if (!found)
            std::printf("%-36s no image with a pixel to encode\n", path.stem().c_str());
    std::printf("geometric mean of the speed ratios: %.2fx over all %d pictures, %.2fx over the %d "
                "of fewer than %zu pixels, %.2fx over the %d larger\n",
                all.speed.value(), all.speed.count, small.speed.value(), small.speed.count,
                kLargePixels, large.speed.value(), large.speed.count);
    std::printf("the floor's (giflib's time over a bare open, write and close of the bytes): %.2fx, "
                "%.2fx, %.2fx\n",
                all.best.value(), small.best.value(), large.best.value());
    std::printf("the floor's with the rules (the lock, the status and the journal's look added): "
                "%.2fx, %.2fx, %.2fx\n",
                all.ruled.value(), small.ruled.value(), large.ruled.value());
    std::printf("largest size difference on the larger pictures: %.2f %%\n", worstLargeSize);
}

} // namespace

// The encoding callgrind counts.
template <typename Encoder>
[[gnu::noinline]] size_t countedEncode(Encoder& encoder, const Picture& picture)
{
    return encodeNewFile(encoder, picture, nullptr);
}

// One encoding of each picture named by filter (a part of its name, or
// "=NAME" for exactly one), by one coder, after one that binds the
// libraries' symbols and warms the allocator.
template <typename Encoder>
void encodeOnce(const std::string& filter)
{
    const bool exact = !filter.empty() && filter[0] == '=';
    const std::string name = exact ? filter.substr(1) : filter;
    Encoder encoder;
    for (const Picture& p : picturesMatching(name)) {
        if (exact && p.name != name)
            continue;
        encodeNewFile(encoder, p, nullptr);
        std::printf("%s: %zu pixels, %zu bytes\n", p.name.c_str(), p.indices.size(),
                    countedEncode(encoder, p));
    }
    fs::remove(encoder.path);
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
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("giflib/" + p.name).c_str(), encodeBenchmark<GiflibEncoder>,
                                     &p, "giflib")
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("floor/" + p.name).c_str(), encodeBenchmark<FileFloor<false>>,
                                     &p, "floor")
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ruled/" + p.name).c_str(), encodeBenchmark<FileFloor<true>>,
                                     &p, "ruled")
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    zxbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
