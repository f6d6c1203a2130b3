#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// The comment of a page: its length, 0 for none, or a failure code.
int32_t gifReadComment(CommentParams* params);
