// The head of a new GIF file: signature, logical screen descriptor, global
// colour table and, when asked for, the looping extension.
#pragma once

#include <cstdint>

#include "encode/save_job.h"

// Puts the head into job.out and keeps the global colour table in
// job.globalBits and job.globalPalette. 1 or FLT_WRITE_FAILED.
int32_t gifWriteFileHead(SaveJob& job);
