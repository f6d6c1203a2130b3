#include "edit/placement.h"

#include "encode/write_bytes.h"
#include "stream/blocks.h"
#include "edit/locate.h"
#include "edit/shift.h"

namespace {

// Opens length bytes of room at offset by moving the tail up. The shifter
// grows the file before it moves a byte and undoes its own work when it
// fails, so a failure here leaves the former bytes in their places.
int32_t openRoom(int32_t file, uint32_t offset, uint32_t length)
{
    return gifShiftFileTail(file, offset, offset + length);
}

// Copies length bytes from one place in the file to a lower one that does
// not overlap it.
int32_t copyDown(int32_t file, uint8_t* buffer, uint32_t from, uint32_t to, uint32_t length)
{
    while (length > 0) {
        const uint32_t piece = length < kCopyBufferBytes ? length : kCopyBufferBytes;
        if (!gifSeekTo(file, from) || krnFileRead(file, buffer, piece) != int32_t(piece))
            return FLT_READ_FAILED;
        if (!gifSeekTo(file, to))
            return FLT_WRITE_FAILED;
        const int32_t result = gifWriteExact(file, buffer, piece);
        if (result != FLT_OK)
            return result;
        from += piece;
        to += piece;
        length -= piece;
    }
    return FLT_OK;
}

// Puts the new page, with the blocks that move with it, in front of the byte
// at offset. The trailer goes right after the last former page; the rest of
// the page's old place stays behind it. A failure once the room is open
// closes it again where the file still lets itself be moved.
int32_t insertAt(const SaveJob& job, const Placement& placement, uint32_t offset,
                 uint32_t trailerAt, bool* formerBytesKept)
{
    const uint32_t length = trailerAt - placement.movedFrom;
    int32_t result = openRoom(job.file, offset, length);
    if (result != FLT_OK)
        return result;
    result = copyDown(job.file, job.copyBuffer, placement.movedFrom + length, offset, length);
    if (result == FLT_OK) {
        const uint8_t trailer = kTrailer;
        result = gifSeekTo(job.file, placement.movedFrom + length)
                     ? gifWriteExact(job.file, &trailer, 1)
                     : FLT_WRITE_FAILED;
    }
    if (result != FLT_OK)
        *formerBytesKept = gifShiftFileTail(job.file, offset + length, offset) == FLT_OK;
    return result;
}

} // namespace

bool gifPlacementAsked(const SaveJob& job)
{
    return (job.params->GifFlags & (FLT_GIF_REPLACE | FLT_GIF_INSERT)) &&
           !(job.saveFlags & FLT_SAVE_APPEND_ONLY);
}

Placement gifPlanPlacement(const SaveJob& job)
{
    const SaveParams& p = *job.params;
    Placement plan{PlacementKind::stay, 0, 0, job.point.afterLastImage};
    if (!gifPlacementAsked(job))
        return plan;
    const int32_t formerPages = job.adding ? job.point.pages : 0;
    if (p.PageNumber == -1 || p.PageNumber == formerPages + 1)
        return plan;
    if (!job.adding || !gifLocatePage(job.file, p.PageNumber, &plan.pageStart, &plan.pageEnd)) {
        plan.kind = PlacementKind::notFound;
        return plan;
    }
    plan.kind = (p.GifFlags & FLT_GIF_REPLACE) ? PlacementKind::replace : PlacementKind::insert;
    return plan;
}

int32_t gifPlacePage(const SaveJob& job, const Placement& placement, uint32_t trailerAt,
                     bool* formerBytesKept)
{
    *formerBytesKept = true;
    if (placement.kind == PlacementKind::stay || placement.kind == PlacementKind::notFound)
        return FLT_OK;
    const uint32_t start = placement.pageStart;
    if (placement.kind == PlacementKind::insert)
        return insertAt(job, placement, start, trailerAt, formerBytesKept);

    // A replace: the new page goes in front of page N, then page N is cut
    // out. When page N is the last former page the new page already follows
    // it, and cutting it out is all there is to do.
    uint32_t moved = 0;
    if (placement.pageEnd + 1 != placement.movedFrom) {
        const int32_t result = insertAt(job, placement, start, trailerAt, formerBytesKept);
        if (result != FLT_OK)
            return result;
        moved = trailerAt - placement.movedFrom;
    }
    *formerBytesKept = false;
    return gifShiftFileTail(job.file, placement.pageEnd + 1 + moved, start + moved);
}
