// zxgif optimize against gifsicle -O2 and -O3 on the corpus animations and
// on a 20-frame photo animation made here: the sizes, and the time each
// takes. Every output is checked frame for frame against its input with
// the frames library before its size counts.
//
//   ./build/bench/bench_optimize [ZXGIF] [GIFSICLE]
//
// ZXGIF defaults to the build's tool and GIFSICLE to gifsicle on PATH
// (scripts/bootstrap installs Debian's).
#include <gif_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/animation.h"
#include "support/giflib_writer.h"
#include "zxgif/frames.h"

namespace {

namespace fs = std::filesystem;

// The photo animation: a 640 x 480 part of harvesters.gif, over which a
// 160 x 120 window moves 20 px a frame and shows another part of the photo,
// panning with it. Every frame is a whole page, as a frame-by-frame export
// writes them.
constexpr int kPhotoWidth = 640, kPhotoHeight = 480, kPhotoFrames = 20;
constexpr int kWindowWidth = 160, kWindowHeight = 120;

struct Photo {
    int width = 0, height = 0;
    std::vector<GifByteType> indices;
    GifColorType colours[256] = {};
};

Photo readPhoto()
{
    const std::string path = std::string(ZXGIF_CORPUS_DIR) + "/harvesters.gif";
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || !gif->SColorMap)
        throw std::runtime_error("giflib cannot read " + path);
    Photo photo;
    photo.width = gif->SavedImages[0].ImageDesc.Width;
    photo.height = gif->SavedImages[0].ImageDesc.Height;
    photo.indices.assign(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + photo.width * photo.height);
    std::memcpy(photo.colours, gif->SColorMap->Colors, sizeof(GifColorType) * size_t(gif->SColorMap->ColorCount));
    DGifCloseFile(gif, &error);
    return photo;
}

std::string writePhotoAnimation()
{
    static Photo photo;
    photo = readPhoto();
    const std::string path = zxbench::benchPath("photo-animation.gif");
    GifFileType* gif = zxbench::startGiflibFile(path, kPhotoWidth, kPhotoHeight,
                                                [](int i) { return photo.colours[i]; });
    std::vector<GifByteType> row(kPhotoWidth);
    for (int frame = 0; frame < kPhotoFrames; ++frame) {
        zxbench::putGraphicControl(gif, DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR);
        EGifPutImageDesc(gif, 0, 0, kPhotoWidth, kPhotoHeight, false, nullptr);
        const int windowLeft = 40 + frame * 20, windowTop = 60 + frame * 8;
        for (int y = 0; y < kPhotoHeight; ++y) {
            for (int x = 0; x < kPhotoWidth; ++x) {
                const bool inWindow = x >= windowLeft && x < windowLeft + kWindowWidth && y >= windowTop &&
                                      y < windowTop + kWindowHeight;
                const int px = inWindow ? 500 + x - windowLeft + frame * 6 : 200 + x;
                const int py = inWindow ? 600 + y - windowTop : 150 + y;
                row[size_t(x)] = photo.indices[size_t(py) * size_t(photo.width) + size_t(px)];
            }
            EGifPutLine(gif, row.data(), kPhotoWidth);
        }
    }
    zxbench::finishGiflibFile(gif, path);
    return path;
}

// Runs the program with its arguments, standard output to out (when not
// empty); the seconds it took, or -1 when it failed.
double run(const std::vector<std::string>& args, const std::string& out = "")
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (!out.empty())
            std::freopen(out.c_str(), "wb", stdout);
        std::freopen("/dev/null", "wb", stderr); // gifsicle's warnings

        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

// Whether b shows the frames of a, pixel for pixel and delay for delay.
bool sameFrames(const std::string& a, const std::string& b)
{
    ZxgifDecoder* da = nullptr;
    ZxgifDecoder* db = nullptr;
    bool same = zxgifOpenFile(a.c_str(), ZXGIF_RGBA, &da) == ZXGIF_OK &&
                zxgifOpenFile(b.c_str(), ZXGIF_RGBA, &db) == ZXGIF_OK;
    for (;;) {
        if (!same)
            break;
        ZxgifFrame fa, fb;
        std::vector<uint8_t> pixels;
        const int32_t ra = zxgifNextFrame(da, nullptr, 0, &fa);
        if (ra == ZXGIF_OK)
            pixels.assign(fa.Pixels, fa.Pixels + size_t(fa.Width) * size_t(fa.Height) * 4);
        const int32_t rb = zxgifNextFrame(db, nullptr, 0, &fb);
        if (ra != rb)
            same = false;
        if (ra != ZXGIF_OK)
            break;
        same = same && fa.DelayMs == fb.DelayMs &&
               std::memcmp(pixels.data(), fb.Pixels, pixels.size()) == 0;
    }
    zxgifClose(da);
    zxgifClose(db);
    return same;
}

struct Result {
    uintmax_t bytes = 0;
    double seconds = -1;
    bool lossless = false;
};

Result measure(const std::vector<std::string>& args, const std::string& input, const std::string& output,
               bool toStdout)
{
    fs::remove(output);
    Result r;
    r.seconds = run(args, toStdout ? output : "");
    if (r.seconds >= 0 && fs::exists(output)) {
        r.bytes = fs::file_size(output);
        r.lossless = sameFrames(input, output);
    }
    return r;
}

std::string cell(const Result& r)
{
    if (r.seconds < 0)
        return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%ju (%.2f s)%s", r.bytes, r.seconds, r.lossless ? "" : " frames differ");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string zxgif = argc > 1 ? argv[1] : std::string(ZXGIF_BINARY_DIR) + "/zxgif";
    const std::string gifsicle = argc > 2 ? argv[2] : "gifsicle";
    std::vector<std::string> inputs;
    const fs::path corpus = ZXGIF_CORPUS_DIR;
    for (const char* name : {"animated-red-blue.gif", "gifplayer-muybridge.gif", "muybridge.gif",
                             "artificial-gif/background-color.gif", "artificial-gif/empty-palette.gif",
                             "artificial-gif/frame-out-of-bounds.gif", "artificial-gif/multiple-loop-counts.gif",
                             "artificial-gif/transparent-index.gif"})
        inputs.push_back((corpus / name).string());
    inputs.push_back(writePhotoAnimation());

    std::printf("| file | input | zxgif optimize | gifsicle -O2 | gifsicle -O3 | zxgif / -O2 |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const std::string out = zxbench::benchPath("optimized.gif");
    for (const std::string& input : inputs) {
        const Result ours = measure({zxgif, "optimize", input, "-o", out}, input, out, false);
        const Result o2 = measure({gifsicle, "-O2", input}, input, out, true);
        const Result o3 = measure({gifsicle, "-O3", input}, input, out, true);
        const std::string name = input == inputs.back() ? "photo animation (20 frames, made here)"
                                                         : fs::path(input).filename().string();
        std::printf("| %s | %ju | %s | %s | %s | %.4f |\n", name.c_str(),
                    fs::file_size(input), cell(ours).c_str(), cell(o2).c_str(), cell(o3).c_str(),
                    o2.bytes ? double(ours.bytes) / double(o2.bytes) : 0.0);
    }
    return 0;
}
