// The stream scanner walks a GIF file to a page and keeps what it learned
// in the page cursor.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Walks the open file to page options->PageNumber, fills info with the
// page's facts and, with a state, keeps the cursor in state->Cursor; this is
// fltInfo, and fltLoad when it has no cursor. Returns 1 or a failure code,
// and frees the cursor on failure (see fltInfo in zxgif/filter.h).
int32_t gifScanStream(int32_t file, FileOptions* options, FileInfo* info, StreamState* state);
