// The load driver through fltLoad: what reaches the host's bitmap and
// callback, in which order, and what comes back on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decode/lzw_streams.h"
#include "support/page_loader.h"
#include "stream/cursor.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "zxgif/kernel.h"

using namespace zxtest;

namespace {

// Row y of a page holds y + x, so any row out of place shows.
Bytes rowNumbered(int width, int height)
{
    // The index is (3y + x) mod 16: row 2 starts 6, 7, 8 and row 5 starts 15, 0, 1. Any two rows
    // fewer than 16 apart start with different indices, while row 16 is the same as row 0.
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(uint8_t((y * 3 + x) % 16));
    return out;
}

// Declared ahead of its definition because storedOrder needs it.
std::vector<int32_t> passOrder(int32_t height);

// The indices as the file stores them: rows in pass order when interlaced.
Bytes storedOrder(const Bytes& indices, int width, int height, uint8_t imageFlags)
{
    if (!(imageFlags & kInterlaceFlag))
        return indices;
    Bytes out;
    // Row y goes to the place its pass gives it: with height 4 the file holds rows 0, 2, 1, 3. A
    // decoder that ignored the interlace flag would deliver them under the wrong numbers.
    for (int32_t y : passOrder(height))
        out.insert(out.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    return out;
}

// Builds a file of one page at the origin. globalColors must be 16 or 0, since the packed byte
// written for a table says 16 entries; 0 leaves the table out. control is either empty, for no
// graphic control extension, or the three values packed byte, delay and transparent index.
std::string onePage(int width, int height, uint8_t imageFlags = 0, int globalColors = 16,
                    const std::vector<int>& control = {}, Bytes indices = {})
{
    if (indices.empty())
        indices = rowNumbered(width, height);
    GifBuilder b;
    b.header(uint16_t(width), uint16_t(height), globalColors ? uint8_t(0x80 | 3) : 0);
    if (globalColors)
        b.colorTable(globalColors);
    if (!control.empty())
        b.graphicControl(uint8_t(control[0]), uint16_t(control[1]), uint8_t(control[2]));
    b.image(0, 0, uint16_t(width), uint16_t(height),
            storedOrder(indices, width, height, imageFlags), 4, imageFlags);
    return b.trailer().write("page.gif");
}

// GIF's four passes, by their definition.
std::vector<int32_t> passOrder(int32_t height)
{
    // For height 10 the passes are 0 8, then 4, then 2 6, then 1 3 5 7 9. A pass whose first row
    // lies at or beyond the height adds nothing, and height 0 gives an empty list.
    std::vector<int32_t> order;
    for (int32_t y = 0; y < height; y += 8) order.push_back(y);
    for (int32_t y = 4; y < height; y += 8) order.push_back(y);
    for (int32_t y = 2; y < height; y += 4) order.push_back(y);
    for (int32_t y = 1; y < height; y += 2) order.push_back(y);
    return order;
}

std::vector<int32_t> numbers(const LoadedPage& page)
{
    std::vector<int32_t> out;
    for (const DeliveredRow& r : page.rows)
        out.push_back(r.number);
    return out;
}

// The first flag belongs to row 0 and the last flag to the final call, whatever row that call
// carries. A page of one row has both on its only call.
uint32_t expectedFlags(size_t call, size_t calls, int32_t row)
{
    return FLT_ROW_ALWAYS | (row == 0 ? FLT_ROW_FIRST : 0) | (call + 1 == calls ? FLT_ROW_LAST : 0);
}

// Compares just the rows that were delivered, by their number, so callers check the count or order
// themselves. It reads one byte per pixel and does not look at bytes beyond width, so the page
// must not be packed below 8 bits.
void expectRowsMatch(const LoadedPage& page, const Bytes& indices, int width)
{
    for (const DeliveredRow& r : page.rows)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(r.bytes[size_t(x)], indices[size_t(r.number * width + x)])
                << "row " << r.number << " x " << x;
}

} // namespace

TEST(Load, GraphicControlExtensionGoesIntoTheBitmap)
{
    struct Case {
        const char* name;
        std::vector<int> control; // packed, delay, index; empty: none
        uint32_t flags;
        int32_t delay;
        uint32_t transparent;
        int32_t disposal;
    };
    // The host's values: Flags 0x1C3, Delay 77, TransparentColor 0xABC,
    // DisposalMethod 6.
    const Case cases[] = {
        {"none", {}, 0x1C3, 77, 0xABC, 6},
        {"all set", {0x01 | 0x02 | (2 << 2), 5, 3}, 0x1C3, 50, 0x1000003, 2},
        {"all clear", {0x00, 0, 3}, 0x103, 0, 0x1000003, 0},
        {"transparent beyond the palette", {0x01, 1, 200}, 0x183, 10, 0x1000000, 0},
        {"index beyond the palette, no flag", {0x00, 1, 200}, 0x103, 10, 0x10000C8, 0},
        {"disposal 7, user input", {0x02 | (7 << 2), 65535, 0}, 0x143, 655350, 0x1000000, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = onePage(4, 2, 0, 16, c.control);
        // The host's Flags have both 0x80 (transparent) and 0x40 (user input) set beforehand, so
        // the cases show bits being cleared as well as kept: 0x1C3 becomes 0x103 when the
        // extension sets neither. Without an extension the four fields keep the host's values, yet
        // RowOrder and Reserved come back 0 in all the cases.
        LoadedPage page = loadPage(path, 1, {.prepare = [](BitmapDescriptor& b) {
            b.Flags = 0x1C3;
            b.Delay = 77;
            b.TransparentColor = 0xABC;
            b.DisposalMethod = 6;
            b.RowOrder = 2;
            b.Reserved = 9;
        }});
        ASSERT_EQ(page.result, FLT_OK);
        EXPECT_EQ(page.bitmap.Flags, c.flags);
        EXPECT_EQ(page.bitmap.Delay, c.delay);
        EXPECT_EQ(page.bitmap.TransparentColor, c.transparent);
        EXPECT_EQ(page.bitmap.DisposalMethod, c.disposal);
        EXPECT_EQ(page.bitmap.RowOrder, 0);
        EXPECT_EQ(page.bitmap.Reserved, 0u);
    }
}

TEST(Load, ControlExtensionOfTheWrongSizeIsBadFormat)
{
    GifBuilder b;
    b.header(2, 1, 0x80).colorTable(2);
    // A graphic control block whose count byte says 5 where the format has 4. Its five bytes and
    // the terminator are all there, so the size itself is what the load objects to, not a short
    // read.
    b.raw({0x21, 0xF9, 0x05, 0, 0, 0, 0, 0, 0x00});
    std::string path = b.image(0, 0, 2, 1, {0, 1}, 2).trailer().write("gce5.gif");
    Accounting accounting;
    LoadedPage page = loadPage(path, 1);
    EXPECT_EQ(page.result, FLT_BAD_FORMAT);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_TRUE(page.palette.empty()) << "nothing decoded, no palette made";
    accounting.expectBalanced();
}

// A host frees whatever palette handle fltLoad left, whatever the result:
// once the page's facts are written, the handle is the host's, and a page
// cut short still has its rows and their palette; a failure before that
// leaves Bitmap->Palette alone.
TEST(Load, PaletteHandleIsTheHostsOnceThePageIsDescribed)
{
    GifBuilder local;
    local.header(4, 4, 0).imageDescriptor(0, 0, 4, 4, 0x80 | 3).colorTable(16);
    local.imageData(4, rowNumbered(4, 4)).trailer();
    const Bytes withLocalTable = local.bytes;
    // The header takes 13 bytes and the image descriptor 10, so the file ends 20 bytes into the 48
    // of the local table. The information call finds its descriptor whole, and the load fails
    // before there is a palette.
    const Bytes cutInTable(withLocalTable.begin(), withLocalTable.begin() + 13 + 10 + 20);
    std::mt19937 rng(5);
    // Random indices hardly compress, which makes the file long enough for a cut at 700 bytes to
    // fall in the image data, well after the colour table.
    Bytes noisy(40 * 30);
    for (auto& v : noisy)
        v = uint8_t(rng() % 16);
    const Bytes whole = readFile(onePage(40, 30, 0, 16, {}, noisy));
    const Bytes cutInData(whole.begin(), whole.begin() + 700);

    const struct {
        const char* name;
        Bytes file;
        LoadOptions options;
        int32_t result;
        size_t paletteEntries; // 0: no handle left
    } cases[] = {
        {"local colour table cut short", cutInTable, {}, FLT_READ_FAILED, 0},
        {"data cut short", cutInData, {}, FLT_READ_FAILED, 16},
        {"callback ends the page", whole, {.stopAtCall = 2, .stopResult = 0}, 0, 16},
        {"collected page without storage", readFile(onePage(4, 4, kInterlaceFlag)),
         {.prepare = [](BitmapDescriptor& b) { b.BytesPerLine = 0; }}, FLT_BAD_FORMAT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("palette.gif");
        writeFile(path, c.file);
        Accounting accounting;
        LoadedPage page = loadPage(path, 1, c.options);
        ASSERT_EQ(page.infoResult, FLT_OK);
        EXPECT_EQ(page.result, c.result);
        EXPECT_EQ(page.palette.size(), c.paletteEntries);
        accounting.expectBalanced();
    }
}

TEST(Load, PaletteIsLocalElseGlobalElseAGreyRamp)
{
    // The ramp spreads 0 to 255 evenly and rounds down: with 3 bits entry i is i * 255 / 7, so
    // entry 2 is 510 / 7 = 72 and entry 6 is 1530 / 7 = 218.
    auto grey = [](std::initializer_list<int> values) {
        std::vector<PaletteEntry> out;
        for (int v : values)
            out.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 0});
        return out;
    };
    for (auto [bits, ramp] : std::vector<std::pair<int32_t, std::vector<PaletteEntry>>>{
             {1, grey({0, 255})},
             {2, grey({0, 85, 170, 255})},
             {3, grey({0, 36, 72, 109, 145, 182, 218, 255})},
             {0, grey({0, 255})},   // depths outside 1..8 are clamped
             {-5, grey({0, 255})}}) {
        LoadedPage page = loadPage(onePage(3, 2, 0, 0), 1, {.bitsPerPixel = bits});
        ASSERT_EQ(page.result, FLT_OK) << bits;
        EXPECT_EQ(page.bitmap.ColorsUsed, int32_t(ramp.size())) << bits;
        ASSERT_EQ(page.palette.size(), ramp.size()) << bits;
        for (size_t i = 0; i < ramp.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&page.palette[i], &ramp[i], sizeof(PaletteEntry))) << bits;
    }
    // A depth of 24 is clamped to 8, which gives 256 entries with a step of exactly 1, so entry
    // 200 is grey 200.
    LoadedPage wide = loadPage(onePage(3, 2, 0, 0), 1, {.bitsPerPixel = 24});
    ASSERT_EQ(wide.palette.size(), 256u);
    EXPECT_EQ(wide.palette[200].Red, 200);

