// Page deletion: fltDeletePage.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Cuts image page PageNumber (-1 the last) out of FileName in place: the
// page's range as the locator gives it, the rest of the file moved down over
// it. 1; FLT_FILE_OPEN_FAILED when the file cannot be opened for reading and
// writing; FLT_PAGE_NOT_FOUND when there is no such page (or no GIF);
// FLT_READ_FAILED or FLT_WRITE_FAILED when moving the bytes failed, the file
// then as the shifter leaves it.
int32_t gifDeletePage(DeletePageParams* params);
