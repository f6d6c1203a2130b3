// The page locator finds the byte range of an image page, or of the last
// page.
#pragma once

#include <cstdint>

// Walks the file's blocks from its head and counts image descriptors from 1.
// Returns 1 and stores start and end (inclusive), or returns 0 when there is
// no such page: page 0 or below FLT_PAGE_LAST, fewer images, not a GIF, a
// file cut short inside a page, or a read that failed before the end of the
// file. A page's range starts right after the previous image's data (page 1:
// at the first block after the head that is not an application extension)
// and ends with its own data's terminator; the last page (FLT_PAGE_LAST)
// ends before the trailer. After a hit for a page of 1 or more the file is
// positioned on the page's last byte.
int32_t gifLocatePage(int32_t file, int32_t page, uint32_t* start, uint32_t* end);

// The bytes of one image page, both ends inclusive.
struct GifPageSpan {
    uint32_t start;
    uint32_t end;
};

// Finds the ranges of several image pages in one walk, with the rules of
// gifLocatePage: pages holds count image numbers from 1, ascending and each
// once, and spans receives the range of each. The walk stops at the last
// page asked for, so that what follows it is never read. Returns how many
// pages it found, from the first: count when it found them all, else the
// index in pages of the first one it could not find (and spans from there
// on are not set). Pages out of order, or below 1, count as not found.
uint32_t gifLocatePages(int32_t file, const int32_t* pages, uint32_t count, GifPageSpan* spans);
