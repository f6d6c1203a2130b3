// The calls a host makes around a load, shared by every test host and by
// the programs that compare builds: the information call that sizes the
// bitmap, the LoadParams block with the rows going to a function of the
// host's, and the palette handle taken back. They use the exports and the
// kernel only, and no test framework.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zxgif/filter.h"

namespace zxtest {

// One call of the row callback, as a test host's row function sees it.
struct RowCall {
    FileInfo* info;
    BitmapDescriptor* bitmap;
    uint8_t* row;
    uint32_t flags;
    int32_t number;
    int32_t count;
};

// What a test host does with each delivered row; its result goes back to
// the filter.
using RowHandler = std::function<int32_t(const RowCall&)>;

// The information call a host makes before a load: FileInfo cleared, the
// file opened, State->WantedPage set before the call and State->CursorPage
// after a successful one (state may be NULL). FLT_OPEN_FAILED when the file
// cannot be opened.
int32_t pageInfo(const std::string& path, int32_t page, StreamState* state, FileInfo& info);

// A bitmap of the page's size at a depth, its rows padded to 4 bytes.
BitmapDescriptor pageBitmap(const FileInfo& info, int32_t bitsPerPixel);

// The LoadParams a host fills for page of path: the rows go to onRow,
// which, like path, must outlive every call made with the block.
LoadParams loadParams(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                      StreamState* state, FileInfo& info, bool anyRowOrder,
                      const RowHandler& onRow);

// Calls fltLoad with the block that loadParams fills.
int32_t loadRows(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                 StreamState* state, FileInfo& info, bool anyRowOrder, const RowHandler& onRow);

// The entries of the palette handle that a load left in the bitmap, which
// is then freed and set to NULL; none when there is no handle.
std::vector<PaletteEntry> takePalette(BitmapDescriptor& bitmap);

// Bytes of a row of width pixels at a depth, padded to 4 bytes.
int32_t bytesPerLine(int32_t width, int32_t bitsPerPixel);

} // namespace zxtest
