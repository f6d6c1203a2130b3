// Placeholder until the piece lands.
#include "stream/scan.h"

int32_t gifScanStream(int32_t, FileOptions*, FileInfo*, StreamState*) { return FLT_BAD_FORMAT; }
