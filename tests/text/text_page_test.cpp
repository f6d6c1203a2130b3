// Plain-text pages: cells drawn from the text, rows at the bitmap's depth,
// flags, callback results and the headers no grid can come from.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/accounting.h"
#include "support/files.h"
#include "text_page_fixture.h"

namespace {

using namespace texttest;

// The pixels of cell (column, line).
Ink cellOf(const Ink& ink, const TextPageRecipe& s, int column, int line)
{
    // There is no bounds check, so the cell must lie wholly inside the ink. Column 2 of 8-pixel
    // cells takes x from 16 to 23.
    Ink cell;
    for (int y = line * s.cellHeight; y < (line + 1) * s.cellHeight; ++y)
        cell.emplace_back(ink[y].begin() + column * s.cellWidth, ink[y].begin() + (column + 1) * s.cellWidth);
    return cell;
}

TEST(TextPage, HelloFillsFiveCellsOfItsGrid)
{
    // Set up before the load, so that the balance check at the end covers what the load took.
    zxtest::Accounting accounting;
    TextPageRecipe recipe;
    recipe.text = "Hello";
    Delivery d = loadTextPage(writeTextGif(recipe));
    ASSERT_EQ(d.result, FLT_OK);
    ASSERT_EQ(d.rows.size(), 8u);
    Ink ink;
    for (const Bytes& row : d.rows) {
        ASSERT_EQ(row.size(), 40u);
        for (uint8_t v : row) ASSERT_LE(v, 1) << "foreground 1 or background 0";
        ink.emplace_back(row.begin(), row.end());
    }
    std::vector<Ink> cells;
    for (int c = 0; c < 5; ++c) {
        cells.push_back(cellOf(ink, recipe, c, 0));
        EXPECT_TRUE(anyInk(cells.back(), 0, 0, 8, 8)) << "cell " << c;
    }
    EXPECT_EQ(cells[2], cells[3]) << "both l";
    // The set merges equal cells, so five letters with one repeated leave four.
    EXPECT_EQ(std::set<Ink>(cells.begin(), cells.end()).size(), 4u) << "H, e, l, o differ";
    // Each glyph starts inside its own cell: its left column is blank
    // next to the previous glyph's ink.
    for (int c = 1; c < 5; ++c) EXPECT_FALSE(anyInk(ink, c * 8 - 1, 0, 1, 8) && anyInk(ink, c * 8, 0, 1, 8));
    // One length byte, five characters and the zero byte that ends the sub-blocks make 7.
    EXPECT_EQ(d.positionAfter, d.dataOffset + 1 + 5 + 1) << "just after the terminator";
    accounting.expectBalanced();
}

// Cells that hold ink, line by line: 'X' drawn, '.' empty, '|' between
// lines.
std::string cellPattern(const Ink& ink, const TextPageRecipe& s)
{
    // A zero cell side yields no columns or no lines instead of a division by zero. A 6x16 grid of
    // 8x8 cells has two lines of no columns, which gives just the separator.
    std::string pattern;
    int columns = s.cellWidth ? s.width / s.cellWidth : 0;
    int lines = s.cellHeight ? s.height / s.cellHeight : 0;
    for (int l = 0; l < lines; ++l) {
        if (l) pattern += '|';
        for (int c = 0; c < columns; ++c)
            pattern += anyInk(ink, c * s.cellWidth, l * s.cellHeight, s.cellWidth, s.cellHeight) ? 'X' : '.';
    }
    return pattern;
}

// The cells string is the expected result of cellPattern for the recipe.
struct CellCase {
    const char* name;
    TextPageRecipe recipe;
    const char* cells;
};

// Colours and sub-block size keep the defaults of TextPageRecipe: foreground 1, background 0, up
// to 255 bytes a sub-block.
TextPageRecipe grid(uint16_t width, uint16_t height, uint8_t cellWidth, uint8_t cellHeight, std::string text)
{
    TextPageRecipe s;
    s.width = width;
    s.height = height;
    s.cellWidth = cellWidth;
    s.cellHeight = cellHeight;
    s.text = std::move(text);
    return s;
}

// GoogleTest picks this up to print a failing case by its name instead of by its raw bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class TextCells : public testing::TestWithParam<CellCase> {};

TEST_P(TextCells, OnlyTheRightCellsHoldInk)
{
    const CellCase& c = GetParam();
    zxtest::Accounting accounting;
    Ink ink = inkOf(c.recipe);
    ASSERT_EQ(ink.size(), c.recipe.height) << "every row is delivered";
    EXPECT_EQ(cellPattern(ink, c.recipe), c.cells);
    // Nothing outside the whole cells: the strips at the right and bottom.
    int columns = c.recipe.cellWidth ? c.recipe.width / c.recipe.cellWidth : 0;
    int lines = c.recipe.cellHeight ? c.recipe.height / c.recipe.cellHeight : 0;
    // For a 35x20 grid of 8x8 cells the strips are x 32 to 34 and y 16 to 19; anyInk clips the
    // oversized rectangle. With a zero cell side a strip starts at 0 and spans the whole grid, so
    // no ink may appear at all.
    EXPECT_FALSE(anyInk(ink, columns * c.recipe.cellWidth, 0, c.recipe.width, c.recipe.height)) << "right strip";
    EXPECT_FALSE(anyInk(ink, 0, lines * c.recipe.cellHeight, c.recipe.width, c.recipe.height)) << "bottom strip";
    accounting.expectBalanced();
}

// The first case passes its length of 8 because the text contains a zero byte, which would
// otherwise end the string after "A". Control bytes, line breaks among them, use up a cell without
// ink: in "ab\ncd" on three columns the newline fills the third cell, and "cd" starts the second
// line only because the first is full.
INSTANTIATE_TEST_SUITE_P(ByteRules, TextCells,
    testing::Values(
        CellCase{"control_bytes_take_a_cell_each", grid(64, 8, 8, 8, std::string("A\0B\x1F\nC\rD", 8)), "X.X..X.X"},
        CellCase{"bytes_above_F7_are_empty", grid(48, 8, 8, 8, "\xF7\xF8\xFC\xFF Z"), "X....X"},
        CellCase{"space_and_high_drawn_bytes", grid(40, 8, 8, 8, "\x80 \xB0\xDB\xF0"), "X.XXX"},
        CellCase{"no_line_breaks", grid(24, 16, 8, 8, "ab\ncd"), "XX.|XX."},
        CellCase{"text_beyond_the_grid_is_not_drawn", grid(24, 16, 8, 8, "ABCDEFGHIJ"), "XXX|XXX"},
        CellCase{"short_text_leaves_cells_empty", grid(24, 16, 8, 8, "AB"), "XX.|..."},
        CellCase{"empty_text", grid(24, 16, 8, 8, ""), "...|..."},
        CellCase{"strips_receive_nothing", grid(35, 20, 8, 8, "MMMMMMMMMMMM"), "XXXX|XXXX"},
        CellCase{"grid_lower_than_a_cell", grid(40, 6, 8, 8, "Hello"), ""},
        CellCase{"grid_narrower_than_a_cell", grid(6, 16, 8, 8, "Hello"), "|"},
        CellCase{"cell_width_zero", grid(40, 8, 0, 8, "Hello"), ""},
        CellCase{"cell_height_zero", grid(40, 8, 8, 0, "Hello"), ""},
        CellCase{"large_cells", grid(130, 70, 64, 32, "AgHq"), "XX|XX"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextPage, EveryCellHoldsItsCharacterAtItsTopLeftCorner)
{
    TextPageRecipe recipe = grid(30, 40, 10, 20, "gAgAgA");
    Ink ink = inkOf(recipe);
    // The grid is three columns by two lines and the letters alternate, so cell k must equal cell
    // k % 2 of the first line. Cell 4, in the middle of the second line, is a "g" like cell 0.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(cellOf(ink, recipe, k % 3, k / 3), cellOf(ink, recipe, k % 2, 0)) << k;
    // Six cells take the first six letters; the four left over must not change any pixel.
    EXPECT_EQ(inkOf(grid(24, 16, 8, 8, "ABCDEFGHIJ")), inkOf(grid(24, 16, 8, 8, "ABCDEF")));
}

// The last two fields are the values pixelOf should read back for glyph and other pixels, after
// the colours are cut to the depth.
struct DepthCase {
    int32_t depth;
    uint8_t foreground, background;
    uint8_t glyphValue, otherValue;
};

class TextDepths : public testing::TestWithParam<DepthCase> {};

TEST_P(TextDepths, GlyphPixelsTakeTheForegroundsLowBits)
{
    const DepthCase& c = GetParam();
    TextPageRecipe recipe = grid(45, 9, 8, 8, "Hello"); // odd sizes: a partial last byte
    // The mask comes from a separate load at 8 bits, so the packed rows are checked against glyph
    // shapes that do not depend on the packing under test.
    Ink ink = inkOf(recipe);
    recipe.foreground = c.foreground;
    recipe.background = c.background;
    LoadSetup setup;
    setup.depth = c.depth;
    Delivery d = loadTextPage(writeTextGif(recipe), setup);
    ASSERT_EQ(d.result, FLT_OK);
    ASSERT_EQ(d.rows.size(), 9u);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 45; ++x)
            ASSERT_EQ(pixelOf(d.rows[y], x, c.depth), ink[y][x] ? c.glyphValue : c.otherValue) << x << "," << y;
}

// At 1 bit, foreground 2 becomes 0 while background 1 stays 1, so the glyphs come out inverted. At
// 4 bits 0x13 becomes 3. Depths 8, 24 and 0 expect the full byte. Depth 1 appears twice, so the
// foreground is needed to keep the test names unique.
INSTANTIATE_TEST_SUITE_P(Depths, TextDepths,
    testing::Values(DepthCase{1, 2, 1, 0, 1}, DepthCase{1, 1, 0, 1, 0}, DepthCase{2, 6, 1, 2, 1},
                    DepthCase{3, 5, 2, 5, 2}, DepthCase{4, 0x13, 0, 3, 0}, DepthCase{5, 0x3F, 0x0A, 0x1F, 0x0A},
                    DepthCase{6, 0x2A, 0x15, 0x2A, 0x15}, DepthCase{7, 0xFF, 0x40, 0x7F, 0x40},
                    DepthCase{8, 200, 7, 200, 7}, DepthCase{24, 9, 4, 9, 4}, DepthCase{0, 9, 4, 9, 4}),
    [](const auto& info) { return "bits_" + std::to_string(info.param.depth) + "_fg_" + std::to_string(info.param.foreground); });

TEST(TextPage, ForegroundEqualToBackgroundGivesOneIndexThroughout)
{
    TextPageRecipe recipe;
    recipe.text = "Hello";
    recipe.foreground = recipe.background = 77;
    Delivery d = loadTextPage(writeTextGif(recipe));
    ASSERT_EQ(d.rows.size(), 8u);
    // Parentheses matter here: Bytes(40, 77) is forty bytes of 77, while braces would make a row
    // of two bytes.
    for (const Bytes& row : d.rows) EXPECT_EQ(row, Bytes(40, 77));
}

// One flags value per row, in order of delivery. Every row carries 3, the first adds 4 and the
// last adds 8, so a single row that is both has 15.
struct FlagsCase {
    uint16_t height;
    std::vector<uint32_t> flags;
};

class TextFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(TextFlags, FirstAndLastRowsAreMarked)
{
    const FlagsCase& c = GetParam();
    Delivery d = loadTextPage(writeTextGif(grid(16, c.height, 8, 8, "Hi")));
    EXPECT_EQ(d.result, FLT_OK);
    EXPECT_EQ(d.flags, c.flags);
    // Rows must arrive one at a time from 0 upward, with no gap or repeat.
    std::vector<int32_t> numbers(c.height);
    for (int r = 0; r < c.height; ++r) numbers[r] = r;
    EXPECT_EQ(d.rowNumbers, numbers);
    EXPECT_TRUE(d.argumentsPassedThrough);
}

INSTANTIATE_TEST_SUITE_P(Heights, TextFlags,
    testing::Values(FlagsCase{1, {15}}, FlagsCase{2, {7, 11}}, FlagsCase{4, {7, 3, 3, 11}}),
    [](const auto& info) { return "height_" + std::to_string(info.param.height); });

TEST(TextPage, GridsWithoutPixels)
{
    zxtest::Accounting accounting;
    // Without height there is no row to deliver, yet the load succeeds. Without width the three
    // rows still come, each zero bytes long.
    Delivery noHeight = loadTextPage(writeTextGif(grid(16, 0, 8, 8, "Hi")));
    EXPECT_EQ(noHeight.result, FLT_OK);
    EXPECT_TRUE(noHeight.rows.empty());
    Delivery noWidth = loadTextPage(writeTextGif(grid(0, 3, 8, 8, "Hi")));
    EXPECT_EQ(noWidth.result, FLT_OK);
    EXPECT_EQ(noWidth.flags, (std::vector<uint32_t>{7, 3, 11})) << "empty rows, still delivered";
    accounting.expectBalanced();
}

// The callback returns result on the given row, and the load must hand the same value back.
struct StopCase {
    int32_t row, result;
};

class TextCallbackResults : public testing::TestWithParam<StopCase> {};

TEST_P(TextCallbackResults, AnythingButOneEndsThePage)
{
    const StopCase& c = GetParam();
    zxtest::Accounting accounting;
    TextPageRecipe recipe;
    recipe.text = "Hello";
    LoadSetup setup;
    setup.stopAtRow = c.row;
    setup.stopResult = c.result;
    Delivery d = loadTextPage(writeTextGif(recipe), setup);
    EXPECT_EQ(d.result, c.result);
    // The callback stores a row before it returns, so the row that stops the page is counted:
    // stopping at row 3 leaves four.
    EXPECT_EQ(d.rows.size(), size_t(c.row + 1)) << "no row after the one that ended the page";
    // This holds even when row 0 stops the page, so the whole text has been read before the first
    // row goes out.
    EXPECT_EQ(d.positionAfter, d.dataOffset + 7) << "the text was read in full";
    accounting.expectBalanced();
}

// Row 7 is the last of the eight, so the -5 case shows that a result is passed on even when no row
// is left to skip. The 0 case shows that zero ends the page too.
INSTANTIATE_TEST_SUITE_P(Results, TextCallbackResults,
    testing::Values(StopCase{0, 2}, StopCase{3, 2}, StopCase{5, 0}, StopCase{7, -5}, StopCase{2, 1000}),
    [](const auto& info) {
        // GoogleTest names take only letters, digits and underscores, so 10 is added to keep -5
        // free of its minus sign.
        return "row_" + std::to_string(info.param.row) + "_result_" + std::to_string(info.param.result + 10);
    });

TEST(TextPage, GridSidesOf32768OrMoreAreRefusedBeforeAnythingIsTaken)
{
    // 32768 is the first value a signed 16-bit number cannot hold. The pairs put the excess in the
    // width, in the height and in both.
    for (auto [width, height] : {std::pair{32768, 8}, std::pair{40, 40000}, std::pair{65535, 65535}}) {
        zxtest::Accounting accounting;
        Delivery d = loadTextPage(writeTextGif(grid(uint16_t(width), uint16_t(height), 8, 8, "Hello")));
        EXPECT_EQ(d.result, FLT_BAD_FORMAT) << width << "x" << height;
        EXPECT_TRUE(d.rows.empty());
        // The counters start after the scan, so these zeros speak for the page load alone.
        EXPECT_EQ(d.kernel.allocations, 0);
        EXPECT_EQ(d.kernel.reads, 0);
        EXPECT_EQ(d.gdi.created[GDI_TEST_BITMAP], 0);
        accounting.expectBalanced();
    }
}

TEST(TextPage, TextInManySubBlocksIsJoined)
{
    TextPageRecipe joined = grid(80, 16, 8, 8, "The quick brown fox jumps");
    TextPageRecipe split = joined;
    split.chunk = 3;
    EXPECT_EQ(inkOf(split), inkOf(joined));
    Delivery d = loadTextPage(writeTextGif(split));
    // 25 characters in threes make eight full sub-blocks and one of a single byte: nine length
    // bytes, then the terminator.
    EXPECT_EQ(d.positionAfter, d.dataOffset + 25 + 9 + 1);
}

// One font, four objects and one read-back for the whole grid, one
// character drawn per cell.
TEST(TextPage, OneTextOutPerDrawnCell)
{
    Delivery d = loadTextPage(writeTextGif(grid(40, 16, 8, 8, "Hello, world")));
    // Five columns by two lines hold "Hello, wor". The space among them counts as a call although
    // it leaves no ink, and "ld" falls outside the grid.
    EXPECT_EQ(d.gdi.textOuts, 10);
    EXPECT_EQ(d.gdi.bitmapReads, 1);
    EXPECT_EQ(d.gdi.created[GDI_TEST_BITMAP], 1);
    EXPECT_EQ(d.gdi.created[GDI_TEST_FONT], 1);
    EXPECT_EQ(d.gdi.created[GDI_TEST_DC], 2);
    EXPECT_EQ(d.kernel.allocations, 3) << "row, monochrome and text buffers";
}

// Pages on several threads at once share nothing: each draws what it draws
// alone.
TEST(TextPage, PagesOnSeveralThreadsAtOnce)
{
    // Each recipe has its own text, grid and cell size, so a page that picked up another thread's
    // state would show different ink.
    std::vector<TextPageRecipe> recipes = {grid(80, 16, 8, 8, "Thread one"), grid(120, 40, 12, 20, "Thread two"),
                                       grid(60, 12, 6, 12, "Thread three"), grid(100, 32, 10, 16, "Thread four")};
    std::vector<std::string> paths;
    std::vector<Ink> alone;
    for (const TextPageRecipe& recipe : recipes) {
        paths.push_back(writeTextGif(recipe));
        // The reference is drawn before any thread starts.
        alone.push_back(inkOf(recipe));
    }
    // Sized up front with one slot per thread, so no thread resizes the vector or writes where
    // another does.
    std::vector<std::vector<Bytes>> together(recipes.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < recipes.size(); ++t)
        threads.emplace_back([&, t] {
            // Each repeat overwrites the slot, so the comparison below sees the fifth load; the
            // earlier ones keep the threads overlapping.
            for (int repeat = 0; repeat < 5; ++repeat) together[t] = loadTextPage(paths[t]).rows;
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < recipes.size(); ++t) {
        Ink ink;
        // The recipes keep foreground 1 and background 0, so these rows convert to ink just as
        // inkOf does it.
        for (const Bytes& row : together[t]) ink.emplace_back(row.begin(), row.end());
        EXPECT_EQ(ink, alone[t]) << t;
    }
}

} // namespace
