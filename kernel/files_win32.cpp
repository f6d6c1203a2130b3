// The POSIX file calls that the C runtime of Windows lacks, over the Win32
// file API on the runtime's descriptors.
#include "kernel/system_files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>

namespace {

// The runtime still owns the returned handle, so it must not be closed here; a bad descriptor
// gives INVALID_HANDLE_VALUE.
HANDLE systemHandle(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

OVERLAPPED at(int64_t offset)
{
    // Zeroing leaves hEvent null. The offset is split into 32-bit halves: 0x100000002 gives Offset
    // 2 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return where;
}

// Win32 moves at most 4 GiB - 1 a call; callers loop on short counts.
DWORD callCount(size_t count) { return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count); }

} // namespace

// On a synchronous handle ReadFile also moves the file pointer, even with an offset given, so
// mixing this with plain reads needs a seek first.
ssize_t pread(int descriptor, void* buffer, size_t count, int64_t offset)
{
    HANDLE file = systemHandle(descriptor);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where = at(offset);
    DWORD got = 0;
    if (!ReadFile(file, buffer, callCount(count), &got, &where)) {
        // With an OVERLAPPED, a read starting at or past the end fails with this error; POSIX
        // callers expect 0 there.
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t pwrite(int descriptor, const void* buffer, size_t count, int64_t offset)
{
    HANDLE file = systemHandle(descriptor);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where = at(offset);
    DWORD put = 0;
    if (!WriteFile(file, buffer, callCount(count), &put, &where)) {
        // A full disk keeps its own error; every other failure becomes EIO.
        errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
        return -1;
    }
    return static_cast<ssize_t>(put);
}

int fsync(int descriptor)
{
    HANDLE file = systemHandle(descriptor);
    // FlushFileBuffers needs a handle opened for writing.
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file)) {
        errno = EIO;
        return -1;
    }
    return 0;
}
