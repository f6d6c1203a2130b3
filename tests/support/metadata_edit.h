// The metadata edit that the crash and fault sweeps make: pages' delays,
// the loop count and a comment, in one call of the editor.
#pragma once

#include <cstdint>
#include <string>

#include "edit/metadata.h"

namespace zxtest {

// Sets the delay and the comment of pages and the file's loop count.
int32_t setDelayLoopAndComment(const std::string& path, GifPageRange pages, uint16_t delayHundredths,
                               uint16_t loopCount, const std::string& comment);

} // namespace zxtest
