// Output files appear whole or not at all: written under a temporary name
// beside the target, renamed over it once complete.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zxgif {

// Calls write with a temporary path in the target's folder, then renames it
// to path; removes the temporary file when write throws. Throws HostError
// naming path.
void writeWhole(const std::string& path, const std::function<void(const std::string& temporary)>& write);

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes the folder and its parents when missing; throws HostError.
void makeFolder(const std::string& path);

} // namespace zxgif
