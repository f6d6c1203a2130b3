// The byte shifter. The tail's length is taken from the file's end before
// anything moves, so a short read is told from the end of the data and no
// byte is left behind when a read comes back short.
#include "edit/shift.h"

#include <algorithm>

#include "edit/file_bytes.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

constexpr uint32_t kPieceBytes = 1024;
// The greatest position the kernel can seek to.
constexpr uint32_t kLastOffset = KRN_SEEK_FAILED - 1;

// Copies the bytes [from, end) down to to, then cuts the file after them. A
// start at or past the end moves nothing and only cuts.
int32_t moveDown(int32_t file, uint32_t from, uint32_t to, uint32_t end, uint8_t* piece)
{
    const uint32_t length = from < end ? end - from : 0;
    const int32_t result = gifCopyDown(file, from, to, length, piece, kPieceBytes);
    return result == FLT_OK ? gifCutAt(file, to + length) : result;
}

// Copies the bytes [from, end) up by gap, back first, so that no byte is
// overwritten before it has been copied; the file has already grown by gap.
// On failure it moves the copied bytes back and cuts the growth off.
int32_t moveUp(int32_t file, uint32_t from, uint32_t end, uint32_t gap, uint8_t* piece)
{
    uint32_t copied = 0; // bytes at the tail's end already in their new place
    const int32_t result = gifCopyUp(file, from, from + gap, end - from, piece, kPieceBytes, &copied);
    if (result != FLT_OK)
        moveDown(file, end + gap - copied, end - copied, end + gap, piece);
    return result;
}

int32_t growTail(int32_t file, uint32_t from, uint32_t to, uint32_t end, uint8_t* piece)
{
    uint32_t gap = to - from;
    if (end > kLastOffset || gap > kLastOffset - end)
        return FLT_WRITE_FAILED; // beyond what a 32-bit offset can reach
    int32_t result = gifWriteZeros(file, end, gap, piece, kPieceBytes);
    if (result != FLT_OK) {
        gifCutAt(file, end);
        return result;
    }
    return moveUp(file, std::min(from, end), end, gap, piece);
}

} // namespace

int32_t gifShiftFileTail(int32_t file, uint32_t from, uint32_t to)
{
    if (to == from)
        return FLT_OK;
    uint32_t end = krnFileSeek(file, 0, KRN_SEEK_END);
    if (end == KRN_SEEK_FAILED)
        return FLT_READ_FAILED;
    uint8_t piece[kPieceBytes];
    if (to < from)
        return moveDown(file, from, to, end, piece);
    return growTail(file, from, to, end, piece);
}
