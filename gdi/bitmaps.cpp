// Monochrome bitmaps: creation, filling and read-back.
#include <algorithm>
#include <cstring>
#include <new>

#include "gdi/objects.h"

// Rows are padded to 16-bit words: 16 pixels take 2 bytes, 17 take 4.
uint32_t gdiMonochromeStride(int32_t width) { return ((uint32_t(width) + 15) / 16) * 2; }

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
{
    if (!gdiCreationAllowed(GDI_TEST_BITMAP)) return nullptr;
    if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || nBitCount != 1) return nullptr;
    std::unique_ptr<GdiBitmap> bitmap(new (std::nothrow) GdiBitmap);
    if (!bitmap) return nullptr;
    bitmap->width = nWidth;
    bitmap->height = nHeight;
    bitmap->stride = gdiMonochromeStride(nWidth);
    try {
        bitmap->bits.assign(size_t(bitmap->stride) * size_t(nHeight), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // lpBits must hold stride * height bytes, with rows padded as above.
    if (lpBits && !bitmap->bits.empty()) std::memcpy(bitmap->bits.data(), lpBits, bitmap->bits.size());
    // The unique_ptr still owns the bitmap here, so a refused registration frees it.
    if (!gdiRegister(bitmap.get(), GdiTag::Bitmap)) return nullptr;
    gdiObjectCreated(GDI_TEST_BITMAP);
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(bitmap.release()));
}

namespace {

void setBits(uint8_t* byte, uint8_t mask, bool on) { *byte = on ? uint8_t(*byte | mask) : uint8_t(*byte & ~mask); }

// Sets or clears the pixels left to right - 1 of one row.
void fillSpan(uint8_t* row, int32_t left, int32_t right, bool on)
{
    int32_t first = left >> 3;
    int32_t last = (right - 1) >> 3;
    // The leftmost pixel is a byte's high bit. For pixels 3 to 12, head is 0x1F in byte 0 and tail
    // 0xF8 in byte 1; within one byte both masks apply, so pixels 2 to 4 give 0x3F & 0xF8 = 0x38.
    uint8_t head = uint8_t(0xFF >> (left & 7));
    uint8_t tail = uint8_t(0xFF << (7 - ((right - 1) & 7)));
    if (first == last) {
        setBits(row + first, head & tail, on);
        return;
    }
    setBits(row + first, head, on);
    std::memset(row + first + 1, on ? 0xFF : 0, size_t(last - first - 1));
    setBits(row + last, tail, on);
}

} // namespace

void gdiFillRectangle(GdiBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      bool on)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bitmap->width);
    bottom = std::min(bottom, bitmap->height);
    // fillSpan needs at least one pixel, so an empty width stops here; an empty height runs no
    // rows.
    if (left >= right) return;
    for (int32_t y = top; y < bottom; ++y) fillSpan(bitmap->bits.data() + size_t(y) * bitmap->stride, left, right, on);
}

LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits)
{
    GdiBitmap* bitmap = gdiBitmapOf(hbit);
    int64_t allowed = gdiReadBackAllowance(cb);
    if (!bitmap || !lpvBits || cb <= 0) return 0;
    // The copy is cut to the smaller of the allowance and the stored bits, and may end inside a
    // row.
    size_t count = size_t(std::min<int64_t>(allowed, int64_t(bitmap->bits.size())));
    if (count) std::memcpy(lpvBits, bitmap->bits.data(), count);
    return LONG(count);
}
