// Placeholder until the piece lands.
#include "encode/save.h"

int32_t gifSavePage(SaveParams*) { return FLT_BAD_FORMAT; }
