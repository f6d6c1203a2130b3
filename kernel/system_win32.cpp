// The kernel's system calls over the Win32 file API, on the C runtime's
// descriptors: each descriptor wraps a file handle opened here.
#include "kernel/system.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>

namespace zxkrn {
namespace {

HANDLE systemHandle(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

OVERLAPPED at(int64_t offset)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return where;
}

// Win32 moves less than 4 GiB a call; callers loop on short counts.
DWORD callCount(size_t count)
{
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count);
}

int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}

DWORD dispositionOf(int flags)
{
    if (!(flags & O_CREAT))
        return OPEN_EXISTING;
    return (flags & O_EXCL) ? CREATE_NEW : OPEN_ALWAYS;
}

// The lock covers one byte far beyond any file's end: Windows locks keep
// other handles from the bytes they cover, and the file's own bytes must
// stay readable.
constexpr int64_t kLockOffset = int64_t(1) << 62;

} // namespace

bool fileStatus(int descriptor, FileStatus& status)
{
    HANDLE file = systemHandle(descriptor);
    BY_HANDLE_FILE_INFORMATION facts;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &facts))
        return false;
    status.folder = (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.folder && GetFileType(file) == FILE_TYPE_DISK;
    status.size = static_cast<int64_t>(uint64_t(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow);
    status.device = facts.dwVolumeSerialNumber;
    status.identity = uint64_t(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow;
    return true;
}

int openFile(const char* name, int flags, int mode)
{
    bool writing = (flags & O_ACCMODE) == O_RDWR || (flags & O_ACCMODE) == O_WRONLY;
    DWORD access = GENERIC_READ | (writing ? GENERIC_WRITE : 0);
    // Other opens of the file may read, write and remove it, as on POSIX.
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    if (flags & O_NOFOLLOW)
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileA(name, access, sharing, nullptr, dispositionOf(flags), attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    if ((flags & O_TRUNC) && writing && !SetEndOfFile(file)) {
        errno = errnoOf(GetLastError());
        CloseHandle(file);
        return -1;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), writing ? 0 : _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return descriptor;
}

ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset)
{
    HANDLE file = systemHandle(descriptor);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where = at(offset);
    DWORD got = 0;
    if (!ReadFile(file, buffer, callCount(count), &got, &where)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return 0;
        errno = errnoOf(error);
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t writeAt(int descriptor, const void* buffer, size_t count, int64_t offset)
{
    HANDLE file = systemHandle(descriptor);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where = at(offset);
    DWORD put = 0;
    if (!WriteFile(file, buffer, callCount(count), &put, &where)) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    return static_cast<ssize_t>(put);
}

int syncFileData(int descriptor)
{
    HANDLE file = systemHandle(descriptor);
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

bool syncFolder(const std::string& folder)
{
    // A folder opens as a handle only with backup semantics, and flushes
    // only when opened for writing.
    HANDLE handle = CreateFileA(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}

bool lockExclusive(int descriptor)
{
    HANDLE file = systemHandle(descriptor);
    OVERLAPPED where = at(kLockOffset);
    return file != INVALID_HANDLE_VALUE &&
           LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where);
}

bool nameExists(const char* name)
{
    // The attributes of a link are its own.
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

// A second handle of the file: every open here shares reading and writing.
int writableDescriptor(const char* name, int, const FileStatus& file)
{
    FileStatus reopened;
    int writable = openFile(name, O_RDWR);
    if (writable >= 0 &&
        (!fileStatus(writable, reopened) || reopened.identity != file.identity || reopened.device != file.device)) {
        close(writable);
        return -1;
    }
    return writable;
}

void endProcessAtOnce()
{
    TerminateProcess(GetCurrentProcess(), 137);
    ExitProcess(137);
}

} // namespace zxkrn
