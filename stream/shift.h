// The byte shifter: moves a file's tail from one offset to another in place.
#pragma once

#include <cstdint>

// Moves the bytes from offset from to the end of the file so that they begin
// at offset to. Returns 1, FLT_READ_FAILED or FLT_WRITE_FAILED.
int32_t gifShiftFileTail(int32_t file, uint32_t from, uint32_t to);
