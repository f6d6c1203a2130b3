// Placeholder until the piece lands.
#include "stream/delete.h"

int32_t gifDeletePage(DeletePageParams*) { return FLT_BAD_FORMAT; }
