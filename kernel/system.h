// The system calls the kernel makes. The POSIX calls that both systems have
// keep their names (close, unlink, ftruncate, lseek); the others are
// declared here and made over POSIX in kernel/system_posix.cpp and over the
// Win32 file API, on the C runtime's descriptors, in kernel/system_win32.cpp.
// On failure they return false or -1 and leave the reason in errno.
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
// For openFile: open a symbolic link or junction itself, never its target.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x10000000
#endif
// Opening a Windows file never waits for a writer, so this asks nothing.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#endif

namespace zxkrn {

// The characters that separate a path's folders.
#if defined(_WIN32)
inline constexpr const char* kFolderSeparators = "/\\";
#else
inline constexpr const char* kFolderSeparators = "/";
#endif

enum class FileKind {
    regular,
    folder,
    fifo,
    socket,
    device,
    link,
    other
};

struct FileStatus {
    FileKind kind = FileKind::other;
    int64_t size = 0;
    uint64_t device = 0;         // the volume
    uint64_t identity = 0;       // the file on its volume (the inode, the file ID)
    int64_t links = 0;           // names the file has
    uint32_t owner = 0;          // the owner's user ID; 0 on Windows
    bool othersMayWrite = false; // the group or everyone may write it
};

// Reads the status of an open file; returns false when the descriptor
// cannot be asked.
bool fileStatus(int descriptor, FileStatus& status);
// Reads the status of what a name names, without following a symbolic
// link. Returns false when the status cannot be had; errno is ENOENT when
// nothing has the name.
bool nameStatus(const char* name, FileStatus& status);

// Reads the status of the file that a name names, following symbolic links
// as an open follows them. Returns false when the status cannot be had,
// and always on Windows, where asking a name costs an open of its own
// (errno ENOSYS).
bool targetStatus(const char* name, FileStatus& status);

// Tells whether two statuses are of the same file.
inline bool sameFile(const FileStatus& a, const FileStatus& b)
{
    return a.device == b.device && a.identity == b.identity;
}

// Returns a value that differs between two files that had the same
// identity one after the other: the birth time where the file system keeps
// one, else the inode's generation, else 0. Windows always gives 0, because
// its file IDs already change when they are used again.
uint64_t fileBirth(int descriptor);

// Opens a file as open(2) does, with O_RDONLY or O_RDWR and any of O_CREAT,
// O_EXCL, O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC. mode applies when the file
// is made; on Windows only whether the owner may write counts. A file opened
// here can be removed while it is open.
int openFile(const char* name, int flags, int mode = 0);

// Makes a new file in folder, open for reading and writing, that has no
// name yet and is gone when closed unless it is named. Returns -1 when the
// file is not made; errno is EOPNOTSUPP where the system or its file system
// cannot make one.
int makeUnnamedFile(const std::string& folder, int mode);
// Gives an unnamed file its name, which must be free (else errno EEXIST).
bool nameFile(int descriptor, const char* name);

// Opens a new descriptor, for reading and writing, of the file that
// descriptor has open. It reaches the file through the descriptor, never by
// a name, so a file renamed or replaced meanwhile cannot be opened instead.
int reopenForWriting(int descriptor);

// Reads and writes at an offset; the descriptor's file position is not used.
ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset);
ssize_t writeAt(int descriptor, const void* buffer, size_t count, int64_t offset);

// Starts writing the file's bytes [offset, offset + length) to disk without
// waiting for them, so that a later sync has less to wait for. It does
// nothing where the system cannot do this.
void startWriting(int descriptor, int64_t offset, int64_t length);

// Puts the file's bytes on disk, as fdatasync(2) does; returns 0 on success.
int syncFileData(int descriptor);
// Puts the folder's entries on disk, so that a name made or removed in it
// stays made or removed after a power loss.
bool syncFolder(const std::string& folder);

// Takes an exclusive lock on the open file, which no other open of it, in
// this process or another, can take while this descriptor holds it. Returns
// false at once, with errno EWOULDBLOCK, when another open holds it already.
// Closing the descriptor releases the lock.
bool lockExclusive(int descriptor);
void unlock(int descriptor);

// Tells whether the journal, whose status is journal, can only have been
// made by the owner of file or by the system's administrator, with no one
// else able to change it. Windows files carry no owner here, so the answer
// there is always true.
bool trustedOwner(const FileStatus& journal, const FileStatus& file);
// Tells whether this process makes files that trustedOwner accepts for
// file, which it does when it runs as the file's owner or as the
// administrator.
bool makesTrustedFilesFor(const FileStatus& file);
// Gives a journal this process made to the owner of file, so that the owner
// can roll it back. It does nothing unless the process runs as the
// administrator.
void giveToOwnerOf(int journal, const FileStatus& file);

// Fills bytes with count bytes that no one can guess; returns false when the
// system gives none.
bool randomBytes(void* bytes, size_t count);

// Sleeps for about that many milliseconds.
void sleepMilliseconds(int milliseconds);

// Ends the process at once, as a power loss would: no clean-up runs.
[[noreturn]] void endProcessAtOnce();

} // namespace zxkrn
