// Adding a page takes memory for the page the host hands over, whatever
// sizes the file it goes into claims.
#include <gtest/gtest.h>

#include "placement_model.h"
#include "support/save_host.h"
#include "support/accounting.h"
#include "support/gif_builder.h"

namespace zxtest {
namespace {

// Two pages after the screen: the first of the claimed size with almost no data.
std::string claimingFile(uint16_t size, const char* tag)
{
    return GifBuilder()
        .header(size, size, 0x91)
        .colorTable(4)
        .imageDescriptor(0, 0, size, size, 0)
        .raw({2})
        .subBlocks(packCodes({{4, 3}, {5, 3}}))
        .image(0, 0, 4, 3, patternOf(1), 2)
        .trailer()
        .write(tag);
}

int64_t peakOfAdding(uint16_t claimedSize, uint32_t saveFlags, uint32_t gifFlags, int32_t pageNumber)
{
    const std::string path = claimingFile(claimedSize, claimedSize > 4 ? "claims-huge" : "claims-small");
    SaveHost h(newPage());
    h.params.SaveFlags = saveFlags;
    h.params.GifFlags = gifFlags;
    h.params.PageNumber = pageNumber;
    return peakBytesDuring([&] { EXPECT_EQ(h.saveTo(path), FLT_OK); });
}

TEST(SaveMemory, AddingIgnoresTheSizesTheFileClaims)
{
    const struct {
        const char* name;
        uint32_t saveFlags, gifFlags;
        int32_t page;
    } placements[] = {{"append", FLT_SAVE_APPEND_ONLY, 0, 0},
                      {"insert before 1", 0, FLT_GIF_INSERT, 1},
                      {"replace 1", 0, FLT_GIF_REPLACE, 1}};
    for (const auto& p : placements) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(peakOfAdding(65535, p.saveFlags, p.gifFlags, p.page),
                  peakOfAdding(4, p.saveFlags, p.gifFlags, p.page));
    }
}

} // namespace
} // namespace zxtest
