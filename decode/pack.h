// Row packing rewrites a row of 8-bit indices at the bitmap's depth.
#pragma once

#include <cstdint>

// Packs, in place, the first width bytes of row (one index each) at 1 to 7
// bits per pixel: pixel i takes bits b*i to b*i+b-1 of the row read as one
// string of bits, most significant bit first, and its value is the low b
// bits of its index; a field may straddle two bytes. Bits after the last
// field keep what the buffer held. Any other depth leaves the row as it is.
void packRow(uint8_t* row, uint32_t width, int32_t bitsPerPixel);
