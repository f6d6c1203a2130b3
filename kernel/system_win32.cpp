// The kernel's system calls over the Win32 file API, on the C runtime's
// descriptors: each descriptor wraps a file handle opened here.
#define _CRT_RAND_S
#include "kernel/system.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdlib>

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
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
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

// Other opens of a file may read, write and remove it, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool statusOf(HANDLE file, FileStatus& status)
{
    BY_HANDLE_FILE_INFORMATION facts;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &facts)) {
        errno = EBADF;
        return false;
    }
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        status.kind = FileKind::link;
    else if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status.kind = FileKind::folder;
    else
        status.kind = FileKind::regular;
    status.size = static_cast<int64_t>(uint64_t(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow);
    status.device = facts.dwVolumeSerialNumber;
    status.identity = uint64_t(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow;
    status.links = facts.nNumberOfLinks;
    status.owner = 0;
    status.othersMayWrite = false;
    return true;
}

int descriptorOf(HANDLE file, bool writing)
{
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), writing ? 0 : _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return descriptor;
}

} // namespace

bool fileStatus(int descriptor, FileStatus& status)
{
    HANDLE file = systemHandle(descriptor);
    // Pipes and character devices (NUL, CON) have no file information.
    switch (GetFileType(file)) {
    case FILE_TYPE_PIPE:
        status = FileStatus{};
        status.kind = FileKind::fifo;
        return true;
    case FILE_TYPE_CHAR:
        status = FileStatus{};
        status.kind = FileKind::device;
        return true;
    default:
        return statusOf(file, status);
    }
}

bool nameStatus(const char* name, FileStatus& status)
{
    // Reading the attributes alone opens neither a link's target nor a
    // folder's contents.
    HANDLE file = CreateFileA(name, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return false;
    }
    bool known = statusOf(file, status);
    CloseHandle(file);
    return known;
}

bool targetStatus(const char*, FileStatus&)
{
    errno = ENOSYS;
    return false;
}

// NTFS's 64-bit file ID already holds a sequence number that changes when
// the file's record is used for another file. The creation time is not
// used: Wine reports the time of the file's last change as it.
uint64_t fileBirth(int)
{
    return 0;
}

int openFile(const char* name, int flags, int mode)
{
    bool writing = (flags & O_ACCMODE) == O_RDWR || (flags & O_ACCMODE) == O_WRONLY;
    DWORD access = GENERIC_READ | (writing ? GENERIC_WRITE : 0);
    DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    if (flags & O_NOFOLLOW)
        attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileA(name, access, kShareAll, nullptr, dispositionOf(flags), attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    return descriptorOf(file, writing);
}

int makeUnnamedFile(const std::string&, int)
{
    errno = EOPNOTSUPP;
    return -1;
}

bool nameFile(int, const char*)
{
    errno = EOPNOTSUPP;
    return false;
}

int reopenForWriting(int descriptor)
{
    HANDLE file = ReOpenFile(systemHandle(descriptor), GENERIC_READ | GENERIC_WRITE, kShareAll, 0);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    return descriptorOf(file, true);
}

// Makes one ReadFile or WriteFile call, through transfer, of up to count
// bytes at offset. Returns the count of bytes moved, or -1 with errno set.
// A descriptor with no handle, or an offset before the start, fails with
// EBADF, as pread and pwrite do.
template <typename Transfer>
ssize_t transferAt(int descriptor, size_t count, int64_t offset, Transfer transfer)
{
    HANDLE file = systemHandle(descriptor);
    if (file == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where = at(offset);
    DWORD moved = 0;
    if (!transfer(file, callCount(count), &moved, &where)) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    return static_cast<ssize_t>(moved);
}

ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset)
{
    return transferAt(descriptor, count, offset, [buffer](HANDLE file, DWORD most, DWORD* got, OVERLAPPED* where) {
        if (ReadFile(file, buffer, most, got, where))
            return true;
        // A read at or past the end reads nothing, as pread does.
        if (GetLastError() != ERROR_HANDLE_EOF)
            return false;
        *got = 0;
        return true;
    });
}

ssize_t writeAt(int descriptor, const void* buffer, size_t count, int64_t offset)
{
    return transferAt(descriptor, count, offset, [buffer](HANDLE file, DWORD most, DWORD* put, OVERLAPPED* where) {
        return WriteFile(file, buffer, most, put, where) != FALSE;
    });
}

void startWriting(int, int64_t, int64_t) {}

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
    HANDLE handle = CreateFileA(folder.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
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
    if (file != INVALID_HANDLE_VALUE &&
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
        return true;
    errno = EWOULDBLOCK;
    return false;
}

void unlock(int descriptor)
{
    OVERLAPPED where = at(kLockOffset);
    UnlockFileEx(systemHandle(descriptor), 0, 1, 0, &where);
}

bool trustedOwner(const FileStatus&, const FileStatus&)
{
    return true;
}

bool makesTrustedFilesFor(const FileStatus&)
{
    return true;
}

void giveToOwnerOf(int, const FileStatus&) {}

bool randomBytes(void* bytes, size_t count)
{
    auto* out = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            return false;
        for (size_t i = 0; i < sizeof value && count > 0; ++i, --count)
            *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
    return true;
}

void sleepMilliseconds(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds));
}

void endProcessAtOnce()
{
    TerminateProcess(GetCurrentProcess(), 137);
    ExitProcess(137);
}

} // namespace zxkrn
