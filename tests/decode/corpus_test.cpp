// Every page of every corpus file, against giflib and the .indexes files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/page_loader.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/giflib_oracle.h"

using namespace zxtest;

namespace {

// Brings giflib's full indices down to what a page loaded at a lower depth can hold: at 2 bits the
// mask is (1 << 2) - 1 = 3, so index 13 becomes 1.
std::vector<uint8_t> lowBits(const std::vector<uint8_t>& indices, int32_t bitsPerPixel)
{
    std::vector<uint8_t> out(indices);
    // At 8 bits an index already fits its byte, so the copy goes back unmasked.
    if (bitsPerPixel < 8)
        for (uint8_t& v : out)
            v &= uint8_t((1u << bitsPerPixel) - 1);
    return out;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename(); }

} // namespace

TEST(Corpus, EveryImageDecodesAsGiflibAtEveryDepth)
{
    for (const std::string& path : corpusGifs()) {
        GiflibFile gif = giflibRead(path);
        if (!gif.ok)
            continue; // damaged files: see the damage tests
        for (size_t i = 0; i < gif.images.size(); ++i) {
            const GiflibImage& image = gif.images[i];
            for (int32_t bits = 1; bits <= 8; ++bits) {
                SCOPED_TRACE(fileName(path) + " image " + std::to_string(i) + " at " +
                             std::to_string(bits) + " bits");
                Accounting accounting;
                // The oracle counts images from 0 and the loader counts pages from 1, hence the +
                // 1.
                LoadedPage page = loadPage(path, int32_t(i + 1), {.bitsPerPixel = bits});
                ASSERT_EQ(page.infoResult, FLT_OK);
                ASSERT_EQ(page.result, FLT_OK);
                ASSERT_EQ(page.bitmap.Width, image.width);
                ASSERT_EQ(page.bitmap.Height, image.height);
                EXPECT_EQ(unpackedIndices(page), lowBits(image.indices, bits));
                accounting.expectBalanced();
            }
        }
    }
}

TEST(Corpus, IndexesFilesMatch)
{
    namespace fs = std::filesystem;
    int checked = 0;
    for (auto& e : fs::directory_iterator(corpusPath(""))) {
        if (e.path().extension() != ".indexes")
            continue;
        std::string stem = e.path().stem();
        std::string gif = stem + ".gif";
        int32_t page = 1;
        // The frames of one animation share a single GIF. The prefix is 16 characters long, so
        // substr(16) leaves the frame number, which counts from 0: "muybridge-frame-0" is page 1
        // of muybridge.gif. Any other stem names its own GIF, page 1.
        if (stem.rfind("muybridge-frame-", 0) == 0) {
            gif = "muybridge.gif";
            page = std::stoi(stem.substr(16)) + 1;
        }
        SCOPED_TRACE(stem);
        LoadedPage loaded = loadPage(corpusPath(gif), page);
        ASSERT_EQ(loaded.result, FLT_OK);
        EXPECT_EQ(unpackedIndices(loaded), readFile(e.path()));
        checked += 1;
    }
    // A corpus directory without .indexes files would otherwise pass with nothing compared.
    EXPECT_GT(checked, 0);
}
