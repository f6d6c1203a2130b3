// fltComment over a fuzzed file: the comment of every page (and of page
// numbers past the end and below 1), first its length alone, then into a
// buffer of a size taken from the input. The length must be the same both
// ways, exactly the bytes that fit must be copied and none beyond them, and
// a buffer of the full length must get the same leading bytes; nothing may
// leak.
//
// Input: buffer size selector, extra page byte, then the file.
#include <cstring>
#include <vector>

#include "fuzz/host.h"
#include "zxgif/kernel.h"

using namespace zxfuzz;

namespace {

constexpr int32_t kMaxPages = 64;
constexpr uint8_t kCanary = 0xA5;

int32_t askComment(const std::string& path, int32_t page, void* buffer, uint32_t bufferSize,
                   int32_t kind = FLT_COMMENT_GIF)
{
    CommentParams params{};
    params.FileName = path.c_str();
    params.CommentKind = kind;
    params.Buffer = buffer;
    params.BufferSize = bufferSize;
    params.PageNumber = page;
    int32_t result = fltComment(&params);
    if (result < 0)
        expectResult("fltComment", result, {FLT_NO_MEMORY, FLT_READ_FAILED, FLT_BAD_FORMAT});
    return result;
}

void checkPage(const std::string& path, int32_t page, uint32_t smallSize, const Ledger& ledger)
{
    int32_t length = askComment(path, page, nullptr, 0);
    ledger.check("fltComment for the length");

    // A short buffer: exactly the bytes that fit, nothing past them.
    std::vector<uint8_t> small(size_t(smallSize) + 64, kCanary);
    int32_t again = askComment(path, page, small.data(), smallSize);
    ledger.check("fltComment into a short buffer");
    if (again != length)
        fail("the length differs with a buffer", again);
    size_t copied = length > 0 ? std::min<size_t>(size_t(length), smallSize) : 0;
    for (size_t i = copied; i < small.size(); ++i)
        if (small[i] != kCanary)
            fail("fltComment wrote past what fits", static_cast<long long>(i));
    if (length <= 0)
        return;

    std::vector<uint8_t> full(size_t(length), kCanary);
    if (askComment(path, page, full.data(), uint32_t(length)) != length)
        fail("the length differs with a full buffer");
    ledger.check("fltComment into a full buffer");
    if (std::memcmp(full.data(), small.data(), copied) != 0)
        fail("a short buffer got other bytes than a full one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    static const uint32_t sizes[] = {0, 1, 2, 7, 255, 256, 1000, 65536};
    const uint32_t smallSize = sizes[control.byte() & 7];
    const int32_t extraPage = int8_t(control.byte());
    const std::string& path = fuzzPath("comment");
    writeBytes(path, control.rest(), control.restSize());
    Ledger ledger;

    if (askComment(path, 1, nullptr, 0, 2) != 0)
        fail("a comment kind other than 3 gave something");
    int32_t pages = countPages(path);
    ledger.check("counting the pages");
    int32_t last = pages > 0 ? std::min(pages + 1, kMaxPages) : 2;
    for (int32_t page = 1; page <= last; ++page)
        checkPage(path, page, smallSize, ledger);
    for (int32_t page : {0, -1, -2, 32767, 2147483647, extraPage})
        checkPage(path, page, smallSize, ledger);
    // 1, 0 and every negative number all select the first page.
    int32_t first = askComment(path, 1, nullptr, 0);
    for (int32_t page : {0, -1, -2147483647 - 1})
        if (askComment(path, page, nullptr, 0) != first)
            fail("a page number below 1 did not select the first page", page);
    return 0;
}
