// Plain-text pages: the text of a plain text extension drawn cell by cell
// into a monochrome bitmap with the platform's font engine, then delivered
// as rows of palette indices like an image's.
#include "decode/text_page.h"

#include <algorithm>
#include <cstring>

#include "decode/graphics.h"
#include "stream/subblocks.h"
#include "zxgif/kernel.h"

namespace {

// The largest grid side: the header's sizes are taken as signed 16-bit.
constexpr uint32_t kLargestGridSide = 0x7FFF;

struct TextGrid {
    int32_t width;      // W: pixels a row
    int32_t height;     // H: rows
    int32_t cellWidth;  // CW
    int32_t cellHeight; // CH
    int32_t columns;    // whole cells a line; 0 when a cell has no size
    int32_t lines;      // whole lines
    uint32_t stride;    // bytes a monochrome row, padded to 16 bits
    uint8_t foreground;
    uint8_t background;
};

TextGrid gridOf(const GifScanCursor& c)
{
    TextGrid g{};
    g.width = c.TextGridWidth;
    g.height = c.TextGridHeight;
    g.cellWidth = c.CellWidth;
    g.cellHeight = c.CellHeight;
    // A cell without a size holds no character.
    if (g.cellWidth > 0 && g.cellHeight > 0) {
        g.columns = g.width / g.cellWidth;
        g.lines = g.height / g.cellHeight;
    }
    g.stride = ((uint32_t(g.width) + 15) / 16) * 2;
    g.foreground = c.TextForeground;
    g.background = c.TextBackground;
    return g;
}

// Depths 1 to 7 are packed; any other depth has a byte per pixel.
bool isPackedDepth(int32_t depth) { return depth >= 1 && depth <= 7; }

uint32_t packedRowBytes(int32_t width, int32_t depth)
{
    return isPackedDepth(depth) ? (uint32_t(width) * uint32_t(depth) + 7) / 8 : uint32_t(width);
}

// Room for the monochrome row and for the packed one, and for the row the
// host's bitmap describes, which its callback may read in full.
uint32_t rowBufferBytes(const TextGrid& g, const BitmapDescriptor& bitmap)
{
    uint32_t bytes = krnLineBufferSize(g.width, 1, g.width, bitmap.BitsPerPixel);
    bytes = std::max(bytes, packedRowBytes(g.width, bitmap.BitsPerPixel));
    if (bitmap.BytesPerLine > 0) bytes = std::max(bytes, uint32_t(bitmap.BytesPerLine));
    return bytes;
}

// Puts each character in its cell, line by line from the top: bytes
// outside 0x20 to 0xF7 leave their cell empty, text beyond the last whole
// cell is not drawn.
void drawCells(HDC dc, const TextGrid& g, const uint8_t* text, uint32_t length)
{
    uint64_t cells = uint64_t(g.columns) * uint64_t(g.lines);
    uint64_t count = std::min<uint64_t>(length, cells);
    for (uint64_t k = 0; k < count; ++k) {
        char character = text[k] >= 0x20 && text[k] <= 0xF7 ? char(text[k]) : ' ';
        int x = int(k % uint64_t(g.columns)) * g.cellWidth;
        int y = int(k / uint64_t(g.columns)) * g.cellHeight;
        TextOutA(dc, x, y, &character, 1);
    }
}

// Draws on the bitmap through a memory context holding it and the font,
// both put back before the context goes.
bool drawOnBitmap(HDC dc, HBITMAP bitmap, HFONT font, const TextGrid& g, const uint8_t* text,
                  uint32_t length)
{
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    if (!previousBitmap) return false;
    HGDIOBJ previousFont = SelectObject(dc, font);
    if (!previousFont) {
        SelectObject(dc, previousBitmap);
        return false;
    }
    SetTextColor(dc, 0xFFFFFF);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    bool cleared = PatBlt(dc, 0, 0, g.width, g.height, BLACKNESS);
    if (cleared) drawCells(dc, g, text, length);
    SelectObject(dc, previousBitmap);
    SelectObject(dc, previousFont);
    return cleared;
}

// The display context and a memory context compatible with it, for the
// length of the drawing.
bool drawWithContexts(HBITMAP bitmap, HFONT font, const TextGrid& g, const uint8_t* text,
                      uint32_t length)
{
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!display) return false;
    HDC memory = CreateCompatibleDC(display);
    bool drawn = memory && drawOnBitmap(memory, bitmap, font, g, text, length);
    if (memory) DeleteDC(memory);
    DeleteDC(display);
    return drawn;
}

// Renders the grid into mono, H rows of S bytes; FLT_NO_MEMORY when the
// platform cannot draw or hand the bits back.
int32_t renderGrid(const TextGrid& g, const uint8_t* text, uint32_t length, uint8_t* mono)
{
    HBITMAP bitmap = CreateBitmap(g.width, g.height, 1, 1, nullptr);
    if (!bitmap) return FLT_NO_MEMORY;
    HFONT font = CreateFontA(g.cellHeight, g.cellWidth, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             OEM_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FIXED_PITCH, nullptr);
    if (!font) {
        DeleteObject(bitmap);
        return FLT_NO_MEMORY;
    }
    bool drawn = drawWithContexts(bitmap, font, g, text, length);
    DeleteObject(font);
    LONG bytes = LONG(uint32_t(g.height) * g.stride);
    bool readBack = drawn && GetBitmapBits(bitmap, bytes, mono) == bytes;
    DeleteObject(bitmap);
    return readBack ? FLT_OK : FLT_NO_MEMORY;
}

