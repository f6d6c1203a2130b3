// Loading pages in tests the way a host does: fltInfo to size the bitmap,
// then fltLoad with a callback that records every row. The calls
// themselves are in support/host_calls.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/host_calls.h"
#include "zxgif/filter.h"

namespace zxtest {

struct DeliveredRow {
    int32_t number;
    uint32_t flags;
    std::vector<uint8_t> bytes; // BytesPerLine bytes as handed over
};

struct LoadOptions {
    int32_t bitsPerPixel = 8;
    bool anyRowOrder = false;
    int32_t stopAtCall = -1;   // the callback returns stopResult on this call (from 0)
    int32_t stopResult = 0;
    bool keepCursor = true;    // pass a StreamState; false loads with State NULL
    std::function<void(BitmapDescriptor&)> prepare = nullptr; // the host's own values, after sizing
    std::function<void()> beforeLoad = nullptr; // between fltInfo and fltLoad
};

struct LoadedPage {
    int32_t infoResult = 0;
    int32_t result = 0;
    FileInfo info{};
    BitmapDescriptor bitmap{};
    StreamState state{};
    std::vector<DeliveredRow> rows; // in delivery order
    std::vector<PaletteEntry> palette; // the entries of the palette handle made
    uint32_t nextOffset = 0;           // the cursor's NextOffset after the load
};

// Calls fltInfo for the page, then fltLoad at the page's own size. The
// palette handle and the cursor are read and freed before it returns.
LoadedPage loadPage(const std::string& path, int32_t page, const LoadOptions& options = {});

// Takes what a load left in the bitmap and the state, and frees it.
void collectLeftovers(LoadedPage& page);

// Calls fltLoad alone, with a bitmap and state that the caller prepared,
// and records the rows.
int32_t loadInto(const std::string& path, int32_t page, BitmapDescriptor& bitmap,
                 StreamState* state, FileInfo& info, const LoadOptions& options,
                 std::vector<DeliveredRow>& rows);

// The page's pixels as one index per pixel, top row first, unpacked from the
// delivered rows independently of the filter's packer; empty when a row is
// missing or delivered twice.
std::vector<uint8_t> unpackedIndices(const LoadedPage& page);

// Returns pixel i of a row packed at bitsPerPixel, worked out from the
// layout's definition rather than by the filter's packer.
uint8_t packedPixel(const uint8_t* row, uint32_t i, int32_t bitsPerPixel);

} // namespace zxtest
