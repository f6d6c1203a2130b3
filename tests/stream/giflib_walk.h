// giflib's record-level reader as an oracle for the block walk: every image
// and plain text extension in file order, with the comment and the loop
// count that stand before each, without decoding any image data (so that
// files with damaged compressed data are compared too).
#pragma once

#include <gif_lib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zxtest {

struct GiflibPage {
    bool text = false; // a plain text extension
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int loopCount = -1;                 // the latest looping extension before the page, -1 for none
    std::optional<std::string> comment; // the latest comment extension before the page
};

struct GiflibWalk {
    bool opened = false;
    bool complete = false; // reached the trailer without an error
    int error = 0;
    int screenWidth = 0, screenHeight = 0, background = 0;
    std::vector<uint8_t> globalPalette; // rgb triples; empty without a global table
    std::vector<GiflibPage> pages;
    std::optional<std::string> lastComment; // the latest comment in the whole file
    int lastLoopCount = -1;
};

namespace detail {

inline bool readExtension(GifFileType* gif, GiflibWalk& walk, GiflibPage& pending)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    std::string joined;
    std::vector<std::vector<uint8_t>> blocks;
    while (block) {
        blocks.emplace_back(block + 1, block + 1 + block[0]);
        joined.append(reinterpret_cast<const char*>(block + 1), block[0]);
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    if (code == COMMENT_EXT_FUNC_CODE) {
        pending.comment = joined;
        walk.lastComment = joined;
    } else if (code == APPLICATION_EXT_FUNC_CODE && blocks.size() >= 2 && blocks[0].size() == 11 &&
               std::memcmp(blocks[0].data(), "NETSCAPE2.0", 11) == 0 && blocks[1].size() == 3) {
        pending.loopCount = blocks[1][1] | (blocks[1][2] << 8);
        walk.lastLoopCount = pending.loopCount;
    } else if (code == PLAINTEXT_EXT_FUNC_CODE && !blocks.empty() && blocks[0].size() == 12) {
        GiflibPage page = pending;
        page.text = true;
        const uint8_t* h = blocks[0].data();
        page.left = h[0] | (h[1] << 8);
        page.top = h[2] | (h[3] << 8);
        page.width = h[4] | (h[5] << 8);
        page.height = h[6] | (h[7] << 8);
        walk.pages.push_back(page);
    }
    return true;
}

inline bool readImage(GifFileType* gif, GiflibWalk& walk, const GiflibPage& pending)
{
    if (DGifGetImageDesc(gif) != GIF_OK)
        return false;
    GiflibPage page = pending;
    page.left = gif->Image.Left;
    page.top = gif->Image.Top;
    page.width = gif->Image.Width;
    page.height = gif->Image.Height;
    page.interlaced = gif->Image.Interlace;
    walk.pages.push_back(page);
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) != GIF_OK)
            return false;
    return true;
}

} // namespace detail

inline GiflibWalk giflibWalk(const std::string& path)
{
    GiflibWalk walk;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        walk.error = error;
        return walk;
    }
    walk.opened = true;
    walk.screenWidth = gif->SWidth;
    walk.screenHeight = gif->SHeight;
    walk.background = gif->SBackGroundColor;
    if (gif->SColorMap)
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            walk.globalPalette.insert(walk.globalPalette.end(), {c.Red, c.Green, c.Blue});
        }
    // What stands before the next page: kept across pages, as a page gets
    // the latest comment and loop count met anywhere before it.
    GiflibPage pending;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            break;
        bool ok = true;
        if (type == IMAGE_DESC_RECORD_TYPE)
            ok = detail::readImage(gif, walk, pending);
        else if (type == EXTENSION_RECORD_TYPE)
            ok = detail::readExtension(gif, walk, pending);
        else if (type == TERMINATE_RECORD_TYPE) {
            walk.complete = true;
            break;
        }
        if (!ok)
            break;
    }
    walk.error = gif->Error;
    DGifCloseFile(gif, &error);
    return walk;
}

} // namespace zxtest
