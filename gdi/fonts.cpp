// Fonts: each is a FreeType face sized to the requested cell, whose glyphs
// are rendered 1 bit per pixel on first use.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gdi/font_libraries.h"
#include "gdi/objects.h"

// Each font has a library of its own, so that fonts on different threads
// share no FreeType state.
struct GdiFontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~GdiFontFace()
    {
        if (face) gdiFontCalls()->FT_Done_Face(face);
        if (library) gdiFontCalls()->FT_Done_FreeType(library);
    }
};

GdiFont::GdiFont() = default;
GdiFont::~GdiFont() = default;

namespace {

// The cell height that a request for height 0 gets.
constexpr int kDefaultCellHeight = 16;
// The largest em in pixels that a request is given.
constexpr double kLargestEm = 16384;

// Rounds x to the nearest whole number, halves away from zero, as
// std::lround rounds it (exactly so for every x in long's range). That call
// alone would make every process that loads the filter load the maths
// library too.
long roundHalfAway(double x)
{
    long whole = long(x);            // toward zero
    double rest = x - double(whole); // exact: the fraction that x holds
    if (rest >= 0.5) return whole + 1;
    if (rest <= -0.5) return whole - 1;
    return whole;
}

// The face's sizes in design units: the cell above and below the baseline,
// and the width of a character.
struct FaceMetrics {
    double ascent;
    double descent;
    double characterWidth;
};

// The letter whose advance is the pitch of a fixed-pitch face.
constexpr FT_ULong kPitchLetter = 'M';

// The cell is the ascent and descent that the OS/2 table gives for
// clipping (GDI32's own cell), else the horizontal header's. A character's
// width is the average the OS/2 table gives, but in a fixed-pitch face the
// advance of a letter: that average also counts wide and zero-width glyphs
// (Noto Sans Mono: 645 units against a pitch of 600).
FaceMetrics metricsOf(FT_Face face)
{
    const auto* os2 = static_cast<const TT_OS2*>(gdiFontCalls()->FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    FaceMetrics m{double(face->ascender), double(-face->descender), double(face->max_advance_width)};
    if (os2 && os2->version != 0xFFFF) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            m.ascent = os2->usWinAscent;
            m.descent = os2->usWinDescent;
        }
        if (os2->xAvgCharWidth > 0) m.characterWidth = os2->xAvgCharWidth;
    }
    if (FT_IS_FIXED_WIDTH(face) && gdiFontCalls()->FT_Load_Char(face, kPitchLetter, FT_LOAD_NO_SCALE) == 0 &&
        face->glyph->advance.x > 0)
        m.characterWidth = double(face->glyph->advance.x);
    return m;
}

