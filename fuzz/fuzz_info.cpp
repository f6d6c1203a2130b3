// fltInfo over a fuzzed file: every page in order through one page cursor,
// then pages out of order (rewinds, resumes, the page already reached, page
// numbers past the end and below 1), with and without the counting pass.
// Every answer given through the cursor must match a fresh scan without a
// StreamState; a failure must free the cursor; nothing may leak.
//
// Input: flags byte (bit 0: count pages on every call), a count k of
// out-of-order requests (low 4 bits), k page bytes, then the file.
#include <cstring>

#include "fuzz/host.h"
#include "zxgif/kernel.h"

using namespace zxfuzz;

namespace {

constexpr int32_t kMaxPages = 128;

using Answer = PageInfo;

// An information call with the checks every answer must pass.
Answer askChecked(int32_t file, int32_t page, StreamState* state)
{
    Answer a = askInfo(file, page, state);
    expectResult("fltInfo", a.result, {FLT_OK, FLT_NO_MEMORY, FLT_READ_FAILED, FLT_BAD_FORMAT});
    if (a.pageNumberAfter != page)
        fail("fltInfo did not restore the page number", a.pageNumberAfter);
    if (state && a.result == FLT_OK && !state->Cursor)
        fail("fltInfo succeeded without keeping a cursor");
    if (state && a.result != FLT_OK && state->Cursor)
        fail("fltInfo failed and kept its cursor");
    return a;
}

void checkAnswerItself(const Answer& a, int32_t page)
{
    if (a.result != FLT_OK)
        return;
    const FileInfo& i = a.info;
    if (i.Format != FLT_FORMAT_GIF || i.BitsPerPixel < 1 || i.BitsPerPixel > 8)
        fail("format or depth out of range", i.BitsPerPixel);
    if (i.PageNumber < 1 || i.PageNumber > (page < 1 ? 1 : page))
        fail("page reported is not the one asked for or the last", i.PageNumber);
    if (i.Width < 0 || i.Width > 65535 || i.Height < 0 || i.Height > 65535)
        fail("page size out of range", i.Width);
    if (std::strcmp(i.Compression, "LZW") != 0 && std::strcmp(i.Compression, "None") != 0)
        fail("compression name");
}

// Facts that do not depend on how the walk got to the page. The looping
// flag does: a cursor remembers a looping extension met on a later page.
void expectSamePage(const Answer& cursor, const Answer& fresh, bool sameLoop)
{
    if (cursor.result != fresh.result)
        fail("cursor and fresh scan disagree on the result", cursor.result);
    if (cursor.result != FLT_OK)
        return;
    const FileInfo& c = cursor.info;
    const FileInfo& f = fresh.info;
    uint32_t mask = sameLoop ? 0xFFFFFFFFu : ~uint32_t(FLT_INFO_LOOPING);
    if (c.Width != f.Width || c.Height != f.Height || c.BitsPerPixel != f.BitsPerPixel ||
        c.ImageSize != f.ImageSize || c.PageNumber != f.PageNumber ||
        (c.Flags & mask) != (f.Flags & mask) || std::strcmp(c.Compression, f.Compression) != 0 ||
        c.ScreenWidth != f.ScreenWidth || c.ScreenHeight != f.ScreenHeight ||
        c.BackgroundColor != f.BackgroundColor ||
        std::memcmp(c.Palette, f.Palette, sizeof c.Palette) != 0)
        fail("cursor and fresh scan disagree on the page", c.PageNumber);
    if (sameLoop && (c.Flags & FLT_INFO_LOOPING) && c.LoopCount != f.LoopCount)
        fail("cursor and fresh scan disagree on the loop count", c.LoopCount);
}

int32_t pageFromByte(uint8_t b)
{
    static const int32_t special[] = {0, -1, -2, 32767, 2147483647, 40000, -2147483647 - 1, 1};
    return (b & 0x80) ? special[b & 7] : int32_t(b & 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    const uint8_t flags = control.byte();
    const int requests = control.byte() & 15;
    int32_t pages[15];
    for (int k = 0; k < requests; ++k)
        pages[k] = pageFromByte(control.byte());

    const std::string& path = fuzzPath("info");
    writeBytes(path, control.rest(), control.restSize());
    Ledger ledger;
    int32_t file = openForReading(path);

    StreamState state{};
    state.Flags = (flags & 1) ? FLT_STATE_COUNT_PAGES : 0;
    auto kept = [&state] { return state.Cursor ? 1 : 0; };

    for (int32_t page = 1; page <= kMaxPages; ++page) {
        Answer walked = askChecked(file, page, &state);
        ledger.check("fltInfo in order", kept(), 1);
        checkAnswerItself(walked, page);
        Answer fresh = askChecked(file, page, nullptr);
        ledger.check("fltInfo without a state", kept(), 1);
        expectSamePage(walked, fresh, true);
        if (walked.result != FLT_OK || walked.info.PageNumber < page)
            break;
    }
    for (int k = 0; k < requests; ++k) {
        Answer asked = askChecked(file, pages[k], &state);
        ledger.check("fltInfo out of order", kept(), 1);
        checkAnswerItself(asked, pages[k]);
        expectSamePage(asked, askChecked(file, pages[k], nullptr), false);
        ledger.check("fltInfo without a state", kept(), 1);
    }

    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    krnFileClose(file);
    ledger.check("the end of the input");
    return 0;
}
