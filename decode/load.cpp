// Placeholder until the piece lands.
#include "decode/load.h"

int32_t gifLoadPage(LoadParams*) { return FLT_BAD_FORMAT; }
