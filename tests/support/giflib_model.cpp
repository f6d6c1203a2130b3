/*
 * Turns a GifModel into a GIF file through giflib's sequential writer. The block functions prepare
 * extensions as raw sub-blocks and images as index arrays; writeWithGiflib then opens a temporary
 * file, and putModel writes the screen descriptor followed by the blocks in list order. Helpers
 * report failure as false up to writeWithGiflib, which turns it into a test failure.
 */
#include "support/giflib_model.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/gif_builder.h"

namespace zxtest {
namespace {

// giflib's colour map for rgb triples; NULL for none. The caller frees it.
ColorMapObject* colorMap(const std::vector<uint8_t>& rgb)
{
    if (rgb.empty())
        return nullptr;
    // The count must be a power of two, since GifMakeMapObject returns NULL for other sizes.
    const int count = int(rgb.size() / 3);
    ColorMapObject* map = GifMakeMapObject(count, nullptr);
    for (int i = 0; i < count; ++i)
        map->Colors[i] = GifColorType{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    return map;
}

bool putExtension(GifFileType* gif, const ModelBlock& b)
{
    if (EGifPutExtensionLeader(gif, b.label) != GIF_OK)
        return false;
    // giflib writes each size as one length byte, so a sub-block may hold at most 255 bytes.
    for (const std::vector<uint8_t>& sub : b.subBlocks)
        if (EGifPutExtensionBlock(gif, int(sub.size()), sub.data()) != GIF_OK)
            return false;
    return EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool putImage(GifFileType* gif, const ModelBlock& b)
{
    ColorMapObject* local = colorMap(b.localPalette);
    bool ok = EGifPutImageDesc(gif, b.left, b.top, b.width, b.height, false, local) == GIF_OK;
    // giflib keeps its own copy of the map, so this one is freed whether or not the call
    // succeeded; NULL is accepted too.
    GifFreeMapObject(local);
    std::vector<uint8_t> row(size_t(b.width));
    for (int y = 0; ok && y < b.height; ++y) {
        // EGifPutLine takes a writable line and masks its pixels in place, so it gets a copy and
        // the model stays unchanged. indices must hold width * height entries.
        std::copy_n(b.indices.begin() + y * b.width, b.width, row.begin());
        ok = EGifPutLine(gif, row.data(), b.width) == GIF_OK;
    }
    return ok;
}

bool putModel(GifFileType* gif, const GifModel& model)
{
    // The version has to be set first, because EGifPutScreenDesc writes the file's signature.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = colorMap(model.globalPalette);
    bool ok = EGifPutScreenDesc(gif, model.width, model.height, 8, model.background, global) == GIF_OK;
    GifFreeMapObject(global);
    // Once one block fails, ok stops the later ones from being written.
    for (const ModelBlock& b : model.blocks)
        ok = ok && (b.kind == ModelBlock::extension ? putExtension(gif, b) : putImage(gif, b));
    return ok;
}

std::vector<std::vector<uint8_t>> inSubBlocks(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> out;
    // 300 bytes give pieces of 255 and 45; empty input gives none, so an empty comment is just its
    // leader and trailer.
    for (size_t at = 0; at < bytes.size(); at += 255)
        out.emplace_back(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + 255)));
    return out;
}

ModelBlock extensionBlock(int label)
{
    ModelBlock b;
    b.kind = ModelBlock::extension;
    b.label = label;
    return b;
}

} // namespace

ModelBlock controlBlock(int disposal, int delayHundredths, int transparent, bool userInput)
{
    // Disposal starts at bit 2, user input is bit 1 and transparency bit 0. controlBlock(0, 20, 3)
    // gives the bytes 1, 20, 0, 3; a negative index clears the flag and is stored as 0.
    const uint8_t packed = uint8_t((disposal << 2) | (userInput ? 2 : 0) | (transparent >= 0 ? 1 : 0));
    ModelBlock b = extensionBlock(GRAPHICS_EXT_FUNC_CODE);
    b.subBlocks = {{packed, uint8_t(delayHundredths), uint8_t(delayHundredths >> 8),
                    uint8_t(transparent >= 0 ? transparent : 0)}};
    return b;
}

ModelBlock commentBlock(const std::string& text)
{
    ModelBlock b = extensionBlock(COMMENT_EXT_FUNC_CODE);
    b.subBlocks = inSubBlocks(std::vector<uint8_t>(text.begin(), text.end()));
    return b;
}

ModelBlock loopBlock(int count)
{
    ModelBlock b = extensionBlock(APPLICATION_EXT_FUNC_CODE);
    const std::string id = "NETSCAPE2.0";
    b.subBlocks = {std::vector<uint8_t>(id.begin(), id.end()), {1, uint8_t(count), uint8_t(count >> 8)}};
    return b;
}

ModelBlock textBlock(int left, int top, int width, int height, const std::string& text)
{
    ModelBlock b = extensionBlock(PLAINTEXT_EXT_FUNC_CODE);
    // Twelve bytes: the rectangle with low bytes first, then 8 by 8 cells, foreground 1 and
    // background 0. The text follows in sub-blocks of its own.
    const std::vector<uint8_t> header = {uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8),
                                         uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                                         uint8_t(height >> 8), 8, 8, 1, 0};
    b.subBlocks = {header};
    for (const std::vector<uint8_t>& sub : inSubBlocks(std::vector<uint8_t>(text.begin(), text.end())))
        b.subBlocks.push_back(sub);
    return b;
}

ModelBlock imageBlock(int left, int top, int width, int height, int colors,
                      std::vector<uint8_t> localPalette)
{
    ModelBlock b;
    b.left = left;
    b.top = top;
    b.width = width;
    b.height = height;
    b.localPalette = std::move(localPalette);
    b.indices = gradientIndices(width, height, colors);
    return b;
}

GifModel metadataAnimation()
{
    GifModel m;
    m.width = 8;
    m.height = 8;
    for (int i = 0; i < 16; ++i)
        m.globalPalette.insert(m.globalPalette.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7)});
    const std::vector<uint8_t> local = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // A control applies to the image or text after it, so each pair must stay adjacent. The last
    // image uses only indices 0 to 3 to fit its four local colours.
    m.blocks = {
        loopBlock(0),
        commentBlock("made by giflib"),
        controlBlock(1, 10, -1),
        imageBlock(0, 0, 8, 6, 16),
        controlBlock(0, 20, 3),
        imageBlock(2, 1, 4, 4, 16),
        imageBlock(0, 0, 8, 6, 16),
        commentBlock("a page of text"),
        controlBlock(0, 50, -1),
        textBlock(0, 0, 8, 8, "hi"),
        controlBlock(2, 30, -1),
        imageBlock(1, 1, 6, 4, 4, local),
    };
    return m;
}

void insertBefore(GifModel& model, size_t index, const ModelBlock& b)
{
    // An index equal to the block count appends. Later blocks move up by one, so positions noted
    // earlier shift.
    model.blocks.insert(model.blocks.begin() + long(index), b);
}

std::string writeWithGiflib(const GifModel& model, const std::string& tag)
{
    const std::string path = tempPath(tag + ".gif");
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) {
        ADD_FAILURE() << "giflib cannot make " << path << ": error " << error;
        return path;
    }
    const bool ok = putModel(gif, model);
    // Closing frees gif, so its error is read beforehand.
    const int writeError = gif->Error;
    // The close stands first in the condition so that it also runs after a failed write.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        ADD_FAILURE() << "giflib could not write " << path << ": error " << (ok ? error : writeError);
    return path;
}

} // namespace zxtest