    GifBuilder b;
    // The global table has 256 colours and the local one 2, so ColorsUsed alone already tells
    // which was taken. Entry 1 is the second triple, 40, 50, 60.
    b.header(2, 1, 0x80 | 7).colorTable(256);
    b.imageDescriptor(0, 0, 2, 1, 0x80).colorTable(Bytes{10, 20, 30, 40, 50, 60});
    std::string path = b.imageData(2, {0, 1}).trailer().write("local.gif");
    LoadedPage local = loadPage(path, 1);
    ASSERT_EQ(local.result, FLT_OK);
    EXPECT_EQ(local.bitmap.ColorsUsed, 2);
    ASSERT_EQ(local.palette.size(), 2u);
    EXPECT_EQ(local.palette[1].Red, 40);
    EXPECT_EQ(local.palette[1].Green, 50);
    EXPECT_EQ(local.palette[1].Blue, 60);

    LoadedPage global = loadPage(onePage(3, 2), 1);
    ASSERT_EQ(global.palette.size(), 16u);
    EXPECT_EQ(global.palette[5].Red, 5);
    EXPECT_EQ(global.palette[5].Green, 250);
    EXPECT_EQ(global.palette[5].Blue, 35);
}

TEST(Load, PagePositionIsSigned16Bits)
{
    GifBuilder b;
    b.header(2, 1, 0x80).colorTable(2);
    // 0xFFFE is 65534 unsigned and -2 as a signed 16-bit number. The 7 shows that small positions
    // are left alone.
    std::string path = b.image(0xFFFE, 7, 2, 1, {0, 1}, 2).trailer().write("pos.gif");
    LoadedPage page = loadPage(path, 1);
    EXPECT_EQ(page.bitmap.PageLeft, -2);
    EXPECT_EQ(page.bitmap.PageTop, 7);
}

