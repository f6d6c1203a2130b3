/*
 * Gives the tests a bitmap to draw on and turns the result into values they can compare. A canvas
 * selects its bitmap, and a font if asked, into a memory context when built, and puts the earlier
 * objects back before it deletes its own. The packed bits are read into a grid, from which the
 * ink's bounding box is computed. Apart from that, fontconfig lists the scalable faces, FreeType
 * settles the pitch where fontconfig's spacing does not, and one face is kept for each family.
 */
#include "gdi_fixture.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "gdi/objects.h"

namespace gditest {

HFONT cellFont(int cellWidth, int cellHeight, DWORD charSet, const char* family)
{
    return CreateFontA(cellHeight, cellWidth, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charSet,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, family);
}

std::string familyOf(HFONT font)
{
    const GdiFont* f = gdiFontOf(font);
    return f ? f->family : std::string();
}

namespace {

// Whether the face file says its glyphs share one advance. fontconfig's
// spacing alone misses faces with a few wide glyphs (Noto Sans Mono), which
// its monospace alias still picks.
bool fileIsFixedPitch(const char* file, int index)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    // The flag is read only once the face has opened, because && stops at a failure. A file
    // FreeType cannot open thus counts as not fixed.
    bool fixed = FT_New_Face(library, file, index, &face) == 0 && FT_IS_FIXED_WIDTH(face);
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return fixed;
}

bool isFixedPitch(FcPattern* face, const char* file)
{
    // A lookup that finds no such property leaves its variable alone, so these defaults stand and
    // the file decides.
    int spacing = FC_PROPORTIONAL, index = 0;
    FcPatternGetInteger(face, FC_SPACING, 0, &spacing);
    FcPatternGetInteger(face, FC_INDEX, 0, &index);
    // Spacings rise from proportional 0 through dual 90 and mono 100 to charcell 110. From dual
    // upwards the file is not opened.
    return spacing >= FC_DUAL || fileIsFixedPitch(file, index);
}

} // namespace

std::vector<Face> fixedPitchFaces()
{
    FcPattern* wanted = FcPatternCreate();
    FcPatternAddBool(wanted, FC_SCALABLE, FcTrue);
    // The patterns found carry only these properties, so whatever the loop and isFixedPitch read
    // must be named here.
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_SPACING, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* found = FcFontList(nullptr, wanted, fields);
    // Per family the face nearest to regular: the weight and slant that
    // text pages ask for.
    std::map<std::string, std::pair<int, Face>> nearest;
    for (int k = 0; found && k < found->nfont; ++k) {
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(found->fonts[k], FC_FAMILY, 0, &family) != FcResultMatch ||
            FcPatternGetString(found->fonts[k], FC_FILE, 0, &file) != FcResultMatch ||
            !isFixedPitch(found->fonts[k], reinterpret_cast<const char*>(file)))
            continue;
        FcPatternGetInteger(found->fonts[k], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found->fonts[k], FC_SLANT, 0, &slant);
        // Bold upright is 200 - 80 = 120 away, regular italic 100, so the italic wins if a family
        // has just those two.
        int distance = std::abs(weight - FC_WEIGHT_REGULAR) + std::abs(slant - FC_SLANT_ROMAN);
        // The strings belong to the pattern and are copied here, before the set is destroyed.
        Face face{reinterpret_cast<const char*>(family), reinterpret_cast<const char*>(file)};
        auto at = nearest.find(face.family);
        if (at == nearest.end() || distance < at->second.first)
            nearest[face.family] = {distance, face};
    }
    if (found)
        FcFontSetDestroy(found);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(wanted);
    std::vector<Face> faces;
    for (const auto& [family, entry] : nearest)
        faces.push_back(entry.second);
    return faces;
}

Canvas::Canvas(int w, int h, int cellWidth, int cellHeight, DWORD charSet, const char* family)
    : width(w), height(h)
{
    display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    dc = CreateCompatibleDC(display);
    bitmap = CreateBitmap(w, h, 1, 1, nullptr);
    // EXPECT and not ASSERT, whose return statement a constructor does not allow.
    EXPECT_TRUE(display && dc && bitmap);
    previousBitmap = SelectObject(dc, bitmap);
    EXPECT_NE(previousBitmap, nullptr);
    if (cellHeight) {
        font = cellFont(cellWidth, cellHeight, charSet, family);
        EXPECT_NE(font, nullptr);
        previousFont = SelectObject(dc, font);
    }
    SetTextColor(dc, 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
}

Canvas::~Canvas()
{
    // The earlier bitmap and font go back first, because an object still selected in a context is
    // refused deletion.
    SelectObject(dc, previousBitmap);
    if (font) {
        SelectObject(dc, previousFont);
        EXPECT_TRUE(DeleteObject(font));
    }
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_TRUE(DeleteObject(bitmap));
}

void Canvas::text(int x, int y, const char* s, int length) { EXPECT_TRUE(TextOutA(dc, x, y, s, length)); }

Pixels Canvas::pixels() const
{
    // Rows are padded to 16 bits: a width of 20 gives 35 / 16 = 2 words, 4 bytes.
    int stride = (width + 15) / 16 * 2;
    std::vector<uint8_t> bits(size_t(stride) * size_t(height));
    EXPECT_EQ(GetBitmapBits(bitmap, LONG(bits.size()), bits.data()), LONG(bits.size()));
    Pixels p(size_t(height), std::vector<bool>(size_t(width), false));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[y][x] = (bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1;
    return p;
}

Box inkBox(const Pixels& p)
{
    // A right edge still at -1 afterwards means that no pixel was set.
    Box b{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < int(p.size()); ++y)
        for (int x = 0; x < int(p[y].size()); ++x)
            if (p[y][x]) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b.right < 0 ? Box{} : b;
}

} // namespace gditest
