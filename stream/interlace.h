// The four passes of an interlaced image. Pass p holds the picture rows
// kInterlaceFirstRow[p], and every kInterlaceStep[p]th row after it; the
// file stores pass 0 first.
#pragma once

#include <cstdint>

constexpr int32_t kInterlacePasses = 4;
constexpr int32_t kInterlaceFirstRow[kInterlacePasses] = {0, 4, 2, 1};
constexpr int32_t kInterlaceStep[kInterlacePasses] = {8, 8, 4, 2};
