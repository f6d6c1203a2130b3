// The placement of a page added to a file: before page N, or in place of it.
// The new page is written at the end first; then the file grows to open its
// room before page N, the page is copied there, and the old page N, for a
// replace, is cut out last. All growth comes before any former byte moves,
// so a disk that fills up finds the file still as it was.
#pragma once

#include <cstdint>

#include "edit/append_point.h"

// The size of the copy buffer that the caller hands gifPlacePage. The save
// driver takes it before it touches the file, so that no allocation can
// fail once bytes have begun to move.
constexpr uint32_t kCopyBufferBytes = 10240;

enum class PlacementKind {
    stay,     // at the end: appending, or page N is the new page itself
    notFound, // no page N: the page stays at the end and the call answers 0
    insert,
    replace,
};

struct Placement {
    PlacementKind kind;
    uint32_t pageStart; // page N's bytes, inclusive, as they stand before the new page is written
    uint32_t pageEnd;
    uint32_t movedFrom; // the first byte that moves with the new page
};

// Decides, before anything is written, where the page goes. wanted is what
// the host asked for: stay, insert or replace. existing is the append point
// of the file the page is added to, or NULL for a new file, which has no
// page N. Page N is located in the file as it stands.
Placement gifPlanPlacement(int32_t file, const AppendPoint* existing, int32_t pageNumber,
                           PlacementKind wanted);

// Moves the page written at the end, whose trailer is at trailerAt, into
// place, through copyBuffer of kCopyBufferBytes bytes. Returns 1,
// FLT_READ_FAILED or FLT_WRITE_FAILED; *formerBytesKept tells whether the
// bytes the file had before the call are all still in their places (a
// failure while the file grew), so that the page can be taken out again.
int32_t gifPlacePage(int32_t file, uint8_t* copyBuffer, const Placement& placement,
                     uint32_t trailerAt, bool* formerBytesKept);