// Packed pixel i of the row set to the low bits of value; a field that
// crosses a byte boundary keeps its high bits in the first byte.
void putPackedPixel(uint8_t* row, uint32_t i, int32_t depth, uint8_t value)
{
    uint32_t bit = i * uint32_t(depth);
    uint32_t byte = bit / 8;
    uint32_t shift = 16 - (bit % 8) - uint32_t(depth); // within the two bytes from byte
    uint32_t mask = ((1u << depth) - 1) << shift;
    uint32_t field = (uint32_t(value) << shift) & mask;
    row[byte] = uint8_t((row[byte] & ~(mask >> 8)) | (field >> 8));
    if (mask & 0xFF) row[byte + 1] = uint8_t((row[byte + 1] & ~mask) | field);
}

bool monoBit(const uint8_t* row, uint32_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }

// How a monochrome row becomes a row at the bitmap's depth: the two
// values, and for depths that divide a byte each monochrome byte's whole
// output bytes.
struct RowExpansion {
    int32_t depth;
    uint8_t foreground; // low bits of the index that a packed pixel holds
    uint8_t background;
    uint32_t bytesPerByte; // output bytes of a monochrome byte; 0: pixel by pixel
    uint8_t table[256][8];
};

void putPixel(const RowExpansion& e, uint8_t* row, uint32_t i, bool on)
{
    uint8_t value = on ? e.foreground : e.background;
    if (isPackedDepth(e.depth))
        putPackedPixel(row, i, e.depth, value);
    else
        row[i] = value;
}

void prepareExpansion(RowExpansion* e, int32_t depth, uint8_t foreground, uint8_t background)
{
    bool packed = isPackedDepth(depth);
    uint8_t mask = packed ? uint8_t((1u << depth) - 1) : 0xFF;
    e->depth = depth;
    e->foreground = foreground & mask;
    e->background = background & mask;
    e->bytesPerByte = !packed          ? 8
                      : 8 % depth == 0 ? uint32_t(depth)
                                       : 0;
    if (!e->bytesPerByte) return;
    std::memset(e->table, 0, sizeof e->table);
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t k = 0; k < 8; ++k) putPixel(*e, e->table[v], k, (v >> (7 - k)) & 1);
}

// Monochrome bytes bytes - 1 down to 0 replaced by their n output bytes
// each; n fixed, so that each copy is one store.
template <uint32_t n>
void expandWholeBytes(const RowExpansion& e, uint8_t* row, uint32_t bytes)
{
    for (uint32_t j = bytes; j-- > 0;) std::memcpy(row + size_t(j) * n, e.table[row[j]], n);
}

// Expands a monochrome row in place, from the last pixel down, so that no
// monochrome bit is overwritten before it is read.
void expandRow(const RowExpansion& e, uint8_t* row, uint32_t width)
{
    uint32_t wholeBytes = e.bytesPerByte ? width / 8 : 0;
    for (uint32_t i = width; i-- > wholeBytes * 8;) putPixel(e, row, i, monoBit(row, i));
    switch (e.bytesPerByte) {
    case 1: expandWholeBytes<1>(e, row, wholeBytes); break;
    case 2: expandWholeBytes<2>(e, row, wholeBytes); break;
    case 4: expandWholeBytes<4>(e, row, wholeBytes); break;
    case 8: expandWholeBytes<8>(e, row, wholeBytes); break;
    }
}

int32_t deliverRows(const TextGrid& g, const uint8_t* mono, uint8_t* row, LoadParams* params)
{
    RowExpansion expansion;
    prepareExpansion(&expansion, params->Bitmap->BitsPerPixel, g.foreground, g.background);
    for (int32_t r = 0; r < g.height; ++r) {
        std::memcpy(row, mono + size_t(r) * g.stride, g.stride);
        expandRow(expansion, row, uint32_t(g.width));
        uint32_t flags = FLT_ROW_ALWAYS | (r == 0 ? FLT_ROW_FIRST : 0) | (r == g.height - 1 ? FLT_ROW_LAST : 0);
        int32_t result = params->Callback(params->FileInfo, params->Bitmap, row, flags, r, 1, params->UserData);
        if (result != FLT_OK) return result;
    }
    return FLT_OK;
}

} // namespace

int32_t gifLoadTextPage(int32_t file, const GifScanCursor* cursor, LoadParams* params)
{
    if (cursor->TextGridWidth > kLargestGridSide || cursor->TextGridHeight > kLargestGridSide)
        return FLT_BAD_FORMAT;
    TextGrid grid = gridOf(*cursor);
    auto* row = static_cast<uint8_t*>(krnMemAllocZeroed(rowBufferBytes(grid, *params->Bitmap), 1));
    if (!row) return FLT_NO_MEMORY;
    auto* mono = static_cast<uint8_t*>(krnMemAlloc(uint32_t(grid.height) * grid.stride));
    if (!mono) {
        krnMemFree(row);
        return FLT_NO_MEMORY;
    }
    uint8_t* text = nullptr;
    uint32_t length = 0;
    int32_t result = gifReadSubBlocks(file, &text, &length);
    if (result == FLT_OK) result = renderGrid(grid, text, length, mono);
    if (result == FLT_OK) result = deliverRows(grid, mono, row, params);
    krnMemFree(mono);
    krnMemFree(row);
    if (text) krnMemFree(text);
    return result;
}
