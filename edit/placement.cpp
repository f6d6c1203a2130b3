// The placement of a page added to a file. The locator finds page N, the
// byte shifter opens and closes room, and the new page is copied down from
// the end of the file into the room.
#include "edit/placement.h"

#include "edit/file_bytes.h"
#include "edit/locate.h"
#include "edit/shift.h"
#include "stream/blocks.h"
#include "zxgif/filter.h"

namespace {

// Opens length bytes of room at offset by moving the tail up. The shifter
// grows the file before it moves a byte and undoes its own work when it
// fails, so a failure here leaves the former bytes in their places.
int32_t openRoom(int32_t file, uint32_t offset, uint32_t length)
{
    return gifShiftFileTail(file, offset, offset + length);
}

// Puts the new page, with the blocks that move with it, in front of the byte
// at offset. The trailer goes right after the last former page; the rest of
// the page's old place stays behind it. A failure once the room is open
// closes it again where the file still lets itself be moved.
int32_t insertAt(int32_t file, uint8_t* copyBuffer, const Placement& placement, uint32_t offset,
                 uint32_t trailerAt, bool* formerBytesKept)
{
    const uint32_t length = trailerAt - placement.movedFrom;
    int32_t result = openRoom(file, offset, length);
    if (result != FLT_OK)
        return result;
    result = gifCopyDown(file, placement.movedFrom + length, offset, length, copyBuffer,
                         kCopyBufferBytes);
    if (result == FLT_OK) {
        const uint8_t trailer = kTrailer;
        result = gifWriteAt(file, placement.movedFrom + length, &trailer, 1);
    }
    if (result != FLT_OK)
        *formerBytesKept = gifShiftFileTail(file, offset + length, offset) == FLT_OK;
    return result;
}

} // namespace

Placement gifPlanPlacement(int32_t file, const AppendPoint* existing, int32_t pageNumber,
                           PlacementKind wanted)
{
    Placement plan{PlacementKind::stay, 0, 0, existing ? existing->afterLastImage : 0};
    if (wanted == PlacementKind::stay)
        return plan;
    const int32_t formerPages = existing ? existing->pages : 0;
    if (pageNumber == FLT_PAGE_LAST || pageNumber == formerPages + 1)
        return plan;
    if (!existing || !gifLocatePage(file, pageNumber, &plan.pageStart, &plan.pageEnd)) {
        plan.kind = PlacementKind::notFound;
        return plan;
    }
    plan.kind = wanted;
    return plan;
}

int32_t gifPlacePage(int32_t file, uint8_t* copyBuffer, const Placement& placement,
                     uint32_t trailerAt, bool* formerBytesKept)
{
    *formerBytesKept = true;
    if (placement.kind == PlacementKind::stay || placement.kind == PlacementKind::notFound)
        return FLT_OK;
    const uint32_t start = placement.pageStart;
    if (placement.kind == PlacementKind::insert)
        return insertAt(file, copyBuffer, placement, start, trailerAt, formerBytesKept);

    // A replace: the new page goes in front of page N, then page N is cut
    // out. When page N is the last former page the new page already follows
    // it, and cutting it out is all there is to do.
    uint32_t moved = 0;
    if (placement.pageEnd + 1 != placement.movedFrom) {
        const int32_t result =
            insertAt(file, copyBuffer, placement, start, trailerAt, formerBytesKept);
        if (result != FLT_OK)
            return result;
        moved = trailerAt - placement.movedFrom;
    }
    *formerBytesKept = false;
    return gifShiftFileTail(file, placement.pageEnd + 1 + moved, start + moved);
}
