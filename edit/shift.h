// The byte shifter: moves a file's tail from one offset to another in place.
#pragma once

#include <cstdint>

// Moves the bytes from offset from to the end of the file so that they begin
// at offset to, through one 1024-byte buffer. Moving down (to < from) cuts
// the file shorter by from - to; moving up (to > from) grows it by to - from,
// the bytes between keeping their old values where the file had some and
// zero beyond its old end. Returns 1, FLT_READ_FAILED or FLT_WRITE_FAILED.
//
// On failure: moving up, all growth comes first, so a full disk leaves the
// file as it was; a read or write failing later is undone by moving the
// copied bytes back, which leaves the file as it was unless the device fails
// that too. Moving down, a failure before the first write leaves the file as
// it was; a later one leaves its length unchanged and every byte of the tail
// still in the file: the first part at to, the rest where it was.
int32_t gifShiftFileTail(int32_t file, uint32_t from, uint32_t to);