TEST(Load, InterlacedPagesOfHeights1To10)
{
    // These heights cover the passes that come out empty: the second needs 5 rows, the third 3 and
    // the fourth 2. Height 9 is the first at which the first pass has a second row.
    for (int32_t height = 1; height <= 10; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        std::string path = onePage(3, height, kInterlaceFlag);
        // giflib stores the rows in pass order too, so the page's indices
        // come from the fixture, by row number.
        Bytes indices = rowNumbered(3, height);
        for (bool straight : {true, false}) {
            Accounting accounting;
            LoadedPage page = loadPage(path, 1, {.anyRowOrder = straight});
            ASSERT_EQ(page.result, FLT_OK);
            // passOrder(0) is an empty list, which the loop below fills from the top down, the
            // order in which a collected page is delivered.
            std::vector<int32_t> order = straight ? passOrder(height) : passOrder(0);
            if (!straight)
                for (int32_t y = 0; y < height; ++y)
                    order.push_back(y);
            EXPECT_EQ(numbers(page), order);
            for (size_t i = 0; i < page.rows.size(); ++i)
                EXPECT_EQ(page.rows[i].flags, expectedFlags(i, page.rows.size(), page.rows[i].number));
            expectRowsMatch(page, indices, 3);
            accounting.expectBalanced();
        }
    }
}

