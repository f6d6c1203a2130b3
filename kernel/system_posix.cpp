// The kernel's system calls over POSIX (Linux).
#include "kernel/system.h"

#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <string>

namespace zxkrn {
namespace {

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::folder;
    if (S_ISFIFO(mode))
        return FileKind::fifo;
    if (S_ISSOCK(mode))
        return FileKind::socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::device;
    if (S_ISLNK(mode))
        return FileKind::link;
    return FileKind::other;
}

// All three status calls end here, so a status means the same whether it came from a descriptor or
// a name. One write bit for group or others is enough to set othersMayWrite: mode 0664 sets it,
// 0644 does not.
void fill(const struct stat& from, FileStatus& out)
{
    out.kind = kindOf(from.st_mode);
    out.size = from.st_size;
    out.device = static_cast<uint64_t>(from.st_dev);
    out.identity = static_cast<uint64_t>(from.st_ino);
    out.links = static_cast<int64_t>(from.st_nlink);
    out.owner = static_cast<uint32_t>(from.st_uid);
    out.othersMayWrite = (from.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

bool fileStatus(int descriptor, FileStatus& out)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    fill(status, out);
    return true;
}

bool nameStatus(const char* name, FileStatus& out)
{
    struct stat status;
    if (fstatat(AT_FDCWD, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    fill(status, out);
    return true;
}

bool targetStatus(const char* name, FileStatus& out)
{
    struct stat status;
    if (stat(name, &status) != 0)
        return false;
    fill(status, out);
    return true;
}

uint64_t fileBirth(int descriptor)
{
    // statx can succeed without supplying a birth time, so stx_mask must be checked before
    // stx_btime is used. Seconds and nanoseconds join into one count: 2 s and 5 ns give
    // 2000000005.
    struct statx facts;
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_BTIME, &facts) == 0 && (facts.stx_mask & STATX_BTIME))
        return static_cast<uint64_t>(facts.stx_btime.tv_sec) * 1000000000u + facts.stx_btime.tv_nsec;
    int generation = 0;
    // Going through uint32_t keeps a negative generation from being sign-extended into the upper
    // half of the result.
    if (ioctl(descriptor, FS_IOC_GETVERSION, &generation) == 0)
        return static_cast<uint32_t>(generation);
    return 0;
}

int openFile(const char* name, int flags, int mode)
{
    return open(name, flags, static_cast<mode_t>(mode));
}

int makeUnnamedFile(const std::string& folder, int mode)
{
    // Such a file gets its name through its entry in /proc.
    if (access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid naming the file later,
    // and nameFile would fail.
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    // Kernels and file systems without unnamed files answer in several ways.
    if (descriptor < 0 && (errno == EISDIR || errno == EINVAL))
        errno = EOPNOTSUPP;
    return descriptor;
}

bool nameFile(int descriptor, const char* name)
{
    std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the open file and
    // not the entry itself. linkat never replaces an existing name.
    return linkat(AT_FDCWD, own.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

int reopenForWriting(int descriptor)
{
    int mode = fcntl(descriptor, F_GETFL);
    // A descriptor that can already write is only duplicated. The duplicate shares its open file
    // description, and so its flock lock and file position; the open below makes a separate one.
    if (mode >= 0 && (mode & O_ACCMODE) == O_RDWR)
        return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    // The descriptor's own entry in /proc reaches the open file, whatever
    // its name is now; the permission to write it is checked as for any open.
    std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    return open(own.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
}

ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset)
{
    return pread(descriptor, buffer, count, offset);
}

ssize_t writeAt(int descriptor, const void* buffer, size_t count, int64_t offset)
{
    return pwrite(descriptor, buffer, count, offset);
}

void startWriting(int descriptor, int64_t offset, int64_t length)
{
    // This is only a hint, so its result is dropped. Nothing counts as being on disk until
    // syncFileData succeeds.
    sync_file_range(descriptor, offset, length, SYNC_FILE_RANGE_WRITE);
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
    int result;
    do {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which ends the loop; only an
        // interrupted call is tried again.
        result = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void unlock(int descriptor)
{
    flock(descriptor, LOCK_UN);
}

bool trustedOwner(const FileStatus& journal, const FileStatus& file)
{
    // For a file of user 1000, a journal of user 1000 or 0 passes and one of user 1001 does not. A
    // journal that group or others may write fails whoever owns it.
    return (journal.owner == file.owner || journal.owner == 0) && !journal.othersMayWrite;
}

bool makesTrustedFilesFor(const FileStatus& file)
{
    // The effective user ID is the one that new files get as their owner.
    uid_t self = geteuid();
    return self == file.owner || self == 0;
}

void giveToOwnerOf(int journal, const FileStatus& file)
{
    if (geteuid() == 0 && file.owner != 0) {
        // A group of -1 leaves the journal's group as it is.
        int given = fchown(journal, file.owner, static_cast<gid_t>(-1));
        (void)given; // a journal left to root is still trusted, and root rolls it back
    }
}

bool randomBytes(void* bytes, size_t count)
{
    auto* out = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        // getrandom may give fewer bytes than asked, so the loop moves on by what it got. A count
        // of 0 succeeds without a call.
        ssize_t got = getrandom(out, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

void sleepMilliseconds(int milliseconds)
{
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep writes the time left back into wait, so a signal does not restart the full sleep.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void endProcessAtOnce()
{
    // SIGKILL cannot be caught, so no handler or exit function runs. _exit keeps the function from
    // returning if kill fails; 137 is 128 + 9, a shell's status for SIGKILL.
    kill(getpid(), SIGKILL);
    _exit(137);
}

} // namespace zxkrn
