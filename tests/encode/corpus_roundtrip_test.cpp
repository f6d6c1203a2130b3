// Every image of the corpus, compressed by our encoder and decoded by giflib,
// gives back its indices: at the depth its palette needs and at 8 bits,
// straight and interlaced.
#include <gtest/gtest.h>

#include <algorithm>

#include "encode_harness.h"
#include "support/files.h"
#include "support/giflib_oracle.h"

using namespace zxtest;

namespace {

// Finds the smallest depth whose 2^bits values include the highest index, and never less than 1: a
// maximum of 3 gives 2 bits, 4 gives 3. The empty check is needed because max_element would return
// the end iterator.
int32_t depthFor(const Bytes& indices)
{
    const int maxIndex = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
    int32_t bits = 1;
    while ((1 << bits) <= maxIndex)
        ++bits;
    return bits;
}

} // namespace

TEST(CorpusRoundTrip, GiflibDecodesWhatWeEncode)
{
    size_t images = 0;
    for (const std::string& path : corpusGifs()) {
        const GiflibFile source = giflibRead(path);
        if (!source.ok)
            continue; // damaged on purpose: nothing to compare with
        for (size_t i = 0; i < source.images.size(); ++i) {
            const GiflibImage& page = source.images[i];
            if (page.width == 0 || page.height == 0)
                continue;
            for (int32_t bits : {depthFor(page.indices), 8}) {
                // Alternates the row order without doubling the work. At an odd depth such as 3,
                // one of the two passes is interlaced and the other straight; at an even depth
                // both share a mode, which changes with the next image.
                const bool interlaced = (i + size_t(bits)) % 2 == 1;
                HostImage image;
                image.width = page.width;
                image.height = page.height;
                image.bitsPerPixel = bits;
                image.indices = page.indices;
                // GIF requires a minimum code size of at least 2, even for one-bit images.
                const int minCodeSize = bits <= 1 ? 2 : bits;
                const EncodeOutcome out = encodeImage(image, minCodeSize, interlaced);
                ASSERT_EQ(out.result, FLT_OK) << path;
                const GiflibFile back = giflibRead(wrapAsGif(image, minCodeSize, interlaced, out.bytes));
                ASSERT_TRUE(back.ok) << path << " image " << i << " at " << bits << " bits";
                ASSERT_EQ(back.images.size(), 1u);
                ASSERT_EQ(back.images[0].indices, page.indices)
                    << path << " image " << i << " at " << bits << " bits";
            }
            ++images;
        }
    }
    // Without this, an empty or unreadable corpus would pass with nothing compared.
    EXPECT_GT(images, 10u) << "the corpus should have given images to compare";
}
