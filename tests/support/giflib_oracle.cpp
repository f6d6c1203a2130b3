/*
 * Decodes a GIF with giflib and copies what it found into plain structs. giflibRead opens the
 * file, has DGifSlurp decode it whole, and then gathers colours, extensions and images through the
 * two helpers. The results own their data, so they outlive the giflib handle, which is closed on
 * both paths after a successful open.
 */
#include "support/giflib_oracle.h"

#include <gif_lib.h>

#include <cstring>

namespace zxtest {

namespace {

void readColors(const ColorMapObject* map, std::vector<uint8_t>& out)
{
    // Clearing first means a missing map leaves an empty palette, not the old contents.
    out.clear();
    if (!map)
        return;
    for (int i = 0; i < map->ColorCount; ++i) {
        out.push_back(map->Colors[i].Red);
        out.push_back(map->Colors[i].Green);
        out.push_back(map->Colors[i].Blue);
    }
}

void readExtensions(const ExtensionBlock* blocks, int count, GiflibFile& file)
{
    for (int i = 0; i < count; ++i) {
        const ExtensionBlock& b = blocks[i];
        if (b.Function == COMMENT_EXT_FUNC_CODE) {
            // giflib keeps each further sub-block as a continuation block.
            std::string text(reinterpret_cast<const char*>(b.Bytes), size_t(b.ByteCount));
            // Moving i past the continuations joins them into one string: a comment stored as 255
            // and 45 bytes becomes a single entry of 300.
            while (i + 1 < count && blocks[i + 1].Function == CONTINUE_EXT_FUNC_CODE) {
                ++i;
                text.append(reinterpret_cast<const char*>(blocks[i].Bytes),
                            size_t(blocks[i].ByteCount));
            }
            file.comments.push_back(text);
        } else if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                   std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < count &&
                   blocks[i + 1].ByteCount >= 3 && blocks[i + 1].Bytes[0] == 1) {
            // The count is stored low byte first, after the sub-block's leading 1: bytes 1, 44, 1
            // give 300. A later loop extension replaces an earlier value.
            file.loopCount = blocks[i + 1].Bytes[1] | (blocks[i + 1].Bytes[2] << 8);
        }
    }
}

} // namespace

GiflibFile giflibRead(const std::string& path)
{
    GiflibFile file;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        file.error = error;
        return file;
    }
    file.screenWidth = gif->SWidth; // read with the header, so known when the slurp fails
    file.screenHeight = gif->SHeight;
    if (DGifSlurp(gif) != GIF_OK) {
        // The error must be taken before the close frees gif. Images decoded before the failure
        // are not reported.
        file.error = gif->Error;
        DGifCloseFile(gif, &error);
        return file;
    }
    file.ok = true;
    file.version = DGifGetGifVersion(gif);
    file.background = gif->SBackGroundColor;
    file.globalColors = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    readColors(gif->SColorMap, file.globalPalette);
    readExtensions(gif->ExtensionBlocks, gif->ExtensionBlockCount, file);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        readExtensions(s.ExtensionBlocks, s.ExtensionBlockCount, file);
        GiflibImage img;
        img.left = s.ImageDesc.Left;
        img.top = s.ImageDesc.Top;
        img.width = s.ImageDesc.Width;
        img.height = s.ImageDesc.Height;
        img.interlaced = s.ImageDesc.Interlace;
        img.localColors = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap->ColorCount : 0;
        // An image without its own table gets the global colours here, while localColors stays 0
        // and tells the two cases apart.
        readColors(s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap, img.palette);
        img.indices.assign(s.RasterBits, s.RasterBits + size_t(img.width) * size_t(img.height));
        GraphicsControlBlock gcb;
        // Without a graphic control block this returns GIF_ERROR, and img keeps its defaults, such
        // as delay 0 and transparent -1.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            for (int e = 0; e < s.ExtensionBlockCount; ++e)
                if (s.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE)
                    img.hasControl = true;
            img.delayCs = gcb.DelayTime;
            img.disposal = gcb.DisposalMode;
            img.transparent = gcb.TransparentColor;
            img.userInput = gcb.UserInputFlag;
        }
        file.images.push_back(std::move(img));
    }
    // The close code is ignored, so ok remains true once the slurp has succeeded.
    DGifCloseFile(gif, &error);
    return file;
}

} // namespace zxtest
