#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Cuts one image page out of a file in place.
int32_t gifDeletePage(DeletePageParams* params);
