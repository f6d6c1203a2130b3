// The frames library over a fuzzed file given in memory: every frame (up to
// a bound), in the pixel format and into the buffer the input's first byte
// asks for, a rewind and the frames again, the page count and loop count,
// and pages as indices. The same file opened by name must give the same
// frames and results; every result must be one the header documents;
// nothing may be left behind (kernel blocks, handles, palettes, bitmap
// storage, descriptors) once the decoders are closed.
//
// Input: the mode byte (bit 0 BGRA, bit 1 frames into a buffer of the
// host's, bit 2 pages as indices, bit 3 a rewind half-way), then the file.
#include <dirent.h>

#include <cstring>
#include <vector>

#include "fuzz/host.h"
#include "zxgif/frames.h"

using namespace zxfuzz;

namespace {

constexpr int kMaxFrames = 64;
constexpr int32_t kMaxPages = 8;
// What this host is willing to composite; the library's own limit is 2^28.
constexpr uint64_t kMaxScreenPixels = uint64_t(1) << 22;

struct Mode {
    int32_t format;
    bool ownBuffer;
    bool pages;
    bool rewind;
};

// A digest of everything a decoder showed, to compare two decoders by.
struct Seen {
    std::vector<int32_t> results;
    uint64_t digest = 1469598103934665603ull;
    void add(const void* bytes, size_t size)
    {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < size; ++i)
            digest = (digest ^ b[i]) * 1099511628211ull;
    }
    bool operator==(const Seen&) const = default;
};

void expectDocumented(const char* call, int32_t result)
{
    expectResult(call, result,
                 {ZXGIF_OK, ZXGIF_END, ZXGIF_NO_MEMORY, ZXGIF_READ_FAILED, ZXGIF_BAD_FORMAT, ZXGIF_LZW_OVERFLOW,
                  ZXGIF_NO_SUCH_PAGE, ZXGIF_NOT_GIF, ZXGIF_TOO_LARGE});
}

// Frames from where the decoder is, up to the bound; the result that ended them.
int32_t stepFrames(ZxgifDecoder* decoder, const Mode& mode, int32_t width, int32_t height, int limit, Seen& seen)
{
    // At least a byte, so that a screen of no pixels still gets a buffer.
    std::vector<uint8_t> buffer(mode.ownBuffer ? size_t(width) * size_t(height) * 4 + 1 : 0);
    int32_t result = ZXGIF_OK;
    for (int n = 0; n < limit; ++n) {
        ZxgifFrame frame{};
        result = zxgifNextFrame(decoder, mode.ownBuffer ? buffer.data() : nullptr, buffer.size(), &frame);
        expectDocumented("zxgifNextFrame", result);
        if (result != ZXGIF_OK)
            break;
        if (frame.Width != width || frame.Height != height || frame.IsText < 0 || frame.IsText > 1 ||
            !frame.Pixels || (mode.ownBuffer && frame.Pixels != buffer.data()))
            fail("a frame that does not fit the screen or the buffer", frame.Page);
        seen.add(frame.Pixels, size_t(width) * size_t(height) * 4); // every byte is read
        seen.add(&frame.Page, sizeof frame.Page);
        seen.add(&frame.DelayMs, sizeof frame.DelayMs);
        seen.add(&frame.IsText, sizeof frame.IsText);
    }
    seen.results.push_back(result);
    return result;
}

void loadPages(ZxgifDecoder* decoder, Seen& seen)
{
    for (int32_t page = 1; page <= kMaxPages; ++page) {
        ZxgifPage out{};
        int32_t result = zxgifLoadPage(decoder, page, nullptr, 0, &out);
        expectDocumented("zxgifLoadPage", result);
        seen.results.push_back(result);
        if (result != ZXGIF_OK)
            break;
        if (!out.Indices || out.Page != page || out.ColorCount < 0 || out.ColorCount > 256)
            fail("a page's facts", page);
        seen.add(out.Indices, size_t(out.Width) * size_t(out.Height));
        seen.add(out.Palette, sizeof out.Palette);
    }
}

Seen everything(ZxgifDecoder* decoder, int32_t opened, const Mode& mode)
{
    Seen seen;
    expectDocumented("zxgifOpen", opened);
    seen.results.push_back(opened);
    if (opened != ZXGIF_OK) {
        if (decoder)
            fail("a failed open left a decoder");
        return seen;
    }
    int32_t width = 0, height = 0, count = 0, loops = 0;
    zxgifScreenSize(decoder, &width, &height);
    seen.results.push_back(zxgifPageCount(decoder, &count));
    seen.results.push_back(zxgifLoopCount(decoder, &loops));
    if (seen.results.back() == ZXGIF_OK && (count < 1 || loops < -1 || loops > 65535))
        fail("page count or loop count", count);
    if (uint64_t(width) * uint64_t(height) <= kMaxScreenPixels) {
        if (mode.rewind && stepFrames(decoder, mode, width, height, kMaxFrames / 2, seen) == ZXGIF_OK)
            zxgifRewind(decoder);
        stepFrames(decoder, mode, width, height, kMaxFrames, seen);
    }
    if (mode.pages)
        loadPages(decoder, seen);
    zxgifClose(decoder);
    return seen;
}

size_t openDescriptors()
{
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    uint8_t m = control.byte();
    const Mode mode{(m & 1) ? ZXGIF_BGRA : ZXGIF_RGBA, bool(m & 2), bool(m & 4), bool(m & 8)};
    const std::string& path = fuzzPath("frames");
    writeBytes(path, control.rest(), control.restSize());
    Ledger ledger;
    size_t descriptors = openDescriptors();

    ZxgifDecoder* decoder = nullptr;
    int32_t opened = zxgifOpenMemory(control.rest(), control.restSize(), mode.format, &decoder);
    Seen fromMemory = everything(decoder, opened, mode);
    ledger.check("frames from memory");
    decoder = nullptr;
    opened = zxgifOpenFile(path.c_str(), mode.format, &decoder);
    Seen fromFile = everything(decoder, opened, mode);
    ledger.check("frames from the file");
    if (!(fromMemory == fromFile))
        fail("memory and the file give different frames");
    if (openDescriptors() != descriptors)
        fail("a descriptor was left open", static_cast<long long>(openDescriptors() - descriptors));
    return 0;
}
