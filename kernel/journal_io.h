// The undo journal's reads, writes, syncs and removal. Every change they make
// on disk is counted for the kernel's accounting and its crash control.
#pragma once

#include <cstdint>
#include <string>

namespace zxkrn {

// Reads count bytes at offset; returns false when fewer could be read.
bool readFully(int descriptor, uint8_t* bytes, int64_t count, int64_t offset);
// Writes count bytes at offset, to a journal or, when rolling back, to the
// file.
bool writeFully(int descriptor, const uint8_t* bytes, int64_t count, int64_t offset);
// Cuts the file to length with ftruncate(2), which counts as a change on
// disk.
bool cutTo(int descriptor, int64_t length);
// Puts the file's or journal's bytes on disk, unless a test made syncs count
// only.
bool syncData(int descriptor);
// Returns the folder of a path.
std::string folderOf(const std::string& path);
// Puts the entries of the folder that holds path on disk.
bool syncFolderOf(const std::string& path);
// Removes the journal at path, if path still names the file that
// descriptor has open, and syncs its folder so that it stays removed.
bool removeJournal(const std::string& path, int descriptor);

// Returns the system's words for errno's value.
std::string systemReason(int error);

} // namespace zxkrn
