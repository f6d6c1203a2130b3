// fltDeletePage over a fuzzed file: a page named by the input (page
// numbers below 1 and past the end included), then the last page again and
// again. A deletion that fails must leave the file exactly as it was; one
// that succeeds must have cut one run of bytes out of it and nothing else;
// nothing may leak.
//
// Input: page byte, number of further deletions of the last page, then the file.
#include <algorithm>

#include "fuzz/host.h"

using namespace zxfuzz;

namespace {

int32_t pageFromByte(uint8_t b)
{
    static const int32_t special[] = {0, -1, -2, 32767, 2147483647, 40000, -2147483647 - 1, 1};
    return (b & 0x80) ? special[b & 7] : int32_t(b & 0x7F);
}

// after = before with one run of bytes removed.
bool isCutOut(const Bytes& before, const Bytes& after)
{
    if (after.size() >= before.size())
        return false;
    size_t head = size_t(std::mismatch(after.begin(), after.end(), before.begin()).first - after.begin());
    size_t tail = after.size() - head;
    return std::equal(after.end() - long(tail), after.end(), before.end() - long(tail));
}

void deleteOnce(const std::string& path, int32_t page, const Ledger& ledger)
{
    Bytes before = readBytes(path);
    DeletePageParams params{};
    params.FileName = path.c_str();
    params.PageNumber = page;
    int32_t result = fltDeletePage(&params);
    expectResult("fltDeletePage", result,
                 {FLT_OK, FLT_PAGE_NOT_FOUND, FLT_READ_FAILED, FLT_WRITE_FAILED});
    ledger.check("fltDeletePage");
    Bytes after = readBytes(path);
    if (result != FLT_OK && after != before)
        fail("a deletion that failed changed the file", result);
    if (result == FLT_OK && !isCutOut(before, after))
        fail("a deletion did more than cut out one run of bytes", static_cast<long long>(after.size()));
    if (result == FLT_OK && (page == 0 || page < -1))
        fail("a page number that names no page was deleted", page);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    const int32_t page = pageFromByte(control.byte());
    const int further = control.byte() & 7;
    const std::string& path = fuzzPath("delete");
    writeBytes(path, control.rest(), control.restSize());
    Ledger ledger;
    deleteOnce(path, page, ledger);
    for (int k = 0; k < further; ++k)
        deleteOnce(path, -1, ledger);
    return 0;
}
