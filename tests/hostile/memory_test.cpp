// Memory a file's claims cannot inflate: information, comments and deletion
// take the same memory whatever sizes a file claims, and a load takes what a
// row of the page needs, whatever its height.
#include <gtest/gtest.h>

#include <string>

#include "hostile_host.h"
#include "support/accounting.h"
#include "zxgif/kernel.h"

namespace zxtest {
namespace {

// A first page of the claimed size with almost no data, then two small pages.
std::string claimingFile(uint16_t width, uint16_t height, const std::string& comment,
                         const std::string& tag)
{
    return GifBuilder()
        .header(width, height, 0x80)
        .colorTable(2)
        .comment(comment)
        .imageDescriptor(0, 0, width, height, 0)
        .raw({8})
        .subBlocks(packCodes({{256, 9}, {1, 9}}))
        .image(0, 0, 1, 1, {0}, 2)
        .image(0, 0, 1, 1, {1}, 2)
        .trailer()
        .write(tag);
}

TEST(Memory, InformationAndCommentsIgnoreTheSizesClaimed)
{
    const std::string small = claimingFile(1, 1, "c", "claims-small");
    const std::string huge = claimingFile(65535, 65535, std::string(16u << 20, 'c'), "claims-huge");
    for (int32_t page : {1, 3}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(peakBytesDuring([&] { infoOf(huge, page); }),
                  peakBytesDuring([&] { infoOf(small, page); }));
        EXPECT_EQ(peakBytesDuring([&] { commentLengthOf(huge, page); }),
                  peakBytesDuring([&] { commentLengthOf(small, page); }));
    }
}

TEST(Memory, InformationOnPageHundredThousandTakesWhatPageOneTakes)
{
    const std::string many = manyPagesFile(100000, "many-pages-memory");
    EXPECT_EQ(peakBytesDuring([&] { infoOf(many, 100000); }),
              peakBytesDuring([&] { infoOf(many, 1); }));
}

TEST(Memory, DeletionIgnoresTheSizesClaimed)
{
    const auto deletion = [](uint16_t size, const char* tag) {
        const std::string path = claimingFile(size, size, "c", tag);
        return peakBytesDuring([&] {
            DeletePageParams params{path.c_str(), 1};
            EXPECT_EQ(fltDeletePage(&params), FLT_OK);
        });
    };
    EXPECT_EQ(deletion(65535, "delete-huge"), deletion(1, "delete-small"));
}

TEST(Memory, LoadTakesARowWhateverTheHeight)
{
    const std::string oneRow = claimingFile(65535, 1, "c", "load-one-row");
    const std::string allRows = claimingFile(65535, 65535, "c", "load-all-rows");
    const int64_t peak = peakBytesDuring([&] { loadOf(allRows, 1); });
    EXPECT_EQ(peak, peakBytesDuring([&] { loadOf(oneRow, 1); }));
    EXPECT_LT(peak, int64_t(1) << 20) << "a row of 65535 pixels and the decoder's tables";
}

} // namespace
} // namespace zxtest
