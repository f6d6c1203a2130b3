// The block iterator under the rules of each walk: the blocks one small
// file yields, and where a block that one walk refuses is passed by another.
#include <gtest/gtest.h>

#include "stream/block_iterator.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "zxgif/kernel.h"

namespace zxtest {
namespace {

// The rules of the four walks, as each of them states its own.
constexpr GifBlockRules kScanner{.textPages = true, .readApplications = true, .lenientEnd = false};
constexpr GifBlockRules kComments{.textPages = true, .readApplications = false, .lenientEnd = false};
constexpr GifBlockRules kLocator{.textPages = false, .readApplications = false, .lenientEnd = true};
constexpr GifBlockRules kAppend{.textPages = false, .readApplications = false, .lenientEnd = false};

struct Walked {
    int32_t result = FLT_OK;      // the first failure, or 1
    std::vector<GifBlock> blocks; // up to the trailer or the end
};

// Every block of the file after its head, each passed before the next.
Walked walk(const Bytes& bytes, const GifBlockRules& rules)
{
    const std::string path = tempPath("blocks.gif");
    writeFile(path, bytes);
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    Walked w;
    uint8_t header[kHeaderBytes];
    w.result = gifReadHead(file, header, nullptr);
    while (w.result == FLT_OK) {
        GifBlock b;
        w.result = gifNextBlock(file, rules, &b);
        if (w.result != FLT_OK)
            break;
        w.blocks.push_back(b);
        if (b.kind == GifBlockKind::trailer || b.kind == GifBlockKind::end)
            break;
        w.result = gifPassBlock(file, b);
    }
    krnFileClose(file);
    return w;
}

GifBuilder head()
{
    GifBuilder b;
    b.header(4, 2, 0x81).colorTable(4);
    return b;
}

TEST(BlockIterator, OneFileBlockByBlock)
{
    GifBuilder b = head();
    b.loop(5);
    const uint32_t control = uint32_t(b.bytes.size());
    b.graphicControl(0x04, 10, 0);
    b.comment("hi");
    const uint32_t text = uint32_t(b.bytes.size());
    b.plainText(0, 0, 8, 8, 8, 8, 1, 0, "A");
    const uint32_t image = uint32_t(b.bytes.size());
    b.image(1, 0, 2, 2, {0, 1, 2, 3}, 2);
    const uint32_t trailer = uint32_t(b.bytes.size());
    b.raw({0x00});

    Accounting accounting;
    const Walked w = walk(b.bytes, kScanner);
    ASSERT_EQ(w.result, FLT_OK);
    ASSERT_EQ(w.blocks.size(), 6u);
    EXPECT_TRUE(w.blocks[0].looping);
    EXPECT_EQ(w.blocks[0].loop[1], 5);
    EXPECT_EQ(w.blocks[1].offset, control);
    EXPECT_EQ(w.blocks[1].label, kGraphicControlLabel);
    EXPECT_EQ(w.blocks[2].label, kCommentLabel);
    EXPECT_EQ(w.blocks[3].offset, text);
    EXPECT_TRUE(w.blocks[3].page);
    EXPECT_EQ(w.blocks[3].fixed[4], 8) << "the grid width, read";
    EXPECT_EQ(w.blocks[4].offset, image);
    EXPECT_EQ(w.blocks[4].kind, GifBlockKind::image);
    EXPECT_EQ(w.blocks[4].fixed[0], 1) << "the image's left edge";
    EXPECT_EQ(w.blocks[5].kind, GifBlockKind::trailer);
    EXPECT_EQ(w.blocks[5].offset, trailer);
    EXPECT_EQ(w.blocks[5].introducer, 0x00) << "a zero byte stands for the trailer";

    // Without textPages the text is no page and its header is not read.
    const Walked locator = walk(b.bytes, kLocator);
    ASSERT_EQ(locator.blocks.size(), 6u);
    EXPECT_FALSE(locator.blocks[3].page);
    EXPECT_FALSE(locator.blocks[0].looping);
    EXPECT_EQ(locator.blocks[4].offset, image) << "the same blocks, the same bounds";
    accounting.expectBalanced();
}

// Where the walks part: each bad block is refused by some walks and passed
// as sub-blocks, or taken for the end, by the others.
TEST(BlockIterator, WhereTheRulesDiffer)
{
    const struct {
        const char* name;
        Bytes blocks; // after the head
        int32_t scanner, comments, locator, append;
        GifBlockKind locatorLast; // what the locator's walk ends on
    } cases[] = {
        {"plain text of block size 11", {0x21, 0x01, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x00, 0x3B},
         FLT_BAD_FORMAT, FLT_BAD_FORMAT, FLT_OK, FLT_OK, GifBlockKind::trailer},
        {"application identifier of 12 bytes",
         {0x21, 0xFF, 0x0C, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', '!', 0x00, 0x3B},
         FLT_BAD_FORMAT, FLT_OK, FLT_OK, FLT_OK, GifBlockKind::trailer},
        {"looping sub-block of 4 bytes",
         {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 4, 1, 0, 0, 0, 0x00, 0x3B},
         FLT_BAD_FORMAT, FLT_OK, FLT_OK, FLT_OK, GifBlockKind::trailer},
        {"unknown label", {0x2B, 0x3B}, FLT_BAD_FORMAT, FLT_BAD_FORMAT, FLT_OK, FLT_BAD_FORMAT,
         GifBlockKind::end},
        {"the file ends where a label belongs", {}, FLT_READ_FAILED, FLT_READ_FAILED, FLT_OK,
         FLT_READ_FAILED, GifBlockKind::end},
        {"the file ends inside a block", {0x21, 0xFE, 0x05, 'a'}, FLT_READ_FAILED, FLT_READ_FAILED,
         FLT_READ_FAILED, FLT_READ_FAILED, GifBlockKind::extension},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = head().bytes;
        file.insert(file.end(), c.blocks.begin(), c.blocks.end());
        Accounting accounting;
        EXPECT_EQ(walk(file, kScanner).result, c.scanner);
        EXPECT_EQ(walk(file, kComments).result, c.comments);
        EXPECT_EQ(walk(file, kAppend).result, c.append);
        const Walked locator = walk(file, kLocator);
        EXPECT_EQ(locator.result, c.locator);
        ASSERT_FALSE(locator.blocks.empty());
        EXPECT_EQ(locator.blocks.back().kind, c.locatorLast);
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
