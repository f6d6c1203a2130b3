// One page as the save driver writes it: comment, graphic control
// extension, image descriptor, local colour table when the page needs one,
// image data, block terminator and trailer.
#pragma once

#include <cstdint>

#include "encode/save_job.h"

// Writes the page at the file's position, against the global colour table
// in job. The terminator and trailer are written whatever the image data
// gave; *trailerAt receives the trailer's offset. Returns 1,
// FLT_WRITE_FAILED, or the row callback's failing result.
int32_t gifWritePage(SaveJob& job, uint32_t* trailerAt);
