/*
 * Generates a large noisy GIF in a per-process scratch folder and offers three edits of its middle
 * page, each in two forms. The in-place form fills a parameter block and calls fltSave or
 * fltDeletePage, while the giflib form loads the file into memory, changes the SavedImages array
 * and writes a second file. Both forms insert the same pixels, those of newFrame. The animation is
 * written on the first call to animation(), and its path stays cached, so removeAnimation belongs
 * after the last use.
 */
#include "support/animation.h"

#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/giflib_writer.h"
#include "zxgif/filter.h"

namespace zxbench {

namespace fs = std::filesystem;

namespace {

// A frame of a scene drifting under heavy noise, in 256 colours.
void fillFrame(std::vector<GifPixelType>& pixels, int frame, uint32_t& noise)
{
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // This is a xorshift generator, so a zero state would stay zero and the seed must not
            // be zero. The state is passed by reference, and each frame therefore goes on from
            // where the last one stopped.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Tiles of 32 pixels step by 16 colours and drift 4 pixels a frame: at x = 0, y = 0,
            // frame 8 gives 32 / 32 * 16 = 16. The noise adds 0 to 63, and the mask wraps the sum
            // into the 256-entry table.
            int scene = ((x + frame * 4) / 32 + y / 32) * 16;
            pixels[size_t(y) * kWidth + size_t(x)] = GifPixelType((scene + int(noise & 0x3F)) & 0xFF);
        }
    }
}

void putLoopExtension(GifFileType* gif)
{
    // Sub-block id 1 is followed by a 16-bit little-endian repeat count, where 0 means loop
    // forever.
    const unsigned char loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
}

std::string writeAnimation()
{
    std::string p = benchPath("animation.gif");
    // The third component wraps modulo 256, so entry 37 gets 259 - 256 = 3. NewPage repeats this
    // formula, and the two must change together.
    GifFileType* gif = startGiflibFile(p, kWidth, kHeight, [](int i) {
        return GifColorType{GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
    });
    putLoopExtension(gif);
    std::vector<GifPixelType> pixels(size_t(kWidth) * kHeight);
    uint32_t noise = 2463534242u;
    for (int frame = 0; frame < kFrames; ++frame) {
        // A graphic control extension applies to the image that follows it, so it has to precede
        // the descriptor.
        putGraphicControl(gif, DISPOSE_DO_NOT, 4, NO_TRANSPARENT_COLOR);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
        fillFrame(pixels, frame, noise);
        for (int y = 0; y < kHeight; ++y)
            EGifPutLine(gif, pixels.data() + size_t(y) * kWidth, kWidth);
    }
    finishGiflibFile(gif, p);
    return p;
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
        // Swapping leaves the empty fields of the new handle in the old one, so DGifCloseFile
        // below frees nothing that out now owns. Plain assignment would leave out with dangling
        // pointers.
        std::swap(out->SColorMap, in->SColorMap);
        std::swap(out->ImageCount, in->ImageCount);
        std::swap(out->SavedImages, in->SavedImages);
        std::swap(out->ExtensionBlockCount, in->ExtensionBlockCount);
        std::swap(out->ExtensionBlocks, in->ExtensionBlocks);
    }
    DGifCloseFile(in, &error);
    return out;
}

// Frees what the image points to, not the SavedImage itself, which is a slot in giflib's array.
// The pointers dangle afterwards, so the caller must overwrite the slot or close the gap.
void freeSavedImage(SavedImage& image)
{
    GifFreeExtensions(&image.ExtensionBlockCount, &image.ExtensionBlocks);
    GifFreeMapObject(image.ImageDesc.ColorMap);
    free(image.RasterBits);
}

