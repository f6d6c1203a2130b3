// Page deletion, the work of fltDeletePage.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// Cuts image page PageNumber (FLT_PAGE_LAST the last) out of FileName in
// place: the locator gives the page's range, and the shifter moves the rest
// of the file down over it. Returns 1; FLT_FILE_OPEN_FAILED when the file
// cannot be opened for reading and writing; FLT_PAGE_NOT_FOUND when there is
// no such page or no GIF; FLT_READ_FAILED or FLT_WRITE_FAILED when moving
// the bytes failed, and the file is then as the shifter leaves it.
int32_t gifDeletePage(DeletePageParams* params);
