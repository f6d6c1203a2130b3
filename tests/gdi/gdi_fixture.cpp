#include "gdi_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gditest {

HFONT cellFont(int cellWidth, int cellHeight, DWORD charSet)
{
    return CreateFontA(cellHeight, cellWidth, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charSet,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, nullptr);
}

Canvas::Canvas(int w, int h, int cellWidth, int cellHeight, DWORD charSet) : width(w), height(h)
{
    display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    dc = CreateCompatibleDC(display);
    bitmap = CreateBitmap(w, h, 1, 1, nullptr);
    EXPECT_TRUE(display && dc && bitmap);
    previousBitmap = SelectObject(dc, bitmap);
    EXPECT_NE(previousBitmap, nullptr);
    if (cellHeight) {
        font = cellFont(cellWidth, cellHeight, charSet);
        EXPECT_NE(font, nullptr);
        previousFont = SelectObject(dc, font);
    }
    SetTextColor(dc, 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
}

Canvas::~Canvas()
{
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
