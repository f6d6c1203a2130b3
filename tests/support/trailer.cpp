/*
 * Walks the blocks from the file's head until gifNextBlock yields a trailer, then measures from
 * there to the end. after starts at -1 and changes only at a trailer, so a failure on the way
 * returns -1.
 */
#include "support/trailer.h"

#include "stream/block_iterator.h"
#include "zxgif/kernel.h"

namespace zxtest {

int64_t bytesAfterTrailer(const std::string& path)
{
    constexpr GifBlockRules kEveryBlock{.textPages = true, .readApplications = false, .lenientEnd = false};
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return -1;
    int64_t after = -1;
    uint8_t header[kHeaderBytes];
    int32_t result = gifReadHead(file, header, nullptr);
    while (result == FLT_OK) {
        GifBlock block;
        result = gifNextBlock(file, kEveryBlock, &block);
        if (result != FLT_OK)
            break;
        if (block.kind == GifBlockKind::trailer) {
            // The 1 is the trailer byte itself: in a file of 100 bytes with the trailer at offset
            // 99, the result is 0.
            after = int64_t(krnFileSeek(file, 0, KRN_SEEK_END)) - int64_t(block.offset) - 1;
            break;
        }
        result = gifPassBlock(file, block);
    }
    krnFileClose(file);
    return after;
}

} // namespace zxtest
