// The page locator: the byte range of an image page (or, with -1, the last page).
#pragma once

#include <cstdint>

// 1 with start and end (inclusive) stored, or 0 when there is no such page.
int32_t gifLocatePage(int32_t file, int32_t page, uint32_t* start, uint32_t* end);
