// Placeholder until the piece lands.
#include "decode/text_page.h"

int32_t gifLoadTextPage(int32_t, const GifScanCursor*, LoadParams*) { return FLT_BAD_FORMAT; }
