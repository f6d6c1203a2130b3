// Where a GIF file's trailer stands, found with the filter's own block
// iterator: every file the tool writes or edits must end with it.
#pragma once

#include <cstdint>
#include <string>

namespace zxtest {

// The bytes after the trailer of the GIF file at path, or -1 when its
// blocks cannot be walked to a trailer.
int64_t bytesAfterTrailer(const std::string& path);

} // namespace zxtest
