#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Reads the comment of page params->PageNumber for fltComment. Returns the
// comment's length, 0 when the page has none, or a failure code.
int32_t gifReadComment(CommentParams* params);
