// The placement of a page added to a file: before page N, or in place of it.
// The new page is written at the end first; then the file grows to open its
// room before page N, the page is copied there, and the old page N, for a
// replace, is cut out last. All growth comes before any former byte moves,
// so a disk that fills up finds the file still as it was.
#pragma once

#include <cstdint>

#include "encode/save_job.h"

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

// Whether the page is to go before or in place of page N rather than stay
// at the end.
bool gifPlacementAsked(const SaveJob& job);

// Decides, before anything is written, where the page goes: page N is
// located in the file as it is. A new file has no page N.
Placement gifPlanPlacement(const SaveJob& job);

// Moves the page written at the end, whose trailer is at trailerAt, into
// place. Returns 1, FLT_READ_FAILED or FLT_WRITE_FAILED; *formerBytesKept
// tells whether the bytes the file had before the call are all still in
// their places (a failure while the file grew), so that the page can be
// taken out again.
int32_t gifPlacePage(const SaveJob& job, const Placement& placement, uint32_t trailerAt,
                     bool* formerBytesKept);
