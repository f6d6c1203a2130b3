// Output files appear whole or not at all: the tool writes a temporary file
// beside the target and renames it over the target once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zxgif {

// Calls write with a path that reaches a new temporary file in the target's
// folder, then renames the temporary file to path; removes it when write
// throws. The temporary file has a random name and is made with O_EXCL and
// O_NOFOLLOW, so no file or link that someone else put in the folder is
// ever written; write is given the file's /proc/self/fd entry, which reaches
// the file made whatever happens to its name. A path that names a FIFO, a
// socket or a device is refused before anything is made. Throws HostError
// naming path.
void writeWhole(const std::string& path, const std::function<void(const std::string& temporary)>& write);

// Writes path whole or not at all, as writeWhole does, through a stream
// that write puts the bytes into; write throws HostError when it cannot.
// Throws HostError naming path when the stream cannot be opened, written or
// closed.
void writeWholeStream(const std::string& path, const std::function<void(FILE* out)>& write);

// Writes count bytes to path whole or not at all; throws HostError naming path.
void writeBytes(const std::string& path, const uint8_t* bytes, size_t count);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes the folder and its parents when missing; throws HostError.
void makeFolder(const std::string& path);

} // namespace zxgif
