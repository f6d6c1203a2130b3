// Editing a page of a 50 MB animation: in place with the filter against
// rewriting the whole file with giflib (DGifSlurp, the image list edited,
// EGifSpew), in the same run. The frames are noisy so that the file reaches
// its size with few pixels: giflib's cost grows with the pixels it decodes
// and encodes again, the in-place edit's with the bytes it moves, so this
// file is the one least in the filter's favour.
//
// Each edit is one EditCase below; its two benchmarks are registered from
// the table and the ratio of their times is printed after the run.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "zxgif/filter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 130;
constexpr int kMiddlePage = kFrames / 2 + 1;

std::string benchPath(const std::string& name)
{
    return (fs::temp_directory_path() / ("zxgif-edit-" + std::to_string(getpid()) + "-" + name)).string();
}

// A frame of a scene drifting under heavy noise, in 256 colours.
void fillFrame(std::vector<GifPixelType>& pixels, int frame, uint32_t& noise)
{
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            int scene = ((x + frame * 4) / 32 + y / 32) * 16;
            pixels[size_t(y) * kWidth + size_t(x)] = GifPixelType((scene + int(noise & 0x3F)) & 0xFF);
        }
    }
}

void putLoopExtension(GifFileType* gif)
{
    const unsigned char loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
}

// The animation, written once by giflib: a global table, a looping
// extension, and every frame with its graphic control extension.
const std::string& animation()
{
    static const std::string path = [] {
        std::string p = benchPath("animation.gif");
        int error = 0;
        GifFileType* gif = EGifOpenFileName(p.c_str(), false, &error);
        if (!gif)
            throw std::runtime_error("giflib cannot create " + p);
        EGifSetGifVersion(gif, true);
        GifColorType colors[256];
        for (int i = 0; i < 256; ++i)
            colors[i] = GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
        ColorMapObject* map = GifMakeMapObject(256, colors);
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
        putLoopExtension(gif);
        std::vector<GifPixelType> pixels(size_t(kWidth) * kHeight);
        uint32_t noise = 2463534242u;
        for (int frame = 0; frame < kFrames; ++frame) {
            GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
            EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
            fillFrame(pixels, frame, noise);
            for (int y = 0; y < kHeight; ++y)
                EGifPutLine(gif, pixels.data() + size_t(y) * kWidth, kWidth);
        }
        if (EGifCloseFile(gif, &error) != GIF_OK)
            throw std::runtime_error("giflib cannot write " + p);
        GifFreeMapObject(map);
        return p;
    }();
    return path;
}

// giflib's whole file: read and decoded into memory, the reading handle
// closed with the file's contents moved to a writing handle.
GifFileType* slurpForRewrite(const std::string& source, const std::string& target)
{
    int error = 0;
    GifFileType* in = DGifOpenFileName(source.c_str(), &error);
    if (!in)
        return nullptr;
    GifFileType* out = nullptr;
    if (DGifSlurp(in) == GIF_OK && (out = EGifOpenFileName(target.c_str(), false, &error))) {
        out->SWidth = in->SWidth;
        out->SHeight = in->SHeight;
        out->SColorResolution = in->SColorResolution;
        out->SBackGroundColor = in->SBackGroundColor;
        out->AspectByte = in->AspectByte;
        std::swap(out->SColorMap, in->SColorMap);
        std::swap(out->ImageCount, in->ImageCount);
        std::swap(out->SavedImages, in->SavedImages);
        std::swap(out->ExtensionBlockCount, in->ExtensionBlockCount);
        std::swap(out->ExtensionBlocks, in->ExtensionBlocks);
    }
    DGifCloseFile(in, &error);
    return out;
}

void freeSavedImage(SavedImage& image)
{
    GifFreeExtensions(&image.ExtensionBlockCount, &image.ExtensionBlocks);
    GifFreeMapObject(image.ImageDesc.ColorMap);
    free(image.RasterBits);
}

// One edit of the animation, by the filter and by giflib.
struct EditCase {
    const char* name;
    // The filter edits the file at path in place; its result.
    int32_t (*inPlace)(const std::string& path);
    // giflib makes target from source; whether it could.
    bool (*rewrite)(const std::string& source, const std::string& target);
};

int32_t deleteMiddleInPlace(const std::string& path)
{
    DeletePageParams params{path.c_str(), kMiddlePage};
    return fltDeletePage(&params);
}

bool deleteMiddleWithGiflib(const std::string& source, const std::string& target)
{
    GifFileType* gif = slurpForRewrite(source, target);
    if (!gif)
        return false;
    if (gif->ImageCount < kMiddlePage) {
        EGifCloseFile(gif, nullptr);
        return false;
    }
    freeSavedImage(gif->SavedImages[kMiddlePage - 1]);
    std::memmove(gif->SavedImages + kMiddlePage - 1, gif->SavedImages + kMiddlePage,
                 sizeof(SavedImage) * size_t(gif->ImageCount - kMiddlePage));
    gif->ImageCount -= 1;
    return EGifSpew(gif) == GIF_OK;
}

// The frame that an insert adds: one more of the animation, in its colours.
const std::vector<GifPixelType>& insertedFrame()
{
    static const std::vector<GifPixelType> pixels = [] {
        std::vector<GifPixelType> p(size_t(kWidth) * kHeight);
        uint32_t noise = 88172645u;
        fillFrame(p, kFrames, noise);
        return p;
    }();
    return pixels;
}

