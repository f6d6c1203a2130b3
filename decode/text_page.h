// Plain-text pages: the text of a plain text extension drawn cell by cell.
#pragma once

#include <cstdint>

#include "stream/cursor.h"
#include "zxgif/filter.h"

// The file is positioned on the extension's first text sub-block. Delivers
// the page's rows through params->Callback; returns 1, a failure code, or
// the callback result that ended the page.
int32_t gifLoadTextPage(int32_t file, const GifScanCursor* cursor, LoadParams* params);