// The slurped file, or nullptr (its handle closed) when it lacks the middle page.
GifFileType* slurpWithMiddlePage(const std::string& source, const std::string& target)
{
    GifFileType* gif = slurpForRewrite(source, target);
    // The middle page is 130 / 2 + 1 = 66, counted from 1, so the callers index SavedImages[65]
    // and need at least 66 images.
    if (gif && gif->ImageCount < kMiddlePage) {
        EGifCloseFile(gif, nullptr);
        return nullptr;
    }
    return gif;
}

// The frame that an insert or a replace puts in: one more of the
// animation, in its colours.
const std::vector<GifPixelType>& newFrame()
{
    static const std::vector<GifPixelType> pixels = [] {
        std::vector<GifPixelType> p(size_t(kWidth) * kHeight);
        uint32_t noise = 88172645u;
        // The animation's frames are numbered 0 to 129, so frame 130 continues the drift. A seed
        // of its own makes the pixels independent of whether the animation was written in this
        // process.
        fillFrame(p, kFrames, noise);
        return p;
    }();
    return pixels;
}

// The new frame as giflib holds it, with its graphic control extension.
SavedImage newSavedImage()
{
    // The zeroed count and null block pointer are what GifAddExtensionBlock needs to start a new
    // list.
    SavedImage frame{};
    frame.ImageDesc = GifImageDesc{0, 0, kWidth, kHeight, false, nullptr};
    // The raster must come from malloc because it is released with free, as in freeSavedImage.
    frame.RasterBits = static_cast<GifByteType*>(malloc(newFrame().size()));
    std::memcpy(frame.RasterBits, newFrame().data(), newFrame().size());
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                         sizeof extension, extension);
    return frame;
}

// The new frame as a host hands it to fltSave: an 8-bit bitmap whose
// colours are the file's global table.
struct NewPage {
    BitmapDescriptor bitmap{};
    PaletteInfo palette{};
    CommentRecord comment{};
    NewPage()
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

// The page argument is the address stored in CallbackData1. The pointers handed back lead into
// that NewPage, so they hold only while saveNewPageInPlace is still running.
int32_t prepareNewPage(BitmapDescriptor*, BitmapDescriptor** save, int32_t, uint32_t*, int32_t,
                       int32_t, uintptr_t page, uintptr_t, PaletteInfo** palette)
{
    *save = &reinterpret_cast<NewPage*>(page)->bitmap;
    *palette = &reinterpret_cast<NewPage*>(page)->palette;
    return 1;
}

int32_t releaseNewPage(BitmapDescriptor*, BitmapDescriptor**, uint32_t*, uintptr_t*, PaletteInfo**)
{
    return 1;
}

int32_t newPageRow(BitmapDescriptor*, BitmapDescriptor*, uint8_t* row, int32_t rowIndex, int32_t,
                   uint32_t, uintptr_t, uintptr_t, PaletteInfo*)
{
    // One byte per pixel puts row 2 at offset 1280; rowIndex must stay below kHeight.
    std::memcpy(row, newFrame().data() + size_t(rowIndex) * kWidth, kWidth);
    return 1;
}

int32_t saveNewPageInPlace(const std::string& path, uint32_t gifFlags)
{
    // Lives on the stack for the whole fltSave call, which is why releaseNewPage has nothing to
    // free.
    NewPage page;
    SaveParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &page.bitmap;
    params.BitsPerPixel = 8;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&page);
    params.GifFlags = gifFlags;
    params.PageNumber = kMiddlePage;
    params.PrepareCallback = prepareNewPage;
    params.ReleaseCallback = releaseNewPage;
    params.RowCallback = newPageRow;
    params.Comment = &page.comment;
    return fltSave(&params);
}

int32_t deleteMiddleInPlace(const std::string& path)
{
    DeletePageParams params{path.c_str(), kMiddlePage};
    return fltDeletePage(&params);
}

