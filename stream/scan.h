// The stream scanner: walks a GIF file to a page and keeps the page cursor.
#pragma once

#include <cstdint>

#include "zxgif/filter.h"

int32_t gifScanStream(int32_t file, FileOptions* options, FileInfo* info, StreamState* state);