TEST(Load, InterlacedHeight10FlagsAsTheHostSeesThem)
{
    LoadedPage page = loadPage(onePage(2, 10, kInterlaceFlag), 1, {.anyRowOrder = true});
    EXPECT_EQ(numbers(page), (std::vector<int32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    std::vector<uint32_t> flags;
    for (auto& r : page.rows)
        flags.push_back(r.flags);
    // The flags as plain numbers, so that a change to the constants shows: 3 is on each row, 4
    // marks row 0 and 8 the final call. Row 0 has 3 + 4 = 7, row 9 has 3 + 8 = 11, and the single
    // row of the second page has 15.
    EXPECT_EQ(flags, (std::vector<uint32_t>{7, 3, 3, 3, 3, 3, 3, 3, 3, 11}));
    LoadedPage one = loadPage(onePage(2, 1, kInterlaceFlag), 1, {.anyRowOrder = true});
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0].flags, 15u);
}

TEST(Load, InterlacedHippopotamusStraightAndCollected)
{
    std::string path = corpusPath("hippopotamus.interlaced.gif");
    GiflibFile gif = giflibRead(path);
    ASSERT_TRUE(gif.ok);
    const GiflibImage& image = gif.images[0];
    ASSERT_TRUE(image.interlaced);
    for (bool straight : {true, false}) {
        LoadedPage page = loadPage(path, 1, {.anyRowOrder = straight});
        ASSERT_EQ(page.result, FLT_OK);
        std::vector<int32_t> order = passOrder(image.height);
        // The collected page must hold the same rows in rising order, so the pass order is sorted
        // instead of built anew.
        if (!straight)
            std::sort(order.begin(), order.end());
        EXPECT_EQ(numbers(page), order);
        expectRowsMatch(page, image.indices, image.width);
    }
}