// The inserted frame as a host hands it to fltSave: an 8-bit bitmap whose
// colours are the file's global table.
struct InsertedPage {
    BitmapDescriptor bitmap{};
    PaletteInfo palette{};
    CommentRecord comment{};
    InsertedPage()
    {
        bitmap.Width = kWidth;
        bitmap.Height = kHeight;
        bitmap.BitsPerPixel = 8;
        bitmap.BytesPerLine = kWidth;
        bitmap.Delay = 40;
        for (int i = 0; i < 256; ++i)
            palette.Palette[i] = PaletteEntry{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i), 0};
        palette.ColorsUsed = 256;
    }
};

int32_t prepareInserted(BitmapDescriptor*, BitmapDescriptor** save, int32_t, uint32_t*, int32_t,
                        int32_t, uintptr_t page, uintptr_t, PaletteInfo** palette)
{
    *save = &reinterpret_cast<InsertedPage*>(page)->bitmap;
    *palette = &reinterpret_cast<InsertedPage*>(page)->palette;
    return 1;
}

int32_t releaseInserted(BitmapDescriptor*, BitmapDescriptor**, uint32_t*, uintptr_t*, PaletteInfo**)
{
    return 1;
}

int32_t insertedRow(BitmapDescriptor*, BitmapDescriptor*, uint8_t* row, int32_t rowIndex, int32_t,
                    uint32_t, uintptr_t, uintptr_t, PaletteInfo*)
{
    std::memcpy(row, insertedFrame().data() + size_t(rowIndex) * kWidth, kWidth);
    return 1;
}

int32_t insertMiddleInPlace(const std::string& path)
{
    InsertedPage page;
    SaveParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &page.bitmap;
    params.BitsPerPixel = 8;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&page);
    params.GifFlags = FLT_GIF_INSERT;
    params.PageNumber = kMiddlePage;
    params.PrepareCallback = prepareInserted;
    params.ReleaseCallback = releaseInserted;
    params.RowCallback = insertedRow;
    params.Comment = &page.comment;
    return fltSave(&params);
}

bool insertMiddleWithGiflib(const std::string& source, const std::string& target)
{
    GifFileType* gif = slurpForRewrite(source, target);
    if (!gif)
        return false;
    if (gif->ImageCount < kMiddlePage || !GifMakeSavedImage(gif, nullptr)) {
        EGifCloseFile(gif, nullptr);
        return false;
    }
    SavedImage frame = gif->SavedImages[gif->ImageCount - 1];
    frame.ImageDesc = GifImageDesc{0, 0, kWidth, kHeight, false, nullptr};
    frame.RasterBits = static_cast<GifByteType*>(malloc(insertedFrame().size()));
    std::memcpy(frame.RasterBits, insertedFrame().data(), insertedFrame().size());
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         sizeof extension, extension);
    std::memmove(gif->SavedImages + kMiddlePage, gif->SavedImages + kMiddlePage - 1,
                 sizeof(SavedImage) * size_t(gif->ImageCount - kMiddlePage));
    gif->SavedImages[kMiddlePage - 1] = frame;
    return EGifSpew(gif) == GIF_OK;
}

const EditCase kEdits[] = {
    {"DeleteMiddlePage", deleteMiddleInPlace, deleteMiddleWithGiflib},
    {"InsertMiddlePage", insertMiddleInPlace, insertMiddleWithGiflib},
};

void setFileCounters(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(animation())));
}

void inPlace(benchmark::State& state, const EditCase* edit)
{
    std::string work = benchPath(std::string(edit->name) + "-in-place.gif");
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(animation(), work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (edit->inPlace(work) != FLT_OK)
            state.SkipWithError("the filter's edit failed");
    }
    setFileCounters(state);
    fs::remove(work);
}

void giflibRewrite(benchmark::State& state, const EditCase* edit)
{
    std::string work = benchPath(std::string(edit->name) + "-giflib.gif");
    for (auto _ : state)
        if (!edit->rewrite(animation(), work))
            state.SkipWithError("giflib's rewrite failed");
    setFileCounters(state);
    fs::remove(work);
}

// Console output as usual, and each benchmark's real time kept for the
// ratios (the mean of its repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Mean& m = times[run.benchmark_name()];
            m.sum += run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                     benchmark::GetTimeUnitMultiplier(run.time_unit);
            m.count += 1;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Milliseconds, or 0 when the benchmark did not run.
    double milliseconds(const std::string& name) const
    {
        auto found = times.find(name + "/real_time");
        return found == times.end() ? 0 : found->second.sum / found->second.count;
    }

private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };
    std::map<std::string, Mean> times;
};

std::string nameOf(const EditCase& edit, const char* way) { return std::string(edit.name) + "/" + way; }

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    animation(); // made before any timing starts
    for (const EditCase& edit : kEdits) {
        benchmark::RegisterBenchmark(nameOf(edit, "in_place").c_str(), inPlace, &edit)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(nameOf(edit, "giflib_rewrite").c_str(), giflibRewrite, &edit)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nanimation: %d frames of %d x %d, %.1f MB\n", kFrames, kWidth, kHeight,
                double(fs::file_size(animation())) / 1e6);
    for (const EditCase& edit : kEdits) {
        double own = reporter.milliseconds(nameOf(edit, "in_place"));
        double peer = reporter.milliseconds(nameOf(edit, "giflib_rewrite"));
        if (own > 0 && peer > 0)
            std::printf("%s: in place %.1f ms, giflib rewrite %.1f ms, giflib / in place %.1fx\n", edit.name,
                        own, peer, peer / own);
    }
    benchmark::Shutdown();
    fs::remove(animation());
    return 0;
}
