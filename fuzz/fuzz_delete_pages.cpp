// The tool's deletion of several pages in one pass over a fuzzed file,
// against fltDeletePage called for the same pages from the last one down:
// when the pass succeeds, the page-by-page deletes succeed and make the same
// bytes; when it fails, the file is exactly as it was, and for pages given
// in order the page-by-page delete fails at its first call too. Nothing may
// leak.
//
// Input: count byte (its low 3 bits, plus 1, pages follow), the page
// bytes, then the file.
#include <vector>

#include "edit/delete_pages.h"
#include "fuzz/host.h"

using namespace zxfuzz;

namespace {

// Mostly small page numbers, in the order given: the pass refuses pages out
// of order, twice or below 1.
int32_t pageFromByte(uint8_t b)
{
    static const int32_t special[] = {0, FLT_PAGE_LAST, -2, 32767, 40000, 1, 2, 3};
    return (b & 0x80) ? special[b & 7] : int32_t(b & 0x1F);
}

bool inOrder(const std::vector<int32_t>& pages)
{
    for (size_t k = 0; k < pages.size(); ++k)
        if (pages[k] < 1 || (k > 0 && pages[k] <= pages[k - 1]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    std::vector<int32_t> pages(size_t(control.byte() & 7) + 1);
    for (int32_t& page : pages)
        page = pageFromByte(control.byte());
    const std::string& path = fuzzPath("delete-pages");
    writeBytes(path, control.rest(), control.restSize());
    const Bytes before = readBytes(path);
    Ledger ledger;
    const int32_t result = gifDeletePages(path.c_str(), pages.data(), uint32_t(pages.size()));
    expectResult("gifDeletePages", result, {FLT_OK, FLT_PAGE_NOT_FOUND, FLT_READ_FAILED, FLT_WRITE_FAILED});
    ledger.check("gifDeletePages");
    const Bytes after = readBytes(path);
    if (result != FLT_OK && after != before)
        fail("a deletion that failed changed the file", result);
    if (result == FLT_OK && !inOrder(pages))
        fail("pages out of order were deleted", static_cast<long long>(pages.size()));
    if (!inOrder(pages))
        return 0;

    writeBytes(path, before.data(), before.size());
    for (size_t k = pages.size(); k-- > 0;) {
        DeletePageParams params{path.c_str(), pages[k]};
        const int32_t single = fltDeletePage(&params);
        if (result != FLT_OK && k + 1 == pages.size() && single == FLT_OK)
            fail("the pass failed where the page-by-page delete did not", pages[k]);
        if (result == FLT_OK && single != FLT_OK)
            fail("a page-by-page delete failed after the pass succeeded", single);
        if (single != FLT_OK)
            return 0;
    }
    ledger.check("fltDeletePage");
    if (result == FLT_OK && readBytes(path) != after)
        fail("the pass made other bytes than the page-by-page deletes", static_cast<long long>(after.size()));
    return 0;
}
