// The system's file calls that the kernel makes, under their POSIX names.
// On Windows they are the C runtime's descriptors, with the calls it lacks
// (reads and writes at an offset, sync) made over the Win32 file API in
// kernel/files_win32.cpp.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(_WIN32)

#include <io.h>

#include <cstdint>

// Every descriptor the kernel opens is binary, so that no byte is
// translated and no trailing 0x1A is cut off a file opened for update, and
// is not inherited by child processes.
#undef O_CLOEXEC
#define O_CLOEXEC (_O_BINARY | _O_NOINHERIT)

// Like POSIX: the file position of the descriptor is not used.
ssize_t pread(int descriptor, void* buffer, size_t count, int64_t offset);
ssize_t pwrite(int descriptor, const void* buffer, size_t count, int64_t offset);
int fsync(int descriptor);

#endif