bool deleteMiddleWithGiflib(const std::string& source, const std::string& target)
{
    GifFileType* gif = slurpWithMiddlePage(source, target);
    if (!gif)
        return false;
    freeSavedImage(gif->SavedImages[kMiddlePage - 1]);
    // With 130 images this shifts the 64 entries at 66 to 129 down by one. The ranges overlap,
    // hence memmove, and the length relies on ImageCount not yet being reduced.
    std::memmove(gif->SavedImages + kMiddlePage - 1, gif->SavedImages + kMiddlePage,
                 sizeof(SavedImage) * size_t(gif->ImageCount - kMiddlePage));
    gif->ImageCount -= 1;
    // EGifSpew closes the handle itself after a successful write, so gif must not be used after
    // this.
    return EGifSpew(gif) == GIF_OK;
}

int32_t insertMiddleInPlace(const std::string& path)
{
    return saveNewPageInPlace(path, FLT_GIF_INSERT);
}

bool insertMiddleWithGiflib(const std::string& source, const std::string& target)
{
    GifFileType* gif = slurpWithMiddlePage(source, target);
    if (!gif)
        return false;
    // Adds an empty slot at the end and raises ImageCount, to 131 here, so the move below shifts
    // 65 entries up by one.
    if (!GifMakeSavedImage(gif, nullptr)) {
        EGifCloseFile(gif, nullptr);
        return false;
    }
    std::memmove(gif->SavedImages + kMiddlePage, gif->SavedImages + kMiddlePage - 1,
                 sizeof(SavedImage) * size_t(gif->ImageCount - kMiddlePage));
    // The slot still holds a bitwise copy of the image just moved up. It is overwritten without
    // freeSavedImage, which would free data the moved entry now owns.
    gif->SavedImages[kMiddlePage - 1] = newSavedImage();
    return EGifSpew(gif) == GIF_OK;
}

int32_t replaceMiddleInPlace(const std::string& path)
{
    return saveNewPageInPlace(path, FLT_GIF_REPLACE);
}

bool replaceMiddleWithGiflib(const std::string& source, const std::string& target)
{
    GifFileType* gif = slurpWithMiddlePage(source, target);
    if (!gif)
        return false;
    // Here the old image has no other owner, so it is freed before its pointers are overwritten.
    freeSavedImage(gif->SavedImages[kMiddlePage - 1]);
    gif->SavedImages[kMiddlePage - 1] = newSavedImage();
    return EGifSpew(gif) == GIF_OK;
}

} // namespace

namespace {

// The folder of this process's files, made on first use with a name no one
// can guess, so that no file or link planted in the shared temporary folder
// is written; it goes with everything in it when the process exits.
struct ScratchFolder {
    fs::path path;

    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "zxgif-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in the string's own buffer, so pattern holds the real
        // name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder for the benchmark's files");
        path = pattern;
    }
    ~ScratchFolder()
    {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

std::string benchPath(const std::string& name)
{
    // The name must be relative, since joining an absolute path would discard the folder.
    static const ScratchFolder folder;
    return (folder.path / name).string();
}

const std::string& animation()
{
    static const std::string path = writeAnimation();
    return path;
}

void removeAnimation()
{
    fs::remove(animation());
}

std::string benchmarkName(const AnimationEdit& edit, const char* way)
{
    return std::string(edit.name) + "/" + way;
}

void printAnimation()
{
    // Megabytes are millions of bytes. file_size throws when the file is gone, so this has to run
    // before removeAnimation.
    std::printf("\nanimation: %d frames of %d x %d, %.1f MB\n", kFrames, kWidth, kHeight,
                double(fs::file_size(animation())) / 1e6);
}

const std::vector<AnimationEdit>& animationEdits()
{
    // The delete must stay first, because the tail copy benchmark takes it with front().
    static const std::vector<AnimationEdit> edits = {
        {"DeleteMiddlePage", deleteMiddleInPlace, deleteMiddleWithGiflib},
        {"InsertMiddlePage", insertMiddleInPlace, insertMiddleWithGiflib},
        {"ReplaceMiddlePage", replaceMiddleInPlace, replaceMiddleWithGiflib},
    };
    return edits;
}

} // namespace zxbench
