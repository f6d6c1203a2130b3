// The undo journal's reads, writes, syncs and removal. Every change they make
// on disk is counted for the kernel's accounting and its crash control.
#pragma once

#include <cstdint>
#include <string>

namespace zxkrn {

// False when fewer than count bytes could be read.
bool readFully(int descriptor, uint8_t* bytes, int64_t count, int64_t offset);
// Writes to a journal or, rolling back, to the file.
bool writeFully(int descriptor, const uint8_t* bytes, int64_t count, int64_t offset);
// ftruncate(2), a change on disk.
bool cutTo(int descriptor, int64_t length);
// The file's or journal's bytes on disk, unless a test made syncs count only.
bool syncData(int descriptor);
// The folder of a path.
std::string folderOf(const std::string& path);
// The entries of the folder that holds path on disk.
bool syncFolderOf(const std::string& path);
// Removes the journal at path, if that is still the file descriptor has
// open, and syncs its folder so that it stays removed.
bool removeJournal(const std::string& path, int descriptor);

// The system's words for errno's value.
std::string systemReason(int error);

} // namespace zxkrn
