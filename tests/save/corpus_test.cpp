// Interoperability with giflib on the corpus: every page loaded with fltLoad
// and saved with fltSave reads the same in giflib, and files that giflib
// writes read the same through the filter.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "encode/color_table.h"
#include "load_back.h"
#include "support/save_host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/giflib_oracle.h"

namespace zxtest {
namespace {

struct Variant {
    const char* name;
    bool fullDepth;     // every page at 8 bits, else at the depth its colours need
    bool flipInterlace; // interlaced pages written straight and straight ones interlaced
};

constexpr Variant kVariants[] = {
    {"own depth", false, false},
    {"8 bits", true, false},
    {"own depth, interlace flipped", false, true},
};

int colorsOf(const ReadBackPage& p) { return int(p.rgb.size() / 3); }

int depthFor(const LoadedFile& f, bool fullDepth)
{
    int depth = 1;
    for (const ReadBackPage& p : f.pages)
        depth = std::max(depth, int(gifBitsFor(colorsOf(p))));
    return fullDepth ? 8 : depth;
}

Page pageFrom(const ReadBackPage& p, int depth)
{
    Page out;
    out.width = p.width;
    out.height = p.height;
    out.bits = depth;
    out.indices = p.indices;
    out.rgb = p.rgb;
    out.left = p.left;
    out.top = p.top;
    out.delayMs = p.delayMs;
    out.disposal = p.disposal;
    out.transparent = p.transparent;
    out.userInput = p.userInput;
    return out;
}

// The file's pages saved one by one, the first as a new file; returns the
// comments written, in order.
std::vector<std::string> saveAll(const LoadedFile& source, const Variant& v,
                                 const std::string& path)
{
    std::vector<std::string> comments;
    const int depth = depthFor(source, v.fullDepth);
    for (size_t k = 0; k < source.pages.size(); ++k) {
        const ReadBackPage& p = source.pages[k];
        SaveHost h(pageFrom(p, depth));
        if (p.interlaced != v.flipInterlace)
            h.params.GifFlags |= FLT_GIF_INTERLACED;
        if (k == 0) {
            h.params.ScreenWidth = source.screenWidth;
            h.params.ScreenHeight = source.screenHeight;
            if (source.looping) {
                h.params.GifFlags |= FLT_GIF_LOOPING;
                h.params.LoopCount = source.loopCount;
            }
        } else {
            h.params.SaveFlags = FLT_SAVE_APPEND_ONLY;
        }
        const std::string comment =
            p.hasComment ? p.comment : (k % 2 ? "page " + std::to_string(k + 1) : "");
        if (!comment.empty()) {
            h.setComment(comment);
            comments.push_back(comment);
        }
        EXPECT_EQ(h.saveTo(path), FLT_OK) << "page " << k + 1;
    }
    return comments;
}

void expectSamePage(const ReadBackPage& ours, const GiflibImage& theirs, bool interlaced)
{
    EXPECT_EQ(theirs.indices, ours.indices);
    EXPECT_EQ(theirs.palette, ours.rgb);
    EXPECT_EQ(theirs.left, ours.left);
    EXPECT_EQ(theirs.top, ours.top);
    EXPECT_EQ(theirs.width, ours.width);
    EXPECT_EQ(theirs.height, ours.height);
    EXPECT_EQ(theirs.interlaced, interlaced);
    EXPECT_EQ(theirs.delayCs * 10, ours.delayMs);
    EXPECT_EQ(theirs.disposal, ours.disposal);
    EXPECT_EQ(theirs.transparent, ours.transparent);
    EXPECT_EQ(theirs.userInput, ours.userInput);
}

// The corpus files both giflib and the filter read whole.
struct Readable {
    std::string path;
    LoadedFile pages;
};

std::vector<Readable> readableCorpus()
{
    std::vector<Readable> out;
    for (const std::string& path : corpusGifs()) {
        const GiflibFile g = giflibRead(path);
        LoadedFile f = loadAllPages(path);
        if (g.ok && f.result == FLT_OK && !f.pages.empty() && f.pages.size() == g.images.size())
            out.push_back({path, std::move(f)});
    }
    return out;
}

TEST(Corpus, SavedPagesReadTheSameInGiflib)
{
    Accounting accounting;
    const std::vector<Readable> files = readableCorpus();
    ASSERT_GE(files.size(), 20u);
    for (const Readable& r : files) {
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(r.path + ", " + v.name);
            const std::string out = tempPath("corpus.gif");
            const std::vector<std::string> comments = saveAll(r.pages, v, out);
            const GiflibFile g = giflibRead(out);
            ASSERT_TRUE(g.ok) << "giflib error " << g.error;
            ASSERT_EQ(g.images.size(), r.pages.pages.size());
            for (size_t k = 0; k < g.images.size(); ++k) {
                SCOPED_TRACE("page " + std::to_string(k + 1));
                expectSamePage(r.pages.pages[k], g.images[k],
                               r.pages.pages[k].interlaced != v.flipInterlace);
            }
            EXPECT_EQ(g.screenWidth, r.pages.screenWidth);
            EXPECT_EQ(g.screenHeight, r.pages.screenHeight);
            EXPECT_EQ(g.loopCount, r.pages.looping ? int(r.pages.loopCount & 0xFFFF) : -1);
            EXPECT_EQ(g.comments, comments);
        }
    }
    accounting.expectBalanced();
}

// giflib writes no image without a colour table (and leaks when it fails).
bool everyImageHasColors(const GifFileType* gif)
{
    for (int i = 0; i < gif->ImageCount; ++i)
        if (!gif->SColorMap && !gif->SavedImages[i].ImageDesc.ColorMap)
            return false;
    return true;
}

// giflib's own writer: the file read by DGifSlurp written out by EGifSpew.
// The writing handle borrows the colour table, images and extensions, which
// stay the reading handle's to free.
bool giflibRewrite(const std::string& from, const std::string& to)
{
    int error = 0;
    GifFileType* in = DGifOpenFileName(from.c_str(), &error);
    if (!in)
        return false;
    bool ok = false;
    GifFileType* out = nullptr;
    if (DGifSlurp(in) == GIF_OK && everyImageHasColors(in) &&
        (out = EGifOpenFileName(to.c_str(), false, &error))) {
        out->SWidth = in->SWidth;
        out->SHeight = in->SHeight;
        out->SColorResolution = in->SColorResolution;
        out->SBackGroundColor = in->SBackGroundColor;
        out->SColorMap = in->SColorMap;
        out->ImageCount = in->ImageCount;
        out->SavedImages = in->SavedImages;
        out->ExtensionBlockCount = in->ExtensionBlockCount;
        out->ExtensionBlocks = in->ExtensionBlocks;
        ok = EGifSpew(out) == GIF_OK;
    }
    DGifCloseFile(in, &error);
    return ok;
}

// Whether some image has more than one graphic control extension: which of
// them holds is open, and giflib and the filter choose differently.
bool severalControlsForAnImage(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    bool several = false;
    if (gif && DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            int controls = 0;
            for (int e = 0; e < image.ExtensionBlockCount; ++e)
                controls += image.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE;
            several |= controls > 1;
        }
    }
    DGifCloseFile(gif, &error);
    return several;
}

