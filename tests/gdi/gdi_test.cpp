// The graphics layer: monochrome bitmaps, fonts sized to a cell, code page
// 437, text drawing modes and the lifetime rules of its objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gdi/testing.h"
#include "gdi_fixture.h"

namespace {

using namespace gditest;

// Live objects of each kind, to compare before and after.
std::vector<int64_t> liveObjects()
{
    // One count for each kind, copied out of the counters so that two moments can be compared with
    // a single ==.
    GdiTestCounters c{};
    gdiTestCounters(&c);
    return {c.live, c.live + GDI_TEST_KINDS};
}

struct FillCase {
    const char* name;
    int width, height;      // bitmap
    int x, y, w, h;         // PatBlt rectangle, possibly reversed or outside
    // Right and bottom are exclusive, as in Box: a single pixel at the origin is 0, 0, 1, 1.
    int left, top, right, bottom; // pixels expected set
};

class PatBltFills : public testing::TestWithParam<FillCase> {};

TEST_P(PatBltFills, SetsExactlyTheClippedRectangle)
{
    const FillCase& c = GetParam();
    Canvas canvas(c.width, c.height);
    ASSERT_TRUE(PatBlt(canvas.dc, c.x, c.y, c.w, c.h, WHITENESS));
    Pixels p = canvas.pixels();
    // Pixels outside the rectangle are checked as well as those inside, so a fill that spills into
    // a neighbouring bit or the next row fails.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(p[y][x], x >= c.left && x < c.right && y >= c.top && y < c.bottom) << x << "," << y;
    // Filling the whole bitmap with black must clear what the first fill set. The box of an empty
    // grid has its right edge at 0.
    ASSERT_TRUE(PatBlt(canvas.dc, 0, 0, c.width, c.height, BLACKNESS));
    EXPECT_EQ(inkBox(canvas.pixels()).right, 0);
}

// A negative size extends left or up from the start: x 12 with width -8 covers columns 4 to 11,
// and y 3 with height -2 covers rows 1 and 2. The clipped case spans -5 to 25 across and -5 to 2
// down, of which columns 0 to 19 and rows 0 and 1 remain.
INSTANTIATE_TEST_SUITE_P(Rectangles, PatBltFills,
    testing::Values(FillCase{"one_pixel", 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
                    FillCase{"inside_one_byte", 16, 2, 2, 0, 4, 1, 2, 0, 6, 1},
                    FillCase{"across_bytes", 17, 3, 3, 1, 10, 2, 3, 1, 13, 3},
                    FillCase{"whole_padded_row", 33, 2, 0, 0, 33, 2, 0, 0, 33, 2},
                    FillCase{"reversed", 20, 4, 12, 3, -8, -2, 4, 1, 12, 3},
                    FillCase{"clipped", 20, 4, -5, -5, 30, 7, 0, 0, 20, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmaps, ReadBackIsTopRowFirstMostSignificantBitLeftmostPaddedTo16Bits)
{
    // A 20-pixel row takes 4 bytes; pixel 0 and pixel 19 of row 1 set.
    const uint8_t initial[8] = {0, 0, 0, 0, 0x80, 0x00, 0x10, 0x00};
    // Row 1 starts at byte 4. Its pixel 0 is the top bit there, 0x80; pixel 19 is in byte 4 + 19 /
    // 8 = 6 at bit 7 - 19 % 8 = 4, which is 0x10.
    HBITMAP bitmap = CreateBitmap(20, 2, 1, 1, initial);
    ASSERT_NE(bitmap, nullptr);
    uint8_t bits[8];
    // A pattern found nowhere in the expected bytes, so that a byte left unwritten shows up in the
    // comparison.
    std::memset(bits, 0xAA, sizeof bits);
    EXPECT_EQ(GetBitmapBits(bitmap, 8, bits), 8);
    EXPECT_EQ(std::memcmp(bits, initial, 8), 0);
    uint8_t more[12];
    EXPECT_EQ(GetBitmapBits(bitmap, 12, more), 8) << "no more than the bitmap holds";
    // A short request is met to the byte and not rounded to whole rows of 4.
    EXPECT_EQ(GetBitmapBits(bitmap, 3, bits), 3);
    EXPECT_EQ(GetBitmapBits(bitmap, 0, bits), 0);
    // The last number is the bits per pixel, the one before it the planes.
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr) << "monochrome only";
    EXPECT_EQ(CreateBitmap(-1, 4, 1, 1, nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(bitmap));
}

struct Cell {
    int width, height;
};

class FontCells : public testing::TestWithParam<Cell> {};

// The full block of code page 437 covers the font's whole cell.
TEST_P(FontCells, FullBlockFillsTheCell)
{
    Cell cell = GetParam();
    // The block goes into the middle of 3 x 3 cells, so ink beyond any edge stays on the canvas
    // and moves the box. For a 10 x 20 cell the box should be 10, 20, 20, 40, give or take a pixel
    // for rounding in the face's outline.
    Canvas canvas(3 * cell.width, 3 * cell.height, cell.width, cell.height);
    canvas.text(cell.width, cell.height, "\xDB");
    Box box = inkBox(canvas.pixels());
    EXPECT_NEAR(box.left, cell.width, 1);
    EXPECT_NEAR(box.top, cell.height, 1);
    EXPECT_NEAR(box.right, 2 * cell.width, 1);
    EXPECT_NEAR(box.bottom, 2 * cell.height, 1);
}

// A string advances by the cell width from character to character.
TEST_P(FontCells, CharactersAdvanceByTheCellWidth)
{
    Cell cell = GetParam();
    // Five cells for three characters leave room to the right, where an advance that is too wide
    // would still be seen.
    Canvas together(5 * cell.width, cell.height, cell.width, cell.height);
    together.text(0, 0, "MgW", 3);
    // Each letter is placed by hand at a multiple of the cell width. Transparent text leaves the
    // earlier letters standing, so the sum must equal the string drawn in one call.
    Canvas apart(5 * cell.width, cell.height, cell.width, cell.height);
    apart.text(0, 0, "M");
    apart.text(cell.width, 0, "g");
    apart.text(2 * cell.width, 0, "W");
    EXPECT_EQ(together.pixels(), apart.pixels());
}

// Besides the usual narrow cells there are square ones and one wider than tall, 20 x 10, which
// fail if the width is derived from the height alone.
INSTANTIATE_TEST_SUITE_P(Sizes, FontCells,
    testing::Values(Cell{8, 8}, Cell{10, 20}, Cell{6, 12}, Cell{16, 16}, Cell{5, 9}, Cell{20, 10},
                    Cell{32, 64}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

// OEM bytes are code page 437: the same letter as its Latin-1 byte.
TEST(Fonts, OemBytesAreCodePage437)
{
    struct Pair {
        const char* oem;
        const char* latin1;
    };
    // The pairs are e acute, the cent sign and sharp s, whose bytes differ between the two sets,
    // and A, whose byte is the same in both.
    for (Pair pair : {Pair{"\x82", "\xE9"}, Pair{"\x9B", "\xA2"}, Pair{"\xE1", "\xDF"}, Pair{"A", "A"}}) {
        Canvas oem(24, 24, 12, 24, OEM_CHARSET);
        oem.text(0, 0, pair.oem);
        Canvas latin1(24, 24, 12, 24, ANSI_CHARSET);
        latin1.text(0, 0, pair.latin1);
        // Two blank canvases would be equal too, so ink is required first.
        EXPECT_NE(inkBox(oem.pixels()).right, 0);
        EXPECT_EQ(oem.pixels(), latin1.pixels()) << int(uint8_t(pair.oem[0]));
    }
}

// A negative height asks for the em, a height of 0 for the default cell:
// the cell is then taller than the em by the face's own proportion.
TEST(Fonts, HeightAsEmOrDefault)
{
    struct Request {
        int height;
        int cellLow, cellHigh; // the full block's height
    };
    // Were the em taken for the cell, -16 and -40 would give blocks of 16 and 40 rows, below both
    // ranges.
    for (Request r : {Request{-16, 17, 20}, Request{0, 15, 17}, Request{-40, 44, 48}}) {
        HFONT font = CreateFontA(r.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET, 0, 0, 0,
                                 FIXED_PITCH, nullptr);
        ASSERT_NE(font, nullptr);
        // Without a cell height the canvas makes no font of its own. The one under test is
        // selected by hand and must be deselected before it can be deleted.
        Canvas canvas(64, 64);
        HGDIOBJ previous = SelectObject(canvas.dc, font);
        canvas.text(0, 0, "\xDB");
        Box box = inkBox(canvas.pixels());
        EXPECT_GE(box.bottom - box.top, r.cellLow) << r.height;
        EXPECT_LE(box.bottom - box.top, r.cellHigh) << r.height;
        SelectObject(canvas.dc, previous);
        EXPECT_TRUE(DeleteObject(font));
    }
}

// The tests draw with a font configuration of their own that holds only
// the face scripts/bootstrap installs, so that no other font on the
// machine changes a pixel they check.
TEST(Fonts, TestsDrawWithTheBootstrapFace)
{
    // Stops a run outside CTest here, before the machine's own fonts are compared with the
    // expected one.
    const char* configuration = std::getenv("FONTCONFIG_FILE");
    ASSERT_NE(configuration, nullptr) << "run by CTest, which sets the tests' font configuration";
    std::vector<Face> faces = fixedPitchFaces();
    // ASSERT, because the lines below index the first face.
    ASSERT_EQ(faces.size(), 1u) << configuration << " holds the bootstrap's face only";
    EXPECT_EQ(faces[0].family, "DejaVu Sans Mono");
    HFONT font = cellFont(8, 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(familyOf(font), "DejaVu Sans Mono");
    EXPECT_TRUE(DeleteObject(font));
    std::printf("text drawn with %s (%s)\n", faces[0].family.c_str(), faces[0].file.c_str());
}

TEST(Fonts, AnUnknownFaceNameFallsBackToANearFace)
{
    // Bold and italic are asked for too. Only the creation is checked, not which face was chosen.
    HFONT font = CreateFontA(16, 8, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0,
                             FIXED_PITCH, "No Such Face Anywhere");
    ASSERT_NE(font, nullptr) << "fontconfig falls back to a near face";
    EXPECT_TRUE(DeleteObject(font));
}

// Transparent text sets or clears glyph pixels only; opaque text first
// fills the character's cell with the background.
TEST(Text, TransparentAndOpaqueModes)
{
    // The same letter is drawn black on white here and white on black below. A glyph pixel is then
    // 0 here and 1 there, any other pixel 1 here and 0 there, so the two must differ everywhere.
    Canvas white(16, 16, 8, 16);
    PatBlt(white.dc, 0, 0, 16, 16, WHITENESS);
    SetTextColor(white.dc, 0x000000);
    white.text(0, 0, "A");
    Canvas black(16, 16, 8, 16);
    black.text(0, 0, "A");
    Pixels cleared = white.pixels(), drawn = black.pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_NE(cleared[y][x], drawn[y][x]);

    // The background colour is never set, so the expected result relies on its default being
    // white. In the character's cell, columns 0 to 7, the pixels around the glyph are set and the
    // glyph is clear; columns 8 to 15 stay untouched.
    Canvas opaque(16, 16, 8, 16);
    SetBkMode(opaque.dc, OPAQUE);
    SetTextColor(opaque.dc, 0x000000);
    opaque.text(0, 0, "A");
    Pixels p = opaque.pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(p[y][x], x < 8 && !drawn[y][x]) << x << "," << y;
}

TEST(Text, AlignmentPlacesTheStringAroundItsPoint)
{
    struct Align {
        UINT align;
        int x, y; // where the string must go to land as TA_LEFT | TA_TOP at (8, 16)
    };
    // Two characters of 8 x 16 drawn at (8, 16) cover columns 8 to 23 and rows 16 to 31. The same
    // place is reached from the right edge 24, the centre 16 or the bottom edge 32.
    Canvas reference(48, 48, 8, 16);
    reference.text(8, 16, "Ag", 2);
    for (Align a : {Align{TA_RIGHT | TA_TOP, 24, 16}, Align{TA_CENTER | TA_TOP, 16, 16},
                    Align{TA_LEFT | TA_BOTTOM, 8, 32}}) {
        Canvas aligned(48, 48, 8, 16);
        // The call returns the alignment it replaces, here the one the canvas set when it was
        // built.
        EXPECT_EQ(SetTextAlign(aligned.dc, a.align), UINT(TA_LEFT | TA_TOP));
        aligned.text(a.x, a.y, "Ag", 2);
        EXPECT_EQ(aligned.pixels(), reference.pixels()) << a.align;
    }
    Canvas canvas(8, 8);
    // Drawing from the current position is refused.
    EXPECT_EQ(SetTextAlign(canvas.dc, TA_UPDATECP), GDI_ERROR);
}

TEST(Text, GlyphsAreClippedToTheBitmap)
{
    Canvas canvas(10, 10, 8, 16);
    // The two blocks span roughly columns -5 to 10 and rows -7 to 8, so their lower right part
    // shows at the top left. The block below starts at (7, 6), and it is the one that reaches the
    // last pixel, (9, 9).
    canvas.text(-5, -7, "\xDB\xDB", 2);
    canvas.text(7, 6, "\xDB");
    Pixels p = canvas.pixels();
    EXPECT_TRUE(p[0][0]);
    EXPECT_TRUE(p[9][9]);

    Canvas far(10, 10, 8, 16);
    // Near INT32_MAX, adding the string's 16 pixels leaves the 32-bit range. A sum that wrapped
    // around could bring ink back onto the bitmap.
    for (int x : {INT32_MIN, -1000000, 1000000, INT32_MAX})
        for (int y : {INT32_MIN, INT32_MAX}) far.text(x, y, "\xDB\xDB", 2);
    // Here the string's size is subtracted from its point, so INT32_MIN goes out of range at the
    // other end.
    SetTextAlign(far.dc, TA_RIGHT | TA_BOTTOM);
    far.text(INT32_MIN, INT32_MIN, "\xDB\xDB", 2);
    EXPECT_EQ(inkBox(far.pixels()).right, 0) << "nothing lands from far away";
}

TEST(Objects, SelectionDecidesWhatMayBeDeleted)
{
    // Compared again at the end: the refused calls in between must neither leak an object nor
    // destroy one.
    std::vector<int64_t> before = liveObjects();
    // Lower case works as well as the capitals used elsewhere, and the second memory context is
    // made without a reference context.
    HDC display = CreateDCA("display", nullptr, nullptr, nullptr);
    HDC first = CreateCompatibleDC(display);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    HFONT font = cellFont(8, 16);
    ASSERT_TRUE(display && first && second && bitmap && font);

    // The first selection returns the bitmap the context was created with. It is needed later to
    // release ours.
    HGDIOBJ defaultBitmap = SelectObject(first, bitmap);
    ASSERT_NE(defaultBitmap, nullptr);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "one context at a time";
    EXPECT_EQ(SelectObject(display, bitmap), nullptr) << "the display draws on no bitmap";
    EXPECT_EQ(SelectObject(second, defaultBitmap), nullptr) << "another context's default";
    EXPECT_FALSE(DeleteObject(bitmap)) << "selected";
    EXPECT_FALSE(DeleteObject(defaultBitmap)) << "a context's own";
    // Putting the default back returns our bitmap and ends its selection, so the deletion refused
    // above now succeeds.
    EXPECT_EQ(SelectObject(first, defaultBitmap), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));

    // Unlike a bitmap, the font may be held by both contexts at once, and it cannot be deleted
    // while they hold it. Deleting the contexts releases it without an explicit deselection.
    EXPECT_NE(SelectObject(first, font), nullptr);
    EXPECT_NE(SelectObject(second, font), nullptr) << "a font serves several contexts";
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_TRUE(DeleteDC(first)) << "deselects what it holds";
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteObject(font));

    EXPECT_FALSE(DeleteObject(display)) << "a context is no object";
    EXPECT_EQ(SelectObject(display, display), nullptr);
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_FALSE(DeleteDC(display)) << "deleted once";
    EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(liveObjects(), before);
}

TEST(Objects, TestControlsFailTheNthCreationOfAKind)
{
    std::vector<int64_t> before = liveObjects();
    // The count starts here: the display is the first context and succeeds, the memory context is
    // the second and fails, and the third succeeds again.
    gdiTestFailCreation(GDI_TEST_DC, 2);
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_NE(display, nullptr);
    EXPECT_EQ(CreateCompatibleDC(display), nullptr);
    HDC memory = CreateCompatibleDC(display);
    EXPECT_NE(memory, nullptr) << "only the nth";
    // Each kind is armed separately, just before the creation that must fail, and the next
    // creation of that kind works again.
    gdiTestFailCreation(GDI_TEST_BITMAP, 1);
    EXPECT_EQ(CreateBitmap(8, 8, 1, 1, nullptr), nullptr);
    gdiTestFailCreation(GDI_TEST_FONT, 1);
    EXPECT_EQ(cellFont(8, 8), nullptr);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, nullptr);
    // The bitmap holds 8 rows of 2 bytes, 16 in all. With 1 as the second argument the next read
    // returns 8 of them, with 0 none; each setting is used up by one read, so the third returns
    // all 16.
    gdiTestFailBitmapBits(1, 1);
    uint8_t bits[16];
    EXPECT_EQ(GetBitmapBits(bitmap, 16, bits), 8) << "short";
    gdiTestFailBitmapBits(1, 0);
    EXPECT_EQ(GetBitmapBits(bitmap, 16, bits), 0) << "failed";
    EXPECT_EQ(GetBitmapBits(bitmap, 16, bits), 16);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteDC(display);
    // Clears any setting still armed, so that the tests that follow start without one.
    gdiTestReset();
    EXPECT_EQ(liveObjects(), before);
}

} // namespace