TEST(Load, CallbackResultsThatEndOrContinueThePage)
{
    struct Case {
        const char* name;
        uint8_t imageFlags;
        bool straight;
        int32_t stopAtCall;
        int32_t stopResult;
        int32_t result;
        size_t calls;
    };
    // stopAtCall counts from 0, so a stop at call 5 makes 6 calls. A 2 from the callback ends a
    // plain page and the delivery of a collected one, but a page delivered straight in pass order
    // goes on. Only on its last call, number 9 of 10 rows, does the 2 come back as the result.
    const Case cases[] = {
        {"0 ends a plain page", 0, false, 5, 0, 0, 6},
        {"2 ends a plain page", 0, false, 3, 2, 2, 4},
        {"-4 ends a plain page", 0, false, 0, -4, -4, 1},
        {"2 goes on when interlaced, straight", kInterlaceFlag, true, 3, 2, FLT_OK, 10},
        {"2 on the last call is the result", kInterlaceFlag, true, 9, 2, 2, 10},
        {"0 ends an interlaced page, straight", kInterlaceFlag, true, 2, 0, 0, 3},
        {"2 ends a collected page's delivery", kInterlaceFlag, false, 4, 2, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = onePage(5, 10, c.imageFlags);
        Accounting accounting;
        LoadedPage page = loadPage(path, 1, {.anyRowOrder = c.straight, .stopAtCall = c.stopAtCall,
                                             .stopResult = c.stopResult});
        EXPECT_EQ(page.result, c.result);
        EXPECT_EQ(page.rows.size(), c.calls);
        // The page's data are skipped to the end whatever stopped it.
        EXPECT_EQ(page.nextOffset, readFile(path).size() - 1);
        accounting.expectBalanced();
    }
}

TEST(Load, TruncatedHippopotamusIsReadFailedWithNoRow)
{
    // The file ends inside the page's first sub-block, which is read whole.
    std::string truncated = corpusPath("hippopotamus.interlaced.truncated.gif");
    // Neither way may show a row: delivered straight, rows could go out before the failure, but
    // none was decoded from the first sub-block.
    for (bool straight : {true, false}) {
        Accounting accounting;
        LoadedPage page = loadPage(truncated, 1, {.anyRowOrder = straight});
        EXPECT_EQ(page.result, FLT_READ_FAILED);
        EXPECT_TRUE(page.rows.empty());
        accounting.expectBalanced();
    }
}

TEST(Load, DataEndingEarlyDeliversTheRowsBeforeItOnlyWhenStraight)
{
    std::mt19937 rng(3);
    Bytes indices(40 * 30);
    for (auto& v : indices)
        v = uint8_t(rng() % 16);
    Bytes whole = readFile(onePage(40, 30, kInterlaceFlag, 16, {}, indices));
    ASSERT_GT(whole.size(), 800u);
    std::string path = tempPath("cut.gif");
    // At 700 bytes the header and colour table are whole and part of the image data is left, so
    // some rows can be decoded but not the page.
    writeFile(path, Bytes(whole.begin(), whole.begin() + 700));
    Accounting accounting;
    LoadedPage collected = loadPage(path, 1);
    EXPECT_EQ(collected.result, FLT_READ_FAILED);
    EXPECT_TRUE(collected.rows.empty());
    LoadedPage straight = loadPage(path, 1, {.anyRowOrder = true});
    EXPECT_EQ(straight.result, FLT_READ_FAILED);
    // Without this check an empty delivery would pass the comparisons below.
    ASSERT_FALSE(straight.rows.empty());
    std::vector<int32_t> order = passOrder(30);
    // The number of rows that fit is left open, but they must be the start of the pass order, with
    // none skipped.
    order.resize(straight.rows.size());
    EXPECT_EQ(numbers(straight), order);
    expectRowsMatch(straight, indices, 40);
    accounting.expectBalanced();
}

TEST(Load, HeightZeroOrBelowDeliversNothingAndSkipsThePage)
{
    for (int32_t height : {0, -3}) {
        for (uint8_t flags : {uint8_t(0), kInterlaceFlag}) {
            std::string path = onePage(4, 4, flags);
            Accounting accounting;
            // The file itself has 4 rows. The height is changed in the host's bitmap before the
            // load, which must then neither call back nor fail, and still move the cursor past the
            // data it did not use.
            LoadedPage page = loadPage(path, 1, {.prepare = [height](BitmapDescriptor& b) { b.Height = height; }});
            EXPECT_EQ(page.result, FLT_OK);
            EXPECT_TRUE(page.rows.empty());
            EXPECT_EQ(page.nextOffset, readFile(path).size() - 1);
            accounting.expectBalanced();
        }
    }
}

TEST(Load, HostSizesNeverTakeTheFilterOutsideItsBuffers)
{
    struct Case {
        const char* name;
        std::function<void(BitmapDescriptor&)> prepare;
        uint8_t imageFlags;
        int32_t result;
    };
    // The file holds 20 x 6 = 120 indices. A width of 40 asks for 240, so the data run out
    // halfway, while a width of 3 needs just 18 and leaves the rest unused. The cases check the
    // result code and that memory is given back; the contents of the rows are compared for the
    // depth 24 page after the loop.
    const Case cases[] = {
        // The end code comes after half the rows: the rest are index 0.
        {"wider than the page", [](BitmapDescriptor& b) { b.Width = 40; }, 0, FLT_OK},
        {"narrower than the page", [](BitmapDescriptor& b) { b.Width = 3; }, 0, FLT_OK},
        {"a long line", [](BitmapDescriptor& b) { b.BytesPerLine = 5000; }, 0, FLT_OK},
        {"a long line, collected", [](BitmapDescriptor& b) { b.BytesPerLine = 5000; }, kInterlaceFlag, FLT_OK},
        {"negative width", [](BitmapDescriptor& b) { b.Width = -7; }, 0, FLT_OK},
        {"no 32-bit row buffer", [](BitmapDescriptor& b) { b.Width = 1 << 30; }, 0, FLT_NO_MEMORY},
        {"depth 0", [](BitmapDescriptor& b) { b.BitsPerPixel = 0; }, 0, FLT_OK},
        {"depth 24", [](BitmapDescriptor& b) { b.BitsPerPixel = 24; }, kInterlaceFlag, FLT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = onePage(20, 6, c.imageFlags);
        Accounting accounting;
        LoadedPage page = loadPage(path, 1, {.prepare = c.prepare});
        EXPECT_EQ(page.result, c.result);
        accounting.expectBalanced();
    }
    // One byte per pixel, the index itself, at a depth outside 1..8.
    LoadedPage deep = loadPage(onePage(20, 6), 1, {.prepare = [](BitmapDescriptor& b) { b.BitsPerPixel = 24; b.BytesPerLine = 20; }});
    expectRowsMatch(deep, rowNumbered(20, 6), 20);
}

TEST(Load, MinimumCodeSizeAbove11IsBadFormatAndThePageIsSkipped)
{
    for (uint8_t size : {uint8_t(12), uint8_t(255)}) {
        GifBuilder b;
        b.header(2, 2, 0x80).colorTable(2).imageDescriptor(0, 0, 2, 2, 0);
        // The size byte is refused before any code is read, so what the sub-block holds does not
        // matter. It must still be stepped over, to leave the cursor on the trailer.
        b.raw({size}).subBlocks({0x00, 0x11, 0x22});
        std::string path = b.trailer().write("min.gif");
        Accounting accounting;
        LoadedPage page = loadPage(path, 1);
        EXPECT_EQ(page.result, FLT_BAD_FORMAT);
        EXPECT_TRUE(page.rows.empty());
        EXPECT_EQ(page.nextOffset, readFile(path).size() - 1);
        accounting.expectBalanced();
    }
}

TEST(Load, FileEndingInsideThePageHeaderIsReadFailed)
{
    // The first file ends where the minimum code size should be. The second announces a local
    // table of 8 colours, 24 bytes, and has 5. In both the image descriptor is whole, so the
    // information call succeeds and the load is what fails.
    GifBuilder noCodeSize;
    noCodeSize.header(2, 2, 0x80).colorTable(2).imageDescriptor(0, 0, 2, 2, 0);
    GifBuilder shortTable;
    shortTable.header(2, 2, 0).imageDescriptor(0, 0, 2, 2, 0x80 | 2).raw({1, 2, 3, 4, 5});
    for (GifBuilder* b : {&noCodeSize, &shortTable}) {
        Accounting accounting;
        LoadedPage page = loadPage(b->write("short.gif"), 1);
        EXPECT_EQ(page.infoResult, FLT_OK);
        EXPECT_EQ(page.result, FLT_READ_FAILED);
        EXPECT_EQ(page.nextOffset, 0u) << "no buffers yet: the cursor is not moved";
        accounting.expectBalanced();
    }
}

TEST(Load, OpenAndScanFailuresComeBackUnchanged)
{
    Accounting accounting;
    BitmapDescriptor bitmap{};
    FileInfo info{};
    StreamState state{};
    std::vector<DeliveredRow> rows;
    EXPECT_EQ(loadInto(tempPath("missing.gif"), 1, bitmap, &state, info, {}, rows), FLT_OPEN_FAILED);
    std::string notGif = tempPath("not.gif");
    // These 14 bytes are more than the 13 of a GIF header, so the file is turned down for its
    // signature and not for being short.
    writeFile(notGif, {'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(loadInto(notGif, 1, bitmap, &state, info, {}, rows), FLT_BAD_FORMAT);
    // A scan that failed must not leave a cursor behind, as the caller would then have a block to
    // free.
    EXPECT_EQ(state.Cursor, nullptr);
    accounting.expectBalanced();
}

TEST(Load, WithoutAStreamStateOrCursorTheLoadScansItself)
{
    std::string path = onePage(6, 5);
    Accounting accounting;
    // Here the load gets no cursor from the information call and has to find the page by itself.
    // The part below calls loadInto with an empty StreamState, to see the cursor the load makes on
    // its own.
    LoadedPage page = loadPage(path, 1, {.keepCursor = false});
    EXPECT_EQ(page.result, FLT_OK);
    expectRowsMatch(page, rowNumbered(6, 5), 6);

    BitmapDescriptor bitmap{};
    bitmap.Width = 6;
    bitmap.Height = 5;
    bitmap.BitsPerPixel = 8;
    // Six pixels of one byte, padded to the next multiple of four.
    bitmap.BytesPerLine = 8;
    FileInfo info{};
    StreamState state{};
    std::vector<DeliveredRow> rows;
    EXPECT_EQ(loadInto(path, 1, bitmap, &state, info, {}, rows), FLT_OK);
    EXPECT_EQ(rows.size(), 5u);
    ASSERT_NE(state.Cursor, nullptr);
    EXPECT_EQ(state.Cursor->NextOffset, readFile(path).size() - 1);
    // The cursor left in the state and the palette handle now belong to the caller. Both must be
    // freed before the accounting is checked, or the test itself would be out of balance.
    krnFreeBlock(state.Cursor);
    krnFreePaletteHandle(bitmap.Palette);
    accounting.expectBalanced();
}

TEST(Load, NextOffsetLetsTheNextInformationCallResume)
{
    GifBuilder b;
    b.header(8, 8, 0x80 | 3).colorTable(16);
    b.image(0, 0, 4, 4, rowNumbered(4, 4), 4);
    // The length of the file so far is the offset at which the second image begins, and so where
    // the cursor must stand after page 1.
    size_t second = b.bytes.size();
    b.image(1, 1, 5, 3, rowNumbered(5, 3), 4);
    std::string path = b.trailer().write("two.gif");
    LoadedPage first = loadPage(path, 1);
    EXPECT_EQ(first.nextOffset, second);
    LoadedPage next = loadPage(path, 2);
    EXPECT_EQ(next.bitmap.Width, 5);
    expectRowsMatch(next, rowNumbered(5, 3), 5);
}

TEST(Load, PlainTextPageGoesToTheTextRenderer)
{
    GifBuilder b;
    b.header(16, 16, 0x80 | 1).colorTable(4);
    b.plainText(0, 0, 16, 16, 8, 16, 1, 0, "AB");
    std::string path = b.trailer().write("text.gif");
    Accounting accounting;
    LoadedPage page = loadPage(path, 1);
    // Whatever the renderer answers, the page is not decoded as an image
    // and everything is given back.
    EXPECT_NE(page.result, FLT_READ_FAILED);
    // The cursor has moved, so the next information call does not start over from this page.
    EXPECT_NE(page.nextOffset, 0u);
    accounting.expectBalanced();
}

// A page's kernel calls: its control block in one read, its colour table,
// minimum code size and first count in another, then one read for each
// data sub-block with the count after it; its working memory in one block,
// beside the palette handle and, for a collected page, the storage.
TEST(Load, APageCostsOneBlockAndOneReadBeforeItsData)
{
    std::mt19937 rng(7);
    Bytes indices(40 * 30);
    for (auto& v : indices)
        v = uint8_t(rng() % 16);
    for (uint8_t interlace : {uint8_t(0), kInterlaceFlag}) {
        SCOPED_TRACE(interlace ? "collected" : "straight");
        GifBuilder b;
        b.header(40, 30, 0x80 | 3).colorTable(16).graphicControl(0x01, 5, 2);
        b.imageDescriptor(0, 0, 40, 30, uint8_t(0x80 | 3 | interlace)).colorTable(16);
        // The descriptor is followed by 16 colours of 3 bytes, so 48 bytes back is the start of
        // the local table, the first byte of the load's second read.
        const size_t dataOffset = b.bytes.size() - 3 * 16;
        const Bytes data = lzwCompress(storedOrder(indices, 40, 30, interlace), 4);
        // Division by 50 rounded up: 601 bytes make (601 + 49) / 50 = 13 sub-blocks, the last with
        // a single byte. The size must match the 50 given to subBlocks below.
        const int64_t dataBlocks = int64_t((data.size() + 49) / 50);
        b.raw({4}).subBlocks(data, 50);
        const size_t terminatorEnd = b.bytes.size();
        std::string path = b.trailer().write("calls.gif");

        KrnTestCounters counts{};
        Accounting accounting;
        LoadedPage page = loadPage(path, 1, {.beforeLoad = [] { krnTestReset(); }});
        krnTestCounters(&counts);
        ASSERT_EQ(page.result, FLT_OK);
        expectRowsMatch(page, indices, 40);
        EXPECT_EQ(counts.reads, 2 + dataBlocks);
        // The 5 bytes are the read of the control block. The rest runs from the local table
        // through the terminator with no byte read twice: 601 bytes of data would give 48 + 1 + 13
        // counts + 601 + 1 = 664, and 669 in all.
        EXPECT_EQ(counts.bytesRead, int64_t(5 + terminatorEnd - dataOffset));
        // The working block and the palette handle make 2; an interlaced page, collected by
        // default, adds its storage.
        EXPECT_EQ(counts.allocations, interlace ? 3 : 2);
        EXPECT_EQ(page.nextOffset, terminatorEnd);
        accounting.expectBalanced();
    }
}

// The decoder may run rows ahead of the host. Whatever it meets there (the
// file's end, a chain of prefixes that loops), a host that ends the page
// at an earlier row gets its own result, the rows up to it and the cursor
// a load that decoded one row at a time leaves; a host that goes on gets
// every row that came whole, then the failure.
TEST(Load, RowsDecodedAheadChangeNothingTheHostSees)
{
    const int width = 5;
    const int height = 40;
    std::mt19937 rng(11);
    Bytes indices(size_t(width * height));
    // Four colours match the minimum code size of 2, so the same indices can be put into the
    // hand-made streams below as single root codes.
    for (auto& v : indices)
        v = uint8_t(rng() % 4);
    GifBuilder page;
    page.header(uint16_t(width), uint16_t(height), 0x80 | 1).colorTable(4);
    page.imageDescriptor(0, 0, uint16_t(width), uint16_t(height), 0).imageData(2, indices, 20);
    const Bytes whole = page.trailer().bytes;
    // Takes off the trailer, the terminator and ten bytes before them, so the data stop without an
    // end.
    const Bytes cut(whole.begin(), whole.end() - 12);

    // Rows 0 to 2 as single indices, then a literal above the roots whose
    // chains loop.
    CodeStream s(2);
    s.add({4});
    for (int i = 0; i < 3 * width; ++i)
        s.add({indices[size_t(i)]});
    // The second clear code empties the table that the 15 single indices filled, so 7 is the first
    // code after a clear and has no entry behind it. The final 5 is the end code.
    s.add({4, 7, 6, 7, 6, 5});
    GifBuilder looping;
    looping.header(uint16_t(width), uint16_t(height), 0x80 | 1).colorTable(4);
    looping.imageDescriptor(0, 0, uint16_t(width), uint16_t(height), 0).raw({2});
    looping.subBlocks(s.bytes()).trailer();

    // Rows 0 to 2 and a part of row 3 in the first sub-block; the middle
    // of the second holds a 0, where skipping the data from the place of a
    // short read would take the terminator to be.
    CodeStream rows0To2(2);
    rows0To2.add({4});
    for (int i = 0; i < 3 * width + 3; ++i)
        rows0To2.add({indices[size_t(i)]});
    Bytes second(20, 0x55);
    second[10] = 0;
    GifBuilder trap;
    trap.header(uint16_t(width), uint16_t(height), 0x80 | 1).colorTable(4);
    trap.imageDescriptor(0, 0, uint16_t(width), uint16_t(height), 0).raw({2});
    const Bytes first = rows0To2.bytes();
    // The counts are written by hand to put the sub-block boundary right after index 18. With no
    // control extension and no local table, the first read takes the code size and count, the
    // second this sub-block and the third the one with the 0 in it.
    trap.raw({uint8_t(first.size())}).raw(first).raw({uint8_t(second.size())}).raw(second);
    trap.raw({0}).trailer();

    const struct {
        const char* name;
        Bytes file;
        int32_t stopAtCall;
        int32_t result;
        size_t rows;
        // The cursor moves when the end of the data can be found, as in the whole and the looping
        // file. Where the file ends early or a read comes back short it stays put, even if the
        // host had already ended the page with its own result.
        bool cursorMoves;
        int64_t shortRead = 0; // this read of the load comes back short
    } cases[] = {
        {"whole, ended at row 2", whole, 2, 0, 3, true},
        {"cut short, ended at row 2", cut, 2, 0, 3, false},
        {"cut short, read on", cut, -1, FLT_READ_FAILED, 35, false},
        // Read 3 is the second sub-block's, after row 2.
        {"a read short after row 2, ended there", trap.bytes, 2, 0, 3, false, 3},
        {"looping, ended at row 2", looping.bytes, 2, 0, 3, true},
        // Row 3 comes whole from the looping chain before it overflows.
        {"looping, read on", looping.bytes, -1, FLT_LZW_OVERFLOW, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("ahead.gif");
        writeFile(path, c.file);
        Accounting accounting;
        LoadedPage page = loadPage(path, 1, {.stopAtCall = c.stopAtCall, .stopResult = 0,
                                             .prepare = [](BitmapDescriptor& b) { b.BytesPerLine = 8; },
                                             .beforeLoad = [&] {
                                                 krnTestReset();
                                                 // Reads are numbered from 1, so the default of 0
                                                 // arms no fault.
                                                 krnTestShortRead(c.shortRead, 0);
                                             }});
        krnTestReset();
        EXPECT_EQ(page.result, c.result);
        EXPECT_EQ(page.rows.size(), c.rows);
        for (const DeliveredRow& r : page.rows) {
            const auto pixels = r.bytes.begin() + width;
            // In the looping file row 3 comes from the damaged chain and has no counterpart in
            // indices, so there just rows 0 to 2 are compared. In the other cases each row
            // delivered is.
            if (r.number < 3 || c.result != FLT_LZW_OVERFLOW) {
                EXPECT_EQ(Bytes(r.bytes.begin(), pixels), Bytes(indices.begin() + r.number * width,
                                                                indices.begin() + (r.number + 1) * width))
                    << "row " << r.number;
            }
            // The padding after the pixels must be zero, so nothing left over from rows decoded
            // ahead reaches the host.
            EXPECT_EQ(Bytes(pixels, r.bytes.end()), Bytes(3, 0)) << "row " << r.number;
        }
        // Where the cursor moves it stands on the trailer, the last byte of the file. A stop at
        // row 2 must leave it there too, and not at the place the decoder had got to.
        EXPECT_EQ(page.nextOffset, c.cursorMoves ? c.file.size() - 1 : 0u);
        accounting.expectBalanced();
    }
}
