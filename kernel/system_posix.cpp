// The kernel's system calls over POSIX.
#include "kernel/system.h"

#include <signal.h>
#include <sys/file.h>

namespace zxkrn {

bool fileStatus(int descriptor, FileStatus& out)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    out.regular = S_ISREG(status.st_mode);
    out.folder = S_ISDIR(status.st_mode);
    out.size = status.st_size;
    out.device = static_cast<uint64_t>(status.st_dev);
    out.identity = static_cast<uint64_t>(status.st_ino);
    return true;
}

int openFile(const char* name, int flags, int mode)
{
    return open(name, flags, static_cast<mode_t>(mode));
}

ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset)
{
    return pread(descriptor, buffer, count, offset);
}

ssize_t writeAt(int descriptor, const void* buffer, size_t count, int64_t offset)
{
    return pwrite(descriptor, buffer, count, offset);
}

int syncFileData(int descriptor)
{
    return fdatasync(descriptor);
}

bool syncFolder(const std::string& folder)
{
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int result = fsync(descriptor);
    close(descriptor);
    return result == 0;
}

bool lockExclusive(int descriptor)
{
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

bool nameExists(const char* name)
{
    return faccessat(AT_FDCWD, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

int writableDescriptor(const char* name, int descriptor, const FileStatus& file)
{
    int mode = fcntl(descriptor, F_GETFL);
    if (mode >= 0 && (mode & O_ACCMODE) == O_RDWR)
        return dup(descriptor);
    FileStatus reopened;
    int writable = open(name, O_RDWR | O_CLOEXEC);
    if (writable >= 0 &&
        (!fileStatus(writable, reopened) || reopened.identity != file.identity || reopened.device != file.device)) {
        close(writable);
        return -1;
    }
    return writable;
}

void endProcessAtOnce()
{
    kill(getpid(), SIGKILL);
    _exit(137);
}

} // namespace zxkrn
