#pragma once

#include <cstdint>

#include "zxgif/filter.h"

// The save driver: writes one host bitmap as a GIF page.
int32_t gifSavePage(SaveParams* params);
