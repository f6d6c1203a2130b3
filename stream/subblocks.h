// The data sub-block reader: skips a run of sub-blocks or gathers their bytes.
#pragma once

#include <cstdint>

// The file must be positioned on a count byte. With bufferOut, the data are
// gathered into a krnMemAlloc block the caller frees with krnMemFree (NULL
// when there were none); without, the sub-blocks are skipped by seeking.
// lengthOut, when given, receives the data length in both modes.
int32_t gifReadSubBlocks(int32_t file, uint8_t** bufferOut, uint32_t* lengthOut);
