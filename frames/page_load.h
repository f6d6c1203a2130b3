// Reads pages through the filter as a host does: fltInfo on the decoder's
// handle with a page cursor, then fltLoad of the page the cursor describes.
#pragma once

#include <cstdint>

#include "frames/decoder.h"
#include "frames/pixel_table.h"

namespace zxframes {

// Calls fltInfo for page number page with the cursor of state. Returns
// ZXGIF_OK when the file has that page, ZXGIF_END when it has fewer, or the
// filter's result.
int32_t seekPage(ZxgifDecoder& decoder, StreamState& state, int32_t page, FileInfo& info);

// A row callback returns this to end a load once every row it needs is
// there. It is neither 1 (next row) nor 2, which an interlaced page takes
// as "go on".
constexpr int32_t kEnoughRows = 100;

// Loads the page that seekPage reached and hands its rows, one index a
// byte, to callback with userData. Fills bitmap with the page's facts and,
// when table is not NULL, table with its pixels; frees the palette handle.
// Returns ZXGIF_OK (also when the callback ended the page with
// kEnoughRows), or the filter's or the callback's result.
int32_t loadPage(ZxgifDecoder& decoder, StreamState& state, const FileInfo& info,
                 RowCallback callback, void* userData, BitmapDescriptor& bitmap, PixelTable* table);

// Tells whether the page that fltInfo reported is a plain-text page.
bool isTextPage(const FileInfo& info);

// Returns a loaded page's offset on the screen. The filter hands it over as
// a signed 16-bit number, but the file holds it unsigned, so a page at
// 40000 is far to the right, not to the left of the screen.
inline int32_t pageLeft(const BitmapDescriptor& bitmap) { return uint16_t(bitmap.PageLeft); }
inline int32_t pageTop(const BitmapDescriptor& bitmap) { return uint16_t(bitmap.PageTop); }

} // namespace zxframes
