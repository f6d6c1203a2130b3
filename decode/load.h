#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// The load driver: decodes one page of a file into rows for the host.
int32_t gifLoadPage(LoadParams* params);
