// The system calls the kernel makes. The POSIX calls that both systems have
// keep their names (close, unlink, ftruncate, lseek); the others are here,
// made over POSIX in kernel/system_posix.cpp and over the Win32 file API, on
// the C runtime's descriptors, in kernel/system_win32.cpp.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <io.h>
// Windows handles are not inherited unless asked for.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
// For openFile: open a symbolic link itself rather than its target.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x10000000
#endif
#endif

namespace zxkrn {

// What separates a path's folders.
#if defined(_WIN32)
inline constexpr const char* kFolderSeparators = "/\\";
#else
inline constexpr const char* kFolderSeparators = "/";
#endif

struct FileStatus {
    bool regular = false;
    bool folder = false;
    int64_t size = 0;
    uint64_t device = 0;   // the volume
    uint64_t identity = 0; // the file on its volume (the inode)
};

// False when the descriptor cannot be asked.
bool fileStatus(int descriptor, FileStatus& status);

// open(2) with O_RDONLY or O_RDWR and any of O_CREAT, O_TRUNC, O_EXCL,
// O_NOFOLLOW and O_CLOEXEC; mode is used when the file is made, and only
// whether the owner may write counts on Windows. A file opened here can be
// removed while it is open.
int openFile(const char* name, int flags, int mode = 0);

// Reads and writes at an offset; the descriptor's file position is not used.
ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset);
ssize_t writeAt(int descriptor, const void* buffer, size_t count, int64_t offset);

// The file's bytes on disk (fdatasync(2)); 0 on success.
int syncFileData(int descriptor);
// The folder's entries on disk, so that a name made in it stays.
bool syncFolder(const std::string& folder);

// An exclusive lock on the open file that no other open of it, in this
// process or another, can take while this descriptor is open; false at once
// when one is held already.
bool lockExclusive(int descriptor);

// Whether something has the name, a symbolic link not followed.
bool nameExists(const char* name);

// A descriptor that can write of the file of name that descriptor has open,
// whose status is file (a new descriptor, to close); -1 when there is none,
// or the name now is another file.
int writableDescriptor(const char* name, int descriptor, const FileStatus& file);

// Ends the process at once, as a power loss would: no clean-up runs.
[[noreturn]] void endProcessAtOnce();

} // namespace zxkrn
