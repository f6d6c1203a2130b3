/*
 * Wraps the opening, graphic control and closing steps of giflib's encoder; callers write their
 * images between startGiflibFile and finishGiflibFile, and both of these throw on failure.
 */
#include "support/giflib_writer.h"

#include <stdexcept>

namespace zxbench {

GifFileType* startGiflibFile(const std::string& path, int width, int height, GifColorType (*colour)(int index))
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        throw std::runtime_error("giflib cannot create " + path);
    // The version goes out with the screen descriptor, so it has to be set first.
    EGifSetGifVersion(gif, true);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = colour(i);
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, width, height, 8, 0, map); // giflib keeps a copy
    GifFreeMapObject(map);
    return gif;
}

void putGraphicControl(GifFileType* gif, int disposal, int delay, int transparentIndex)
{
    GraphicsControlBlock control{disposal, false, delay, transparentIndex};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
}

void finishGiflibFile(GifFileType* gif, const std::string& path)
{
    int error = 0;
    // Closing writes the GIF trailer and frees the handle, so gif is unusable afterwards.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        throw std::runtime_error("giflib cannot write " + path);
}

} // namespace zxbench
