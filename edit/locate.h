// The page locator: the byte range of an image page (or, with -1, the last page).
#pragma once

#include <cstdint>

// Walks the file's blocks from its head, counting image descriptors from 1.
// 1 with start and end (inclusive) stored, or 0 when there is no such page:
// page 0 or below -1, fewer images, not a GIF, a file cut short inside a
// page, or a read that failed before the end of the file. A page's range
// starts right after the previous image's data (page 1: at the first block
// after the head that is not an application extension) and ends with its own
// data's terminator; the last page (-1) ends before the trailer. After a hit
// for a page of 1 or more the file is positioned on the page's last byte.
int32_t gifLocatePage(int32_t file, int32_t page, uint32_t* start, uint32_t* end);
