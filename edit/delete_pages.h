// The deletion of several pages at once: the zxgif tool's, not the
// filter's, which cuts one page a call. The tool links it, with the stream/
// and edit/ pieces it uses, as a static library.
#pragma once

#include <cstdint>

// Cuts the image pages pages[0] to pages[count - 1] out of the GIF file
// fileName in place, in one pass: one walk finds every page's bytes with the
// rules of fltDeletePage (an image page takes the blocks in front of it, and
// page 1 leaves the application extensions after the head), then each
// stretch that stays moves down once to its final place, and the file is
// cut. The file it leaves is, byte for byte, the one that fltDeletePage
// leaves when it is called for each of the pages from the last one down.
// pages holds image numbers from 1 (text pages are not counted), ascending,
// each once; the file's other bytes, also any after its trailer, stay. With
// count 0 there is nothing to do: it returns 1 and opens nothing.
//
// Returns 1; FLT_FILE_OPEN_FAILED when the file cannot be opened for reading
// and writing; FLT_PAGE_NOT_FOUND when a page is missing, out of order, or
// the walk cannot reach it (not a GIF, a file cut short, a read that
// failed), and then *page, when page is not NULL, receives it; FLT_NO_MEMORY;
// FLT_READ_FAILED or FLT_WRITE_FAILED while bytes move (FLT_WRITE_FAILED
// also when the file cannot be synced at close).
//
// On every failure before the first write the file is as it was; a failure
// while bytes move is undone by the kernel's undo journal when the file is
// closed (unless journals are off). The memory it takes grows with count,
// not with the file's size.
int32_t gifDeletePages(const char* fileName, const int32_t* pages, uint32_t count, int32_t* page = nullptr);
