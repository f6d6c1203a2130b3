// The page locator on fixtures whose page ranges are marked while they are built.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "edit_files.h"
#include "edit/locate.h"
#include "support/accounting.h"

namespace zxtest {
namespace {

// Page numbers count from 1, and -1 asks for the last page. Both offsets are inclusive; when found
// is false they keep their defaults and are not compared.
struct Expected {
    int32_t page;
    bool found;
    uint32_t start = 0;
    uint32_t end = 0;
};

struct Fixture {
    Bytes bytes;
    std::vector<Expected> expected;
};

struct LocateCase {
    const char* name;
    std::function<Fixture()> build;
};

// The offset that the next byte written will get, so a mark taken before a block points at its
// first byte. After head() it is 25: 13 bytes of header and 4 colours of 3 bytes.
uint32_t at(const GifBuilder& b) { return uint32_t(b.bytes.size()); }
// The offset of the byte just written.
uint32_t last(const GifBuilder& b) { return at(b) - 1; }

// Bit 0x80 announces a global colour table and the low three bits its size: 0x81 gives 2 << 1 = 4
// colours, and 0x00 writes no table.
GifBuilder head(uint8_t screenFlags = 0x81)
{
    GifBuilder b;
    b.header(4, 2, screenFlags);
    if (screenFlags & 0x80)
        b.colorTable(2 << (screenFlags & 7));
    return b;
}

GifBuilder& smallImage(GifBuilder& b, uint8_t packed = 0)
{
    return b.image(0, 0, 4, 2, gradientIndices(4, 2, 4), 2, packed);
}

const LocateCase kCases[] = {
    {"ThreeImagesWithControlExtensions",
     [] {
         // Pages leave no gaps: page 2 starts at e1 + 1, on its control extension. -1 gives the
         // same range as 3 because nothing stands between the last image and the trailer.
         GifBuilder b = head();
         uint32_t s1 = at(b);
         smallImage(b);
         uint32_t e1 = last(b);
         b.graphicControl(0, 10, 0);
         smallImage(b);
         uint32_t e2 = last(b);
         b.graphicControl(0, 20, 0);
         smallImage(b);
         uint32_t e3 = last(b);
         b.trailer();
         return Fixture{b.bytes,
                        {{1, true, s1, e1},
                         {2, true, e1 + 1, e2},
                         {3, true, e2 + 1, e3},
                         {-1, true, e2 + 1, e3},
                         {4, false},
                         {0, false},
                         {-2, false}}};
     }},
    {"LoopingExtensionStaysWithTheHead",
     [] {
         // The mark is taken after the looping extension, so page 1 starts at the comment and
         // deleting it keeps the looping.
         GifBuilder b = head();
         b.loop(0);
         uint32_t s1 = at(b);
         b.comment("first").graphicControl(0, 5, 0);
         smallImage(b);
         uint32_t e1 = last(b);
         smallImage(b).trailer();
         return Fixture{b.bytes, {{1, true, s1, e1}}};
     }},
    {"ApplicationExtensionAfterPageOneBeginsItsPage",
     [] {
         // Only a looping extension ahead of everything else stays with the head. Here the comment
         // has already begun page 1, so loop(3) lies inside page 1, and loop(4) begins page 2.
         GifBuilder b = head();
         uint32_t s1 = at(b);
         b.comment("c");
         b.loop(3);
         smallImage(b);
         uint32_t e1 = last(b);
         b.loop(4);
         smallImage(b);
         uint32_t e2 = last(b);
         b.trailer();
         return Fixture{b.bytes, {{1, true, s1, e1}, {2, true, e1 + 1, e2}}};
     }},
    {"PlainTextIsInsideTheNextImagesRange",
     [] {
         // Text and image together make page 2, so the file has no page 3.
         GifBuilder b = head();
         smallImage(b);
         uint32_t e1 = last(b);
         b.plainText(0, 0, 16, 8, 8, 8, 1, 0, "hi");
         smallImage(b);
         uint32_t e2 = last(b);
         b.trailer();
         return Fixture{b.bytes, {{2, true, e1 + 1, e2}, {3, false}}};
     }},
    {"PlainTextBeforeTheFirstImageBeginsPageOne",
     [] {
         GifBuilder b = head();
         uint32_t s1 = at(b);
         b.plainText(0, 0, 16, 8, 8, 8, 1, 0, "hi");
         smallImage(b);
         uint32_t e1 = last(b);
         b.trailer();
         return Fixture{b.bytes, {{1, true, s1, e1}, {-1, true, s1, e1}}};
     }},
    {"LastPageTakesTheExtensionsBeforeTheTrailer",
     [] {
         // The same page has two ranges. Asked for by number it ends with its image data at e2;
         // asked for as -1 it runs on over the comment and the control extension to the byte
         // before the trailer.
         GifBuilder b = head();
         smallImage(b);
         uint32_t e1 = last(b);
         smallImage(b);
         uint32_t e2 = last(b);
         b.comment("after").graphicControl(0, 1, 0);
         uint32_t trailer = at(b);
         b.trailer();
         return Fixture{b.bytes, {{2, true, e1 + 1, e2}, {-1, true, e1 + 1, trailer - 1}}};
     }},
    {"LocalColourTableIsPartOfThePage",
     [] {
         // Without a global table page 1 starts right behind the 13 header bytes, and the local
         // table lies between the descriptor and the data, inside the range.
         GifBuilder b = head(0x00);
         uint32_t s1 = at(b);
         b.imageDescriptor(0, 0, 4, 2, 0x81).colorTable(4);
         b.imageData(2, gradientIndices(4, 2, 4));
         uint32_t e1 = last(b);
         b.trailer();
         return Fixture{b.bytes, {{1, true, s1, e1}, {-1, true, s1, e1}}};
     }},
    {"WithoutTrailerTheLastPageEndsAtTheLastByte",
     [] {
         GifBuilder b = head();
         smallImage(b);
         uint32_t e1 = last(b);
         smallImage(b);
         return Fixture{b.bytes, {{2, true, e1 + 1, last(b)}, {-1, true, e1 + 1, last(b)}}};
     }},
    {"ZeroByteEndsTheWalkLikeATrailer",
     [] {
         // The image behind the zero byte is not reached, so page 2 does not exist and the last
         // page is page 1, ending just before the zero.
         GifBuilder b = head();
         uint32_t s1 = at(b);
         smallImage(b);
         uint32_t zero = at(b);
         b.raw({0x00});
         smallImage(b).trailer();
         return Fixture{b.bytes, {{-1, true, s1, zero - 1}, {2, false}}};
     }},
    {"UnknownLabelEndsTheWalk",
     [] {
         GifBuilder b = head();
         uint32_t s1 = at(b);
         smallImage(b);
         uint32_t bad = at(b);
         b.raw({0x42});
         smallImage(b).trailer();
         return Fixture{b.bytes, {{1, true, s1, bad - 1}, {-1, true, s1, bad - 1}, {2, false}}};
     }},
    {"CutShortInsideAPage",
     [] {
         // The second image gives code size 2 and a sub-block of 5 bytes, of which 1 is there.
         // Page 1 is still found, since its walk stops before the damage; -1 must reach the end
         // and so finds nothing, not page 1.
         GifBuilder b = head();
         uint32_t s1 = at(b);
         smallImage(b);
         uint32_t e1 = last(b);
         b.imageDescriptor(0, 0, 4, 2, 0).raw({0x02, 0x05, 0x01});
         return Fixture{b.bytes, {{1, true, s1, e1}, {2, false}, {-1, false}}};
     }},
    {"NoImagesAtAll",
     [] {
         GifBuilder b = head();
         b.comment("only a comment").trailer();
         return Fixture{b.bytes, {{1, false}, {-1, false}}};
     }},
    {"NotAGif", [] { return Fixture{Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{1, false}, {-1, false}}}; }},
    {"ShorterThanAHeader", [] { return Fixture{Bytes{'G', 'I', 'F', '8', '9', 'a'}, {{1, false}, {-1, false}}}; }},
};

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, GivesEachPagesRange)
{
    Fixture f = GetParam().build();
    std::string path = tempPath("locate.gif");
    writeFile(path, f.bytes);
    Accounting accounting;
    {
        KernelFile file(path);
        ASSERT_GE(file.handle, 0);
        // All lookups share one handle, so each must give the right range wherever the one before
        // left the file position.
        for (const Expected& e : f.expected) {
            SCOPED_TRACE(testing::Message() << "page " << e.page);
            uint32_t start = 0, end = 0;
            int32_t found = gifLocatePage(file.handle, e.page, &start, &end);
            ASSERT_EQ(found, e.found ? 1 : 0);
            if (!e.found)
                continue;
            EXPECT_EQ(start, e.start);
            EXPECT_EQ(end, e.end);
            if (e.page >= 1) {
                EXPECT_EQ(krnFileSeek(file.handle, 0, KRN_SEEK_CUR), end) << "left on the last byte";
            }
        }
    }
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), f.bytes) << "the locator only reads";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Locate, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A read that fails before the end of the file is no end of the walk: the
// last page seen so far is not the last page.
TEST(LocateFaults, AReadFailingBeforeTheEndFindsNothing)
{
    GifBuilder b = head();
    for (int k = 0; k < 3; ++k)
        smallImage(b.graphicControl(0, uint16_t(k), 0));
    b.trailer();
    std::string path = b.write("locate-faults");
    uint32_t cleanStart = 0, cleanEnd = 0;
    // Counted on a run without faults, so that the loops below can hit each read of the walk once
    // as a short read and once as a failing one.
    int64_t reads = 0;
    {
        KernelFile file(path);
        krnTestReset();
        ASSERT_EQ(gifLocatePage(file.handle, -1, &cleanStart, &cleanEnd), 1);
        KrnTestCounters c{};
        krnTestCounters(&c);
        reads = c.reads;
    }
    for (int fail = 0; fail <= 1; ++fail) {
        for (int64_t n = 1; n <= reads; ++n) {
            SCOPED_TRACE(testing::Message() << "read " << n << (fail ? " fails" : " short"));
            KernelFile file(path);
            krnTestReset();
            krnTestShortRead(n, fail);
            uint32_t start = 0, end = 0;
            EXPECT_EQ(gifLocatePage(file.handle, -1, &start, &end), 0);
            // Lifts the fault before the handle closes and the next round opens the file again.
            krnTestReset();
        }
    }
}

} // namespace
} // namespace zxtest
