// Drawing into the bitmap of a memory device context: pattern fills and
// text.
#include <algorithm>

#include "gdi/objects.h"

namespace {

// Returns the context's surface, or NULL when it has none to draw on.
GdiBitmap* surfaceOf(GdiDeviceContext* dc) { return dc->memory ? dc->bitmap : nullptr; }

// Clamps a coordinate to 0 to limit, which covers the same pixels of a
// bitmap that is limit pixels across.
int32_t clipped(int64_t v, int32_t limit) { return int32_t(std::clamp<int64_t>(v, 0, limit)); }

// The columns [left, right) of a bitmap row where a glyph may draw.
struct Span {
    int64_t left;
    int64_t right;
};

// Sets (on) or clears the bits of one glyph row in the bitmap row, from
// pixel x on, and only within the span.
void drawGlyphRow(uint8_t* row, Span span, const uint8_t* bits, int32_t width, int64_t x, bool on)
{
    for (int32_t i = 0; i * 8 < width; ++i) {
        uint32_t pattern = bits[i];
        int64_t left = x + i * 8;
        // Columns outside the span drop out of the pattern.
        if (left < span.left) pattern &= left <= span.left - 8 ? 0 : 0xFFu >> (span.left - left);
        if (left + 8 > span.right) pattern &= left >= span.right ? 0 : 0xFFu << (left + 8 - span.right);
        if (!pattern) continue;
        // Spread the pattern's eight columns over the two bytes they touch.
        uint32_t spread = (pattern << 8) >> (((left % 8) + 8) % 8);
        int64_t first = left >= 0 ? left / 8 : (left - 7) / 8;
        for (int64_t b = 0; b < 2; ++b) {
            uint8_t part = uint8_t(spread >> (8 * (1 - b)));
            if (part) row[first + b] = on ? uint8_t(row[first + b] | part) : uint8_t(row[first + b] & ~part);
        }
    }
}

// Draws the glyph inside its character cell (its advance wide, the font's
// cell high, from the pen and the cell's top) and inside the bitmap: what a
// face draws beyond its cell is cut off, so that it never reaches the next.
void drawGlyph(GdiBitmap* bitmap, const GdiGlyph& glyph, int64_t penX, int64_t cellTop, int64_t cellHeight,
               int64_t baseline, bool on)
{
    Span span{std::max<int64_t>(0, penX), std::min<int64_t>(bitmap->width, penX + glyph.advance)};
    int64_t x = penX + glyph.left;
    if (span.left >= span.right || x >= span.right || x + glyph.width <= span.left) return;
    int64_t top = baseline - glyph.top;
    int64_t firstRow = std::max<int64_t>({0, -top, cellTop - top});
    int64_t lastRow = std::min<int64_t>({glyph.rows, bitmap->height - top, cellTop + cellHeight - top});
    for (int64_t r = firstRow; r < lastRow; ++r) {
        uint8_t* row = bitmap->bits.data() + size_t(top + r) * bitmap->stride;
        drawGlyphRow(row, span, glyph.bits.data() + size_t(r) * size_t(glyph.pitch), glyph.width, x, on);
    }
}

// Finds the pen's start and the baseline for a string of the given advance
// drawn at (x, y) with the context's alignment.
void placeString(const GdiDeviceContext* dc, int64_t x, int64_t y, int64_t advance, int64_t* penX,
                 int64_t* baseline)
{
    const GdiFont* font = dc->font;
    UINT horizontal = dc->textAlign & TA_CENTER;
    *penX = horizontal == TA_RIGHT    ? x - advance
            : horizontal == TA_CENTER ? x - advance / 2
                                      : x;
    UINT vertical = dc->textAlign & TA_BASELINE;
    *baseline = vertical == TA_BASELINE ? y
                : vertical == TA_BOTTOM ? y - (font->cellHeight - font->ascent)
                                        : y + font->ascent;
}

} // namespace

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop)
{
    GdiDeviceContext* dc = gdiContextOf(hdc);
    if (!dc || (rop != BLACKNESS && rop != WHITENESS)) return FALSE;
    GdiBitmap* bitmap = surfaceOf(dc);
    if (!bitmap) return TRUE;
    int64_t left = std::min<int64_t>(x, int64_t(x) + w);
    int64_t top = std::min<int64_t>(y, int64_t(y) + h);
    int64_t right = std::max<int64_t>(x, int64_t(x) + w);
    int64_t bottom = std::max<int64_t>(y, int64_t(y) + h);
    gdiFillRectangle(bitmap, clipped(left, bitmap->width), clipped(top, bitmap->height),
                     clipped(right, bitmap->width), clipped(bottom, bitmap->height), rop == WHITENESS);
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c)
{
    gdiCountTextOut();
    GdiDeviceContext* dc = gdiContextOf(hdc);
    if (!dc || c < 0 || (c > 0 && !lpString)) return FALSE;
    GdiBitmap* bitmap = surfaceOf(dc);
    if (!bitmap || !dc->font->face || c == 0) return TRUE;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lpString);
    int64_t advance = 0;
    for (int i = 0; i < c; ++i) {
        const GdiGlyph* glyph = gdiGlyphOf(dc->font, bytes[i]);
        if (!glyph) return FALSE;
        advance += glyph->advance;
    }
    int64_t penX = 0, baseline = 0;
    placeString(dc, x, y, advance, &penX, &baseline);
    bool on = gdiColorIsOn(dc->textColor);
    const int64_t cellTop = baseline - dc->font->ascent;
    const int64_t cellHeight = dc->font->cellHeight;
    for (int i = 0; i < c; ++i) {
        const GdiGlyph& glyph = *gdiGlyphOf(dc->font, bytes[i]);
        if (dc->bkMode == OPAQUE)
            gdiFillRectangle(bitmap, clipped(penX, bitmap->width), clipped(cellTop, bitmap->height),
                             clipped(penX + glyph.advance, bitmap->width),
                             clipped(cellTop + cellHeight, bitmap->height), true);
        drawGlyph(bitmap, glyph, penX, cellTop, cellHeight, baseline, on);
        penX += glyph.advance;
    }
    return TRUE;
}
