// fltLoad over a fuzzed file: every page, at a depth and row order taken
// from the input's first bytes (straight, collected interlaced, plain text),
// through the cursor of an information call or with a load that scans for
// itself, with host sizes that may differ from the page's and a callback
// that may stop the page. The callback reads every byte of every row it is
// given (a short buffer is an AddressSanitizer report) and checks the row
// numbers and flags; an interlaced page loaded both ways must give the same
// rows; nothing may leak (the host frees the palette handle it is given).
//
// Input: depth byte, mode byte, width and height deltas, stop row, stop
// result, line padding, then the file.
#include <cstring>
#include <vector>

#include "fuzz/host.h"
#include "zxgif/kernel.h"

using namespace zxfuzz;

namespace {

constexpr int32_t kMaxPages = 32;
constexpr uint64_t kMaxPixels = uint64_t(1) << 22; // what this host is willing to hold
constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 26;

struct Request {
    int32_t depth;
    bool anyRowOrder;
    bool useInfoCursor;
    bool hostSizes;
    bool stop;
    int8_t widthDelta, heightDelta;
    uint8_t stopRow;
    int32_t stopResult;
    uint8_t linePadding;
};

Request readRequest(Control& control)
{
    static const int32_t oddDepths[] = {0, 9, 16, -1, 32, 12, 24, 255};
    static const int32_t stopResults[] = {0, 2, -3, 1000};
    Request r{};
    uint8_t d = control.byte();
    r.depth = (d & 8) ? oddDepths[(d >> 4) & 7] : (d & 7) + 1;
    uint8_t mode = control.byte();
    r.anyRowOrder = mode & 1;
    r.useInfoCursor = mode & 2;
    r.hostSizes = mode & 4;
    r.stop = mode & 8;
    r.widthDelta = int8_t(control.byte());
    r.heightDelta = int8_t(control.byte());
    r.stopRow = control.byte();
    r.stopResult = stopResults[control.byte() & 3];
    r.linePadding = control.byte();
    return r;
}

// What the host's row callback saw of one load.
struct Rows {
    const Request* request;
    bool textPage;
    bool interlaced;
    bool collected;
    int32_t expectedRows;
    uint32_t rowBytes;
    int32_t calls = 0;
    std::vector<Bytes> rows;
};

const int32_t kPassStart[] = {0, 4, 2, 1};
const int32_t kPassStep[] = {8, 8, 4, 2};

// Row number of delivery call k: top-down, or in interlace pass order.
int32_t expectedRow(const Rows& r, int32_t call)
{
    if (!r.interlaced || r.collected || r.textPage)
        return call;
    for (int pass = 0; pass < 4; ++pass) {
        int32_t inPass = r.expectedRows > kPassStart[pass]
                             ? (r.expectedRows - kPassStart[pass] + kPassStep[pass] - 1) / kPassStep[pass]
                             : 0;
        if (call < inPass)
            return kPassStart[pass] + call * kPassStep[pass];
        call -= inPass;
    }
    return -1;
}

int32_t onRow(FileInfo*, BitmapDescriptor*, uint8_t* row, uint32_t flags, int32_t rowNumber,
              int32_t rowCount, uintptr_t userData)
{
    Rows& r = *reinterpret_cast<Rows*>(userData);
    if (r.calls >= r.expectedRows)
        fail("more rows than the page has", r.calls);
    if (rowCount != 1 || (flags & FLT_ROW_ALWAYS) != FLT_ROW_ALWAYS || (flags & ~0xFu) != 0)
        fail("row count or flags", flags);
    if (rowNumber != expectedRow(r, r.calls))
        fail("row delivered out of order", rowNumber);
    if (bool(flags & FLT_ROW_FIRST) != (rowNumber == 0))
        fail("first-row flag", rowNumber);
    if (bool(flags & FLT_ROW_LAST) != (r.calls == r.expectedRows - 1))
        fail("last-row flag", rowNumber);
    r.rows[size_t(rowNumber)].assign(row, row + r.rowBytes);
    ++r.calls;
    if (r.request->stop && r.calls - 1 == r.request->stopRow)
        return r.request->stopResult;
    return FLT_OK;
}


BitmapDescriptor hostBitmap(const Request& q, const FileInfo& info)
{
    BitmapDescriptor b{};
    b.Width = info.Width;
    b.Height = info.Height;
    if (q.hostSizes) {
        b.Width += q.widthDelta;
        b.Height += q.heightDelta;
    }
    b.BitsPerPixel = q.depth;
    b.BytesPerLine = int32_t(((packedRowBytes(b.Width, q.depth) + 3) & ~3u) + q.linePadding);
    return b;
}

bool hostWillHold(const FileInfo& info, const BitmapDescriptor& b)
{
    uint64_t rows = uint64_t(b.Height > info.Height ? b.Height : info.Height);
    return uint64_t(info.Width) * uint64_t(info.Height) <= kMaxPixels &&
           uint64_t(b.Width > 0 ? b.Width : 0) * rows <= kMaxPixels &&
           rows * uint64_t(b.BytesPerLine) <= kMaxBitmapBytes;
}

// One load of the page the state's cursor describes (or that the loader
// scans for); returns the result and what the callback saw.
int32_t loadPage(const std::string& path, int32_t page, StreamState& state, const FileInfo& info,
                 const Request& q, bool anyRowOrder, Rows& rows, const Ledger& ledger)
{
    BitmapDescriptor bitmap = hostBitmap(q, info);
    FileInfo loadInfo = info;
    rows.request = &q;
    rows.textPage = std::strcmp(info.Compression, "None") == 0;
    rows.interlaced = info.Flags & FLT_INFO_INTERLACED;
    rows.collected = rows.interlaced && !anyRowOrder;
    rows.expectedRows = rows.textPage ? info.Height : (bitmap.Height > 0 ? bitmap.Height : 0);
    rows.rowBytes = packedRowBytes(rows.textPage ? info.Width : bitmap.Width, q.depth);
    rows.calls = 0;
    rows.rows.assign(size_t(rows.expectedRows), Bytes());

    LoadParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &bitmap;
    params.Callback = onRow;
    params.UserData = reinterpret_cast<uintptr_t>(&rows);
    params.AnyRowOrder = anyRowOrder;
    params.FileInfo = &loadInfo;
    params.State = &state;
    params.Options.PageNumber = page;
    int32_t result = fltLoad(&params);
    if (!oneOf(result, {FLT_OK, FLT_NO_MEMORY, FLT_READ_FAILED, FLT_BAD_FORMAT, FLT_LZW_OVERFLOW}) &&
        !(q.stop && result == q.stopResult))
        fail("fltLoad result outside the documented set", result);
    if (bitmap.Palette)
        krnFreePaletteHandle(bitmap.Palette);
    ledger.check("fltLoad", state.Cursor ? 1 : 0, 1);
    if (result == FLT_OK && rows.calls != rows.expectedRows && !(q.stop && q.stopResult == 2))
        fail("fltLoad succeeded with rows missing", rows.calls);
    if (bitmap.Width != hostBitmap(q, info).Width || bitmap.Height != hostBitmap(q, info).Height ||
        bitmap.BitsPerPixel != q.depth || bitmap.RowOrder != 0 || bitmap.Reserved != 0)
        fail("fltLoad changed the host's sizes or left row order set");
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    const Request q = readRequest(control);
    const std::string& path = fuzzPath("load");
    writeBytes(path, control.rest(), control.restSize());
    Ledger ledger;
    int32_t file = openForReading(path);

    StreamState state{};
    Rows first, second;
    for (int32_t page = 1; page <= kMaxPages; ++page) {
        // The host learns the page's size first, as a real one does.
        PageInfo p = askInfo(file, page, q.useInfoCursor ? &state : nullptr);
        ledger.check("fltInfo", state.Cursor ? 1 : 0, 1);
        if (p.result != FLT_OK || p.info.PageNumber < page)
            break;
        if (!q.useInfoCursor && state.Cursor) {
            krnFreeBlock(state.Cursor);
            state.Cursor = nullptr;
        }
        if (!hostWillHold(p.info, hostBitmap(q, p.info)))
            continue;
        int32_t result = loadPage(path, page, state, p.info, q, q.anyRowOrder, first, ledger);
        if (!state.Cursor)
            break;
        // The same page the other way round must give the same rows.
        if (first.interlaced && !first.textPage && result == FLT_OK && !q.stop) {
            int32_t again = loadPage(path, page, state, p.info, q, !q.anyRowOrder, second, ledger);
            if (again == FLT_OK && first.rows != second.rows)
                fail("straight and collected delivery disagree", page);
            // The kernel gives no storage for rows of no bytes, so only a
            // collected page may fail when the host's lines are empty.
            bool storageRefused = q.anyRowOrder && hostBitmap(q, p.info).BytesPerLine <= 0 &&
                                  again == FLT_BAD_FORMAT;
            if (again != FLT_OK && !storageRefused)
                fail("a page that loaded once failed the other way", again);
        }
        if (p.info.PageNumber != page)
            break;
    }

    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    krnFileClose(file);
    ledger.check("the end of the input");
    return 0;
}