// Whether the file's looping extension stands before its first image, where
// the filter reports it for page 1; giflib's writer puts the blocks it keeps
// for the whole file after the last image.
bool loopBeforeFirstImage(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    bool found = false;
    if (gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& first = gif->SavedImages[0];
        for (int e = 0; e < first.ExtensionBlockCount; ++e)
            found |= first.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE;
    }
    DGifCloseFile(gif, &error);
    return found;
}

TEST(Corpus, FilesGiflibWritesReadTheSameThroughTheFilter)
{
    Accounting accounting;
    int checked = 0;
    for (const std::string& path : corpusGifs()) {
        const std::string rewritten = tempPath("giflib.gif");
        if (!giflibRewrite(path, rewritten) || severalControlsForAnImage(rewritten))
            continue;
        SCOPED_TRACE(path);
        const GiflibFile g = giflibRead(rewritten);
        const LoadedFile f = loadAllPages(rewritten);
        ASSERT_TRUE(g.ok);
        if (g.images.empty())
            continue;
        ASSERT_EQ(f.result, FLT_OK);
        ASSERT_EQ(f.pages.size(), g.images.size());
        for (size_t k = 0; k < g.images.size(); ++k) {
            SCOPED_TRACE("page " + std::to_string(k + 1));
            expectSamePage(f.pages[k], g.images[k], f.pages[k].interlaced);
        }
        if (g.loopCount < 0 || loopBeforeFirstImage(rewritten)) {
            EXPECT_EQ(g.loopCount, f.looping ? int(f.loopCount) : -1);
        }
        std::vector<std::string> comments;
        for (const ReadBackPage& p : f.pages)
            if (p.hasComment)
                comments.push_back(p.comment);
        EXPECT_EQ(comments, g.comments);
        ++checked;
    }
    EXPECT_GE(checked, 20);
    accounting.expectBalanced();
}

} // namespace
} // namespace zxtest
