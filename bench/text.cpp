// A large plain-text page (a 2000 × 1000 grid of 10 × 20 cells, 10,000
// characters) drawn and delivered at 8 bits per pixel, against an image of
// the same size decoded by the filter and by giflib. The page should cost
// no more than a fraction of the image; the small page shows what a page
// costs whatever its size (finding, opening and sizing the font).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/text_page.h"
#include "support/animation.h"
#include "stream/cursor.h"
#include "stream/scan.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1000;

void put16(std::string& b, int v)
{
    b += char(v & 0xFF);
    b += char(v >> 8);
}

// A GIF89a file whose one page is a plain text extension.
std::string writeTextPage(const std::string& name, int width, int height, int cellWidth, int cellHeight,
                          const std::string& text)
{
    std::string b = "GIF89a";
    put16(b, width);
    put16(b, height);
    b += std::string("\xF7\x00\x00", 3);
    for (int i = 0; i < 256; ++i) b += {char(i), char(255 - i), char(i * 7)};
    b += std::string("\x21\x01\x0C", 3);
    for (int v : {0, 0, width, height}) put16(b, v);
    b += {char(cellWidth), char(cellHeight), char(1), char(0)};
    for (size_t at = 0; at < text.size(); at += 255) {
        std::string chunk = text.substr(at, 255);
        b += char(chunk.size());
        b += chunk;
    }
    b += std::string("\x00\x3B", 2);
    std::string path = zxbench::benchPath(name);
    std::ofstream(path, std::ios::binary) << b;
    return path;
}

// Printable text with the variety of prose: about 90 different characters.
std::string proseOf(size_t length)
{
    static const std::string kProse =
        "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "0123456789 (a+b)*c = {x[i] - y/2} <tag> #1 $5 %7 &amp; @home ^up ~tilde `q' \"r\" | ";
    std::string text;
    while (text.size() < length) text += kProse;
    text.resize(length);
    return text;
}

// An image as a photograph-like file holds it: smooth areas and edges in
// 256 colours, written by giflib.
std::string writeImage(const std::string& name, int width, int height)
{
    std::string path = zxbench::benchPath(name);
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) throw std::runtime_error("giflib cannot create " + path);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = GifPixelType(((x / 3) ^ (y / 5)) + ((x * y) >> 11) + (x % 7 == 0 ? 40 : 0));
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return path;
}

// What a host does with a row: copies it into its image.
struct HostImage {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight);
    uint64_t rows = 0;
};

int32_t keepRow(FileInfo*, BitmapDescriptor* bitmap, uint8_t* row, uint32_t, int32_t rowNumber, int32_t,
                uintptr_t data)
{
    auto* image = reinterpret_cast<HostImage*>(data);
    if (rowNumber < kHeight && bitmap->Width <= kWidth)
        std::memcpy(image->pixels.data() + size_t(rowNumber) * kWidth, row, size_t(bitmap->Width));
    ++image->rows;
    return FLT_OK;
}

HostImage& hostImage()
{
    static HostImage image;
    return image;
}

// What a host hands the filter to load page 1 into its image at 8 bits per pixel.
struct HostLoad {
    BitmapDescriptor bitmap{};
    LoadParams params{};
    HostLoad(const std::string& path, int32_t width, int32_t height, FileInfo& info, StreamState& state)
    {
        bitmap.Width = width;
        bitmap.Height = height;
        bitmap.BitsPerPixel = 8;
        bitmap.BytesPerLine = width;
        params.FileName = path.c_str();
        params.Bitmap = &bitmap;
        params.Callback = keepRow;
        params.UserData = reinterpret_cast<uintptr_t>(&hostImage());
        params.FileInfo = &info;
        params.State = &state;
        params.Options = FileOptions{1};
    }
    HostLoad(const HostLoad&) = delete;
};

// One page as the load driver hands it over: file opened, cursor found,
// positioned on the text; then drawn and delivered.
uint64_t loadTextPage(const std::string& path)
{
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    FileInfo info{};
    StreamState streamState{};
    FileOptions options{1};
    HostImage& image = hostImage();
    image.rows = 0;
    if (gifScanStream(file, &options, &info, &streamState) == FLT_OK) {
        const GifScanCursor* cursor = streamState.Cursor;
        HostLoad load(path, cursor->TextGridWidth, cursor->TextGridHeight, info, streamState);
        krnFileSeek(file, int32_t(cursor->DataOffset), KRN_SEEK_SET);
        if (gifLoadTextPage(file, cursor, &load.params) != FLT_OK) image.rows = 0;
        krnFreeBlock(streamState.Cursor);
    }
    krnFileClose(file);
    return image.rows;
}

// The same page as a host loads it: fltInfo for its facts, then fltLoad.
uint64_t hostLoad(const std::string& path)
{
    StreamState streamState{};
    streamState.WantedPage = 1;
    FileInfo info{};
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    InfoParams infoParams{file, &info, &streamState, FileOptions{1}};
    int32_t result = fltInfo(&infoParams);
    krnFileClose(file);
    HostImage& image = hostImage();
    image.rows = 0;
    if (result == FLT_OK) {
        streamState.CursorPage = info.PageNumber;
        HostLoad load(path, info.Width, info.Height, info, streamState);
        if (fltLoad(&load.params) != FLT_OK) image.rows = 0;
        krnFreePaletteHandle(load.bitmap.Palette);
    }
    krnFreeBlock(streamState.Cursor);
    return image.rows;
}

const std::string& largeTextPage()
{
    static const std::string path = writeTextPage("large.gif", kWidth, kHeight, 10, 20, proseOf(10000));
    return path;
}

void BM_TextPage(benchmark::State& state)
{
    for (auto _ : state)
        if (loadTextPage(largeTextPage()) == 0) state.SkipWithError("page not delivered");
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);

void BM_TextPageThroughTheExports(benchmark::State& state)
{
    for (auto _ : state)
        if (hostLoad(largeTextPage()) == 0) state.SkipWithError("page not delivered");
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_TextPageThroughTheExports)->Unit(benchmark::kMillisecond);

void BM_SmallTextPage(benchmark::State& state)
{
    static const std::string path = writeTextPage("small.gif", 40, 8, 8, 8, "Hello");
    for (auto _ : state)
        if (loadTextPage(path) == 0) state.SkipWithError("page not delivered");
}
BENCHMARK(BM_SmallTextPage)->Unit(benchmark::kMicrosecond);

const std::string& largeImage()
{
    static const std::string path = writeImage("image.gif", kWidth, kHeight);
    return path;
}

// The image decoded by the filter itself, loaded as the text page is.
void BM_ImageThroughTheExports(benchmark::State& state)
{
    for (auto _ : state)
        if (hostLoad(largeImage()) == 0) state.SkipWithError("image not delivered");
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ImageThroughTheExports)->Unit(benchmark::kMillisecond);

void BM_GiflibImage(benchmark::State& state)
{
    const std::string& path = largeImage();
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount != 1) state.SkipWithError("giflib failed");
        if (gif) benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[kWidth * kHeight - 1]);
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GiflibImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
