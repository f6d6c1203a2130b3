// fltSave into a fuzzed file: a small page appended, inserted before a page
// or put in place of one, at a depth, size and set of flags taken from the
// input. The release callback must come exactly once whenever the prepare
// callback was called; a file that does not qualify for adding must be left
// exactly as it was; a save that succeeds into a file the scanner can walk
// must leave one it can still walk; nothing may leak.
//
// Input: mode byte, page byte, depth byte, width byte, height byte, flags
// byte, then the file.
#include <algorithm>
#include <vector>

#include "fuzz/host.h"

using namespace zxfuzz;

namespace {

// Standard layout with the host bitmap first, so that a callback handed
// only the host bitmap finds the rest.
struct Host {
    BitmapDescriptor hostBitmap;
    BitmapDescriptor saveBitmap;
    PaletteInfo palette;
    const uint8_t* pixels;
    int prepares;
    int releases;
};

int32_t prepare(BitmapDescriptor* host, BitmapDescriptor** save, int32_t bitsPerPixel, uint32_t*,
                int32_t, int32_t, uintptr_t data1, uintptr_t, PaletteInfo** palette)
{
    Host& h = *reinterpret_cast<Host*>(data1);
    ++h.prepares;
    h.saveBitmap = *host;
    h.saveBitmap.BitsPerPixel = bitsPerPixel;
    *save = &h.saveBitmap;
    *palette = &h.palette;
    return FLT_OK;
}

int32_t release(BitmapDescriptor* hostBitmap, BitmapDescriptor** save, uint32_t*, uintptr_t*,
                PaletteInfo** palette)
{
    Host& h = *reinterpret_cast<Host*>(hostBitmap);
    if (*save != &h.saveBitmap || *palette != &h.palette)
        fail("the release callback got another save bitmap or palette");
    ++h.releases;
    return FLT_OK;
}

int32_t putRow(BitmapDescriptor*, BitmapDescriptor* save, uint8_t* row, int32_t rowIndex,
               int32_t rowCount, uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    Host& h = *reinterpret_cast<Host*>(data1);
    if (rowCount != 1 || rowIndex < 0 || rowIndex >= save->Height)
        fail("row callback asked for a row the bitmap lacks", rowIndex);
    const size_t line = size_t(save->BytesPerLine);
    std::copy_n(h.pixels + size_t(rowIndex) * line, line, row);
    return FLT_OK;
}

uint32_t gifFlagsFrom(uint8_t mode, uint8_t flags)
{
    static const uint32_t placements[] = {0, FLT_GIF_INSERT, FLT_GIF_REPLACE,
                                          FLT_GIF_INSERT | FLT_GIF_REPLACE};
    uint32_t gif = placements[mode & 3];
    if (flags & 1)
        gif |= FLT_GIF_INTERLACED;
    if (flags & 2)
        gif |= FLT_GIF_LOOPING;
    if (flags & 4)
        gif |= FLT_GIF_BACKGROUND;
    return gif;
}

void fillHost(Host& h, std::vector<uint8_t>& pixels, uint8_t depthByte, uint8_t width,
              uint8_t height, uint8_t flags)
{
    static const int32_t oddDepths[] = {0, -1, 9, 16};
    const int32_t depth = (depthByte & 0x10) ? oddDepths[depthByte & 3] : (depthByte & 7) + 1;
    h.hostBitmap.Width = (flags & 8) ? 0 : (width & 31) + 1;
    h.hostBitmap.Height = (flags & 16) ? 0 : (height & 31) + 1;
    h.hostBitmap.BitsPerPixel = depth;
    h.hostBitmap.BytesPerLine = int32_t(packedRowBytes(h.hostBitmap.Width, depth < 1 ? 8 : depth) + 3) & ~3;
    h.hostBitmap.Delay = 10 * (width & 7);
    h.hostBitmap.DisposalMethod = height & 3;
    pixels.resize(size_t(h.hostBitmap.BytesPerLine) * size_t(h.hostBitmap.Height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + width);
    h.pixels = pixels.data();
    h.palette.ColorsUsed = depth >= 1 && depth <= 8 ? 1 << depth : 256;
    for (int k = 0; k < 256; ++k)
        h.palette.Palette[k] = PaletteEntry{uint8_t(k), uint8_t(255 - k), uint8_t(k * 3), 0};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    const uint8_t mode = control.byte();
    const int32_t page = int8_t(control.byte());
    const uint8_t depthByte = control.byte();
    const uint8_t width = control.byte();
    const uint8_t height = control.byte();
    const uint8_t flags = control.byte();
    const std::string& path = fuzzPath("save");
    writeBytes(path, control.rest(), control.restSize());
    const Bytes before = readBytes(path);
    const bool walkable = countPages(path) >= 1;

    Host host{};
    std::vector<uint8_t> pixels;
    fillHost(host, pixels, depthByte, width, height, flags);
    CommentRecord comment{flags & 32 ? 5u : 0u, flags & 64 ? "fuzz!" : nullptr};
    SaveParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &host.hostBitmap;
    params.BitsPerPixel = host.hostBitmap.BitsPerPixel;
    params.SaveFlags = (mode & 4) ? FLT_SAVE_APPEND_ONLY : 0;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&host);
    params.GifFlags = gifFlagsFrom(mode, flags);
    params.PageNumber = (mode & 8) ? page : 2;
    params.LoopCount = width;
    params.BackgroundColor = FLT_PALETTE_INDEX | height;
    params.PrepareCallback = prepare;
    params.ReleaseCallback = release;
    params.RowCallback = putRow;
    params.Comment = &comment;

    Ledger ledger;
    const int32_t result = fltSave(&params);
    expectResult("fltSave", result,
                 {FLT_OK, 0, FLT_NO_MEMORY, FLT_WRITE_FAILED, FLT_READ_FAILED, FLT_BAD_FORMAT,
                  FLT_FILE_OPEN_FAILED, FLT_BAD_BITS_PER_PIXEL});
    ledger.check("fltSave");
    if (host.releases != host.prepares)
        fail("release callbacks do not match prepare callbacks", host.releases - host.prepares);
    if ((result == FLT_BAD_FORMAT || result == FLT_BAD_BITS_PER_PIXEL) && readBytes(path) != before)
        fail("a save that was refused changed the file", result);
    // A damaged file may stay damaged; one the scanner could walk must stay so.
    if (result == FLT_OK && walkable && countPages(path) < 1)
        fail("a save that succeeded left a file the scanner cannot walk");
    ledger.check("the end of the input");
    return 0;
}
