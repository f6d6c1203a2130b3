// The metadata editor (zxgif set) over a fuzzed file: an edit the input
// chooses, of page fields for a range of pages, of comments and of the loop
// count. An edit that fails must leave the file exactly as it was; one that
// succeeds must leave a file the scanner walks to the same number of pages;
// nothing may leak.
//
// Input: fields byte, first page, last page, delay (2 bytes), packed
// values byte, comment length byte, the comment's bytes, then the file.
#include "edit/metadata.h"
#include "fuzz/host.h"

using namespace zxfuzz;

namespace {

int32_t pageFromByte(uint8_t b)
{
    static const int32_t special[] = {0, FLT_PAGE_LAST, -2, 32767, 40000, 1, 2, 3};
    return (b & 0x80) ? special[b & 7] : int32_t(b & 0x7F);
}

// Each field of the edit, from two bits of the fields byte: keep, set or
// remove (3 is set).
GifChange changeOf(uint8_t fields, int shift)
{
    const int bits = (fields >> shift) & 3;
    return bits == 0 ? GifChange::keep : bits == 2 ? GifChange::remove : GifChange::set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Control control{data, size};
    const uint8_t fields = control.byte();
    const GifPageRange range{pageFromByte(control.byte()), pageFromByte(control.byte())};
    GifMetadataEdit edit{};
    if (fields & 0x80) {
        edit.pages = &range;
        edit.pageRanges = 1;
    }
    edit.delay = changeOf(fields, 0) == GifChange::keep ? GifChange::keep : GifChange::set;
    edit.delayHundredths = control.word();
    const uint8_t values = control.byte();
    edit.disposal = (fields & 0x04) ? GifChange::set : GifChange::keep;
    edit.disposalMethod = values & 7;
    edit.transparency = changeOf(fields, 3);
    edit.transparentIndex = uint8_t(values << 3);
    edit.userInput = (values & 0x08) ? GifChange::set : GifChange::keep;
    edit.userInputWanted = (values & 0x80) != 0;
    edit.loop = changeOf(fields, 5);
    edit.loopCount = uint16_t(values * 257);
    const uint8_t commentLength = control.byte();
    Bytes comment(commentLength);
    for (uint8_t& c : comment)
        c = control.byte();
    edit.comment = commentLength == 0 ? GifChange::keep : (values & 0x40) ? GifChange::remove : GifChange::set;
    edit.commentText = comment.data();
    edit.commentLength = commentLength;

    const std::string& path = fuzzPath("metadata");
    writeBytes(path, control.rest(), control.restSize());
    const Bytes before = readBytes(path);
    const int32_t pagesBefore = countPages(path);
    Ledger ledger;
    const int32_t result = gifEditMetadata(path.c_str(), edit);
    expectResult("gifEditMetadata", result,
                 {FLT_OK, FLT_BAD_FORMAT, FLT_READ_FAILED, FLT_PAGE_NOT_FOUND, kGifEarlierCommentShows});
    ledger.check("gifEditMetadata");
    const Bytes after = readBytes(path);
    if (result != FLT_OK && after != before)
        fail("an edit that failed changed the file", result);
    if (result == FLT_OK && countPages(path) != pagesBefore)
        fail("an edit changed the number of pages", countPages(path));
    return 0;
}
