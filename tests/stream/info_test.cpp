// The information call: the facts of each page in FileInfo, on built files
// and on the corpus against giflib.
#include <gtest/gtest.h>

#include <cstring>

#include "stream/fixtures.h"
#include "stream/giflib_walk.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/giflib_oracle.h"

namespace zxtest {
namespace {

// One host walks the four pages of mixedFile in order, and each answer is held against the table
// below and against the offsets the builder recorded while writing. The rows must stay in the
// order in which mixedFile adds its pages.
TEST(Info, ReportsEachPageOfAMixedFile)
{
    BuiltFile f = mixedFile();
    std::string path = f.gif.write("mixed");
    struct Expected {
        int32_t width, height, bits;
        uint16_t left, top;
        bool interlaced;
        uint32_t kind;
        const char* compression;
    };
    // The depths follow from the size fields: the screen flags 0x81 hold field 1, so 2 bits, which
    // the text page reports too. The second image's flags 0xC2 hold field 2, so 3 bits.
    const Expected expected[] = {
        {10, 3, 2, 1, 2, false, 0, "LZW"},
        {7, 8, 3, 5, 6, true, 0, "LZW"},
        {16, 8, 2, 3, 4, false, 1, "None"},
        {40, 30, 2, 0, 0, false, 0, "LZW"},
    };
    // Declared outside the inner block so that the host's destructor has freed the cursor and
    // closed the file before the balance is checked.
    Accounting accounting;
    {
        InfoHost host(path, FLT_STATE_COUNT_PAGES);
        // The walk ends when the request for page 5 is answered with page 4, so a clean end still
        // gives FLT_OK and four entries.
        WalkSeen seen = walkPages(host);
        EXPECT_EQ(seen.result, FLT_OK);
        EXPECT_EQ(seen.pageCount, 4);
        ASSERT_EQ(seen.pages.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k + 1);
            const FileInfo& info = seen.pages[k].info;
            const GifScanCursor& c = seen.pages[k].cursor;
            const Expected& e = expected[k];
            EXPECT_EQ(info.Format, FLT_FORMAT_GIF);
            EXPECT_EQ(info.Width, e.width);
            EXPECT_EQ(info.Height, e.height);
            EXPECT_EQ(info.BitsPerPixel, e.bits);
            EXPECT_EQ(c.ImageLeft, e.left);
            EXPECT_EQ(c.ImageTop, e.top);
            EXPECT_EQ(bool(info.Flags & FLT_INFO_INTERLACED), e.interlaced);
            EXPECT_EQ(c.PageKind, e.kind);
            EXPECT_STREQ(info.Compression, e.compression);
            EXPECT_EQ(info.PageNumber, int32_t(k + 1));
            // Holds from page 1 on: with FLT_STATE_COUNT_PAGES the total is known before the walk
            // has reached the later pages.
            EXPECT_EQ(info.TotalPages, 4);
            EXPECT_EQ(info.Flags & FLT_INFO_LOOPING, FLT_INFO_LOOPING);
            EXPECT_EQ(info.LoopCount, 7u);
            EXPECT_EQ(info.ScreenWidth, 40u);
            EXPECT_EQ(info.ScreenHeight, 30u);
            EXPECT_EQ(info.BackgroundColor, FLT_PALETTE_INDEX | 2);
            EXPECT_EQ(c.PageOffset, f.pages[k].pageOffset);
            EXPECT_EQ(c.DataOffset, f.pages[k].dataOffset);
            // Pages 2 and 3 have no graphic control extension, so 0 is expected there. The offset
            // of page 1's extension must not carry over, although the same cursor serves all four
            // pages.
            EXPECT_EQ(c.ControlOffset, f.pages[k].controlOffset);
            EXPECT_EQ(c.FirstPageOffset, f.pages[0].pageOffset);
            EXPECT_EQ(c.FirstControlOffset, f.pages[0].controlOffset);
            // Stays 0 even on pages reached by passing earlier ones, so the builder's nextOffset
            // has no counterpart to compare here.
            EXPECT_EQ(c.NextOffset, 0u);
        }
        const GifScanCursor& text = seen.pages[2].cursor;
        EXPECT_EQ(text.TextGridWidth, 16);
        EXPECT_EQ(text.CellWidth, 8);
        EXPECT_EQ(text.TextForeground, 1);
        // The page before this one had flags 0xC2 in the same cursor, so a 0 here also shows that
        // they were cleared for the text page.
        EXPECT_EQ(text.ImageFlags, 0);
        EXPECT_EQ(std::memcmp(text.Signature, "GIF", 3), 0);
        EXPECT_EQ(std::memcmp(text.Version, "89a", 3), 0);
    }
    accounting.expectBalanced();
}

// A global table of 2 entries fills entries 0 and 1; a file without one
// leaves the host's palette and background alone.
TEST(Info, GlobalTable)
{
    std::string withTable =
        GifBuilder().header(1, 1, 0x80, 1).colorTable(Bytes{10, 20, 30, 40, 50, 60}).image(0, 0, 1, 1, {0}).trailer().write("g2");
    FileInfo info{};
    // With a non-zero fill, the zeros expected in Reserved and in entries 2 to 255 can only come
    // from the call, not from the initialisation of info.
    std::memset(info.Palette, 0xAA, sizeof info.Palette);
    ASSERT_EQ(infoWithoutState(withTable, 1, info), FLT_OK);
    EXPECT_EQ(info.Flags & FLT_INFO_GLOBAL_PALETTE, FLT_INFO_GLOBAL_PALETTE);
    EXPECT_EQ(info.BackgroundColor, FLT_PALETTE_INDEX | 1);
    EXPECT_EQ(info.Palette[0].Red, 10);
    EXPECT_EQ(info.Palette[0].Green, 20);
    EXPECT_EQ(info.Palette[0].Blue, 30);
    EXPECT_EQ(info.Palette[1].Blue, 60);
    EXPECT_EQ(info.Palette[0].Reserved, 0);
    for (int k = 2; k < 256; ++k)
        EXPECT_EQ(info.Palette[k].Red | info.Palette[k].Green | info.Palette[k].Blue, 0) << k;

    // The header still names background index 1, but without a global table that index must not
    // reach BackgroundColor.
    std::string without = GifBuilder().header(1, 1, 0x00, 1).image(0, 0, 1, 1, {0}).trailer().write("g0");
    FileInfo host{};
    std::memset(host.Palette, 0xAA, sizeof host.Palette);
    host.BackgroundColor = 0x123456;
    ASSERT_EQ(infoWithoutState(without, 1, host), FLT_OK);
    EXPECT_EQ(host.Flags & FLT_INFO_GLOBAL_PALETTE, 0u);
    EXPECT_EQ(host.BackgroundColor, 0x123456u);
    EXPECT_EQ(host.Palette[0].Red, 0xAA);
    EXPECT_EQ(host.Palette[255].Blue, 0xAA);
}

// Bits per pixel take the larger size field, flagged or not; the image size
// pads rows to 4 bytes.
TEST(Info, DepthAndImageSize)
{
    struct Case {
        uint8_t screenFlags, imageFlags;
        uint16_t width, height;
        int32_t bits;
        uint32_t imageSize;
    };
    // Depth is the larger size field plus one, and a row is rounded up to 32 bits: 33 pixels at 1
    // bit need 8 bytes, not 5. In the last case a row of 65535 bytes becomes 65536, and the
    // product 4294901760 is just below 2^32, so it needs an unsigned field.
    const Case cases[] = {
        {0x81, 0x87, 2, 2, 8, 8},   // local table of size field 7, global 1
        {0x00, 0x02, 1, 1, 3, 4},   // size field 2 without the local flag, global 0
        {0x80, 0x00, 10, 3, 1, 12}, // 10 × 3 at 1 bit: 4 bytes a row
        {0x80, 0x00, 33, 1, 1, 8},
        {0x87, 0x00, 65535, 65535, 8, 65536u * 65535u}, // wraps in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.screenFlags) << " " << int(c.imageFlags));
        GifBuilder g;
        g.header(1, 1, c.screenFlags);
        // Table bytes may follow only when the flag bit is set, as they would otherwise be read as
        // blocks. The entry count is 2 << field: field 1 gives 4 entries, field 7 gives 256.
        if (c.screenFlags & 0x80)
            g.colorTable(2 << (c.screenFlags & 7));
        g.imageDescriptor(0, 0, c.width, c.height, c.imageFlags);
        if (c.imageFlags & 0x80)
            g.colorTable(2 << (c.imageFlags & 7));
        // A code size byte and at once the terminator: the image has no compressed data at all.
        // The call reads only the facts, so even 65535 × 65535 pixels need no more bytes than
        // this.
        g.raw({0x02, 0x00}).trailer();
        FileInfo info{};
        ASSERT_EQ(infoWithoutState(g.write("depth"), 1, info), FLT_OK);
        EXPECT_EQ(info.BitsPerPixel, c.bits);
        EXPECT_EQ(info.ImageSize, c.imageSize);
    }
}

// Page numbers at and beyond both ends; the host's own Flags bits stay.
TEST(Info, PageSelection)
{
    std::string path = mixedFile().gif.write("select");
    // Pairs of the page asked for and the page reported: numbers below 1 give the first page,
    // numbers past the end give the last.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {3, 3}, {5, 4}, {32767, 4}};
    for (auto [asked, reported] : cases) {
        SCOPED_TRACE(asked);
        Accounting accounting;
        {
            // A fresh host for each case, so that no cursor or page count from an earlier request
            // can help the next one.
            InfoHost host(path);
            FileInfo info{};
            info.Flags = 0x100 | 0x04;
            info.TotalPages = -3;
            ASSERT_EQ(host.info(asked, info), FLT_OK);
            EXPECT_EQ(info.PageNumber, reported);
            EXPECT_EQ(info.Flags & 0x104, 0x104u);
            EXPECT_EQ(info.TotalPages, -3) << "written only by the counting pass";
            // Only a request past page 4 has to run on to the trailer. Asking for page 3 stops
            // earlier and leaves the count at 0.
            EXPECT_EQ(host.state.PageCount, asked > 4 ? 4 : 0) << "written when the trailer is reached";
        }
        accounting.expectBalanced();
    }
}

TEST(Info, WithoutStateLeavesNoCursor)
{
    std::string path = mixedFile().gif.write("nostate");
    Accounting accounting;
    FileInfo info{};
    ASSERT_EQ(infoWithoutState(path, 2, info), FLT_OK);
    EXPECT_EQ(info.PageNumber, 2);
    // The caller gets no cursor to free here, so a balanced account means that the call released
    // whatever it allocated itself.
    accounting.expectBalanced();
}

// Any three version bytes pass.
TEST(Info, AnyVersionBytes)
{
    for (const char* version : {"87a", "89a", "\xff\x00\x01", "zzz"}) {
        GifBuilder g;
        // The bytes are taken one by one because one of the versions holds a zero byte, at which a
        // conversion to a string would stop.
        g.raw(std::string("GIF")).raw({uint8_t(version[0]), uint8_t(version[1]), uint8_t(version[2])});
        // The seven bytes are the logical screen descriptor: 1 × 1 in little-endian order, no
        // global table, background 0, aspect ratio 0.
        g.raw({1, 0, 1, 0, 0, 0, 0}).image(0, 0, 1, 1, {0}).trailer();
        FileInfo info{};
        EXPECT_EQ(infoWithoutState(g.write("version"), 1, info), FLT_OK) << version;
    }
}

// Application extensions: only "NETSCAPE2.0" with a 3-byte sub-block loops.
TEST(Info, LoopingExtension)
{
    struct Case {
        const char* name;
        Bytes extension;
        int32_t result;
        bool looping;
    };
    // The size byte is given apart from the identifier so that the two can disagree, as in the cut
    // case that promises 11 bytes and holds 5. Nothing is appended after the tail, so each case
    // brings its own terminator.
    auto app = [](uint8_t size, const std::string& id, Bytes tail) {
        Bytes b{0x21, 0xFF, size};
        for (char ch : id)
            b.push_back(uint8_t(ch));
        for (uint8_t t : tail)
            b.push_back(t);
        return b;
    };
    // The strict size check applies only after a full match: a 5-byte sub-block passes behind
    // "NETSCAPE2.1" but is a format error behind "NETSCAPE2.0". The count is little-endian, so
    // 0x10 0x00 is 16.
    const Case cases[] = {
        {"loop 16", app(11, "NETSCAPE2.0", {3, 1, 0x10, 0x00, 0}), FLT_OK, true},
        {"id byte unchecked", app(11, "NETSCAPE2.0", {3, 9, 0x10, 0x00, 0}), FLT_OK, true},
        {"other code", app(11, "NETSCAPE2.1", {5, 1, 2, 3, 4, 5, 0}), FLT_OK, false},
        {"short identifier", app(8, "NETSCAPE", {3, 1, 0x10, 0x00, 0}), FLT_OK, false},
        {"empty identifier", app(0, "", {0}), FLT_OK, false},
        {"block size 12", app(12, "NETSCAPE2.0!", {3, 1, 0x10, 0x00, 0}), FLT_BAD_FORMAT, false},
        {"loop sub-block of 5", app(11, "NETSCAPE2.0", {5, 1, 0x10, 0x00, 0, 0, 0}), FLT_BAD_FORMAT, false},
        {"identifier cut", app(11, "NETSC", {}), FLT_READ_FAILED, false},
        {"loop sub-block cut", app(11, "NETSCAPE2.0", {3, 1}), FLT_READ_FAILED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder g;
        g.header(2, 2, 0).raw(c.extension);
        // The cut cases must end the file right at the cut, since following blocks would be read
        // as the rest of the extension. The others get two images so that a second page can be
        // asked for.
        if (c.result != FLT_READ_FAILED)
            g.image(0, 0, 1, 1, {0}).image(0, 0, 1, 1, {0}).trailer();
        std::string path = g.write("app");
        Accounting accounting;
        {
            InfoHost host(path);
            FileInfo info{};
            EXPECT_EQ(host.info(1, info), c.result);
            if (c.result == FLT_OK) {
                EXPECT_EQ(bool(info.Flags & FLT_INFO_LOOPING), c.looping);
                EXPECT_EQ(info.LoopCount, c.looping ? 16u : 0u);
                // Starts zeroed, and the extension stands before page 1 only, so the second call
                // has to write the flag and the count again.
                FileInfo second{};
                ASSERT_EQ(host.info(2, second), FLT_OK);
                EXPECT_EQ(bool(second.Flags & FLT_INFO_LOOPING), c.looping) << "kept by the cursor";
                EXPECT_EQ(second.LoopCount, c.looping ? 16u : 0u);
            } else {
                // The host's destructor frees a cursor that is not null, so a failed call must not
                // leave a pointer to a released block.
                EXPECT_EQ(host.state.Cursor, nullptr);
            }
        }
        accounting.expectBalanced();
    }
}

// One corpus file, page by page, as giflib's record reader sees it.
// giflib's images are our image pages; plain text pages are counted on
// their own.
void expectWalkAsGiflib(const std::string& path)
{
    // giflib's walk decides which outcome is expected: no page at all, a complete file, or one
    // that breaks off. An ASSERT here leaves only this function, so the caller goes on to the next
    // file.
    GiflibWalk g = giflibWalk(path);
    ASSERT_TRUE(g.opened);
    InfoHost host(path, FLT_STATE_COUNT_PAGES);
    WalkSeen seen = walkPages(host);
    if (g.complete && g.pages.empty()) {
        EXPECT_EQ(seen.result, FLT_BAD_FORMAT) << "a file without a page";
        return;
    }
    if (g.complete) {
        EXPECT_EQ(seen.result, FLT_OK);
        EXPECT_EQ(seen.pageCount, int32_t(g.pages.size()));
    } else {
        EXPECT_EQ(seen.result, FLT_READ_FAILED);
        EXPECT_EQ(host.state.Cursor, nullptr);
    }
    // Holds for broken files too: readImage records a page before it reads the data, so a page
    // whose data is cut counts on both sides. The loop below indexes both lists and relies on
    // equal sizes.
    ASSERT_EQ(seen.pages.size(), g.pages.size());
    size_t images = 0;
    for (size_t k = 0; k < g.pages.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const GiflibPage& want = g.pages[k];
        const FileInfo& info = seen.pages[k].info;
        const GifScanCursor& c = seen.pages[k].cursor;
        images += want.text ? 0 : 1;
        EXPECT_EQ(c.PageKind, want.text ? 1u : 0u);
        EXPECT_EQ(c.ImageLeft, want.left);
        EXPECT_EQ(c.ImageTop, want.top);
        EXPECT_EQ(info.Width, want.width);
        EXPECT_EQ(info.Height, want.height);
        EXPECT_EQ(bool(info.Flags & FLT_INFO_INTERLACED), want.interlaced);
        // The value -1 stands for no looping extension, which keeps that case apart from an
        // extension with a count of 0.
        EXPECT_EQ(info.Flags & FLT_INFO_LOOPING ? int(info.LoopCount) : -1, want.loopCount);
        EXPECT_EQ(int(info.ScreenWidth), g.screenWidth);
        EXPECT_EQ(int(info.ScreenHeight), g.screenHeight);
        if (g.complete) {
            EXPECT_EQ(info.TotalPages, int32_t(g.pages.size()));
        }
        ASSERT_EQ(bool(info.Flags & FLT_INFO_GLOBAL_PALETTE), !g.globalPalette.empty());
        if (g.globalPalette.empty())
            continue;
        EXPECT_EQ(info.BackgroundColor, FLT_PALETTE_INDEX | uint32_t(g.background));
        for (size_t e = 0; e < 256; ++e) {
            const PaletteEntry& p = info.Palette[e];
            // A table of 4 entries holds 12 bytes: entry 3 starts at 9 and is compared, entry 4
            // would start at 12 and must be zero.
            bool inTable = 3 * e < g.globalPalette.size();
            EXPECT_EQ(p.Red, inTable ? g.globalPalette[3 * e] : 0) << e;
            EXPECT_EQ(p.Green, inTable ? g.globalPalette[3 * e + 1] : 0) << e;
            EXPECT_EQ(p.Blue, inTable ? g.globalPalette[3 * e + 2] : 0) << e;
        }
    }
    // This reader decodes the images as well, so it may fail on a file whose blocks could be
    // walked. The image count is compared only when it succeeds.
    GiflibFile decoded = giflibRead(path);
    if (decoded.ok) {
        EXPECT_EQ(images, decoded.images.size()) << "giflib counts images only";
    }
}

TEST(InfoCorpus, MatchesGiflib)
{
    for (const std::string& path : corpusGifs()) {
        SCOPED_TRACE(path);
        Accounting accounting;
        expectWalkAsGiflib(path);
        // The host lives inside the helper and is gone by now, even after a failed ASSERT, so the
        // balance is checked for each file on its own.
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