std::unique_ptr<GdiFontFace> openFaceFile(const GdiFontFile& file)
{
    if (!gdiFontCalls()) return nullptr;
    std::unique_ptr<GdiFontFace> owner(new (std::nothrow) GdiFontFace);
    if (!owner || gdiFontCalls()->FT_Init_FreeType(&owner->library) != 0) return nullptr;
    if (gdiFontCalls()->FT_New_Face(owner->library, file.path.c_str(), file.index, &owner->face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(owner->face) || owner->face->units_per_EM == 0) return nullptr;
    return owner;
}

// Opens the face for a request. When a remembered face file has gone, the
// request is matched again, once.
std::unique_ptr<GdiFontFace> openFace(const GdiFontRequest& request)
{
    GdiFontFile file;
    if (!gdiMatchFontFile(request, &file)) return nullptr;
    if (auto face = openFaceFile(file)) return face;
    gdiForgetFontFile(request);
    if (!gdiMatchFontFile(request, &file)) return nullptr;
    return openFaceFile(file);
}

// Returns the advance of the pitch letter at the face's present size, in
// pixels, as hinting leaves it.
int32_t letterAdvance(FT_Face face)
{
    if (gdiFontCalls()->FT_Load_Char(face, kPitchLetter, FT_LOAD_TARGET_MONO) != 0) return 0;
    return int32_t((face->glyph->advance.x + 32) >> 6);
}

// Sizes the face: a positive height is the cell (ascent + descent), a
// negative one the em; a width is a character's width (0: the face's own
// proportions). Pixel sizes are whole, as hinted TrueType renders them, and
// rounding never makes the cell taller than the height asked for, nor the
// hinted advance wider than the width. A fixed-pitch font then advances by
// the width asked for, else by the hinted advance.
bool sizeFont(GdiFont* font, int height, int width, bool fixedPitch)
{
    FT_Face face = font->face->face;
    FaceMetrics m = metricsOf(face);
    double units = face->units_per_EM;
    double cellUnits = m.ascent + m.descent;
    if (cellUnits <= 0 || m.characterWidth <= 0) return false;
    if (height == 0) height = kDefaultCellHeight;
    double emY = std::min(kLargestEm, height > 0 ? height * units / cellUnits : -double(height));
    int32_t cell = height > 0 ? height : int32_t(roundHalfAway(emY * cellUnits / units));
    double emX = width != 0 ? std::abs(double(width)) * units / m.characterWidth : emY;
    auto pixels = [](double em) { return FT_UInt(roundHalfAway(std::clamp(em, 1.0, kLargestEm))); };
    FT_UInt x = pixels(emX), y = pixels(emY);
    while (y > 1 && roundHalfAway(y * cellUnits / units) > cell) --y;
    if (gdiFontCalls()->FT_Set_Pixel_Sizes(face, x, y) != 0) return false;
    int32_t wanted = std::abs(width);
    while (width != 0 && x > 1 && letterAdvance(face) > wanted)
        if (gdiFontCalls()->FT_Set_Pixel_Sizes(face, --x, y) != 0) return false;
    font->cellHeight = cell;
    font->ascent = int32_t(roundHalfAway(cell * m.ascent / cellUnits));
    if (fixedPitch) font->pitch = width != 0 ? wanted : letterAdvance(face);
    return true;
}

GdiFontRequest requestOf(int weight, DWORD italic, DWORD pitchAndFamily, LPCSTR faceName)
{
    GdiFontRequest request;
    if (faceName) request.family = faceName;
    request.weight = weight;
    request.italic = italic != 0;
    request.fixedPitch = (pitchAndFamily & 3) == FIXED_PITCH;
    return request;
}

HFONT makeFont(int height, int width, int weight, DWORD italic, DWORD charSet,
               DWORD pitchAndFamily, LPCSTR faceName)
{
    std::unique_ptr<GdiFont> font(new GdiFont);
    const GdiFontRequest request = requestOf(weight, italic, pitchAndFamily, faceName);
    font->face = openFace(request);
    if (!font->face || !sizeFont(font.get(), height, width, request.fixedPitch)) return nullptr;
    if (font->face->face->family_name) font->family = font->face->face->family_name;
    font->codePage = charSet == OEM_CHARSET ? kCodePage437 : nullptr;
    if (!gdiRegister(font.get(), GdiTag::Font)) return nullptr;
    gdiObjectCreated(GDI_TEST_FONT);
    return reinterpret_cast<HFONT>(static_cast<GdiObject*>(font.release()));
}

// Copies FreeType's 1-bit bitmap and clears its padding bits.
void takeBitmap(const FT_Bitmap& from, GdiGlyph* glyph)
{
    glyph->width = int32_t(from.width);
    glyph->rows = int32_t(from.rows);
    glyph->pitch = (glyph->width + 7) / 8;
    glyph->bits.assign(size_t(glyph->pitch) * size_t(glyph->rows), 0);
    if (glyph->pitch == 0) return;
    uint8_t lastMask = uint8_t(0xFF << ((8 - glyph->width % 8) % 8));
    for (int32_t y = 0; y < glyph->rows; ++y) {
        const uint8_t* source = from.buffer + ptrdiff_t(y) * from.pitch;
        uint8_t* target = glyph->bits.data() + size_t(y) * size_t(glyph->pitch);
        std::memcpy(target, source, size_t(glyph->pitch));
        target[glyph->pitch - 1] &= lastMask;
    }
}

// Renders a code point. A face without it gives its missing-glyph shape,
// and a glyph that FreeType cannot render draws nothing. A fixed-pitch font
// advances by its pitch whatever the glyph's own advance.
void renderGlyph(const GdiFont& font, uint32_t codePoint, GdiGlyph* glyph)
{
    FT_Face face = font.face->face;
    FT_UInt index = gdiFontCalls()->FT_Get_Char_Index(face, codePoint);
    *glyph = GdiGlyph{};
    glyph->advance = font.pitch;
    if (gdiFontCalls()->FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (font.pitch == 0) glyph->advance = int32_t((slot->advance.x + 32) >> 6);
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    takeBitmap(slot->bitmap, glyph);
}

} // namespace

HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                  DWORD iPitchAndFamily, LPCSTR pszFaceName)
{
    (void)cEscapement, (void)cOrientation, (void)bUnderline, (void)bStrikeOut;
    (void)iOutPrecision, (void)iClipPrecision, (void)iQuality;
    if (!gdiCreationAllowed(GDI_TEST_FONT)) return nullptr;
    try {
        return makeFont(cHeight, cWidth, cWeight, bItalic, iCharSet, iPitchAndFamily, pszFaceName);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const GdiGlyph* gdiGlyphOf(GdiFont* font, uint8_t byte)
{
    if (!font->face) return nullptr;
    std::lock_guard<std::mutex> hold(font->glyphLock);
    if (!font->rendered[byte]) {
        uint32_t codePoint = font->codePage ? font->codePage[byte] : byte;
        try {
            renderGlyph(*font, codePoint, &font->glyphs[byte]);
        } catch (const std::bad_alloc&) {
            font->glyphs[byte] = GdiGlyph{};
            return nullptr;
        }
        font->rendered[byte] = true;
    }
    return &font->glyphs[byte];
}
