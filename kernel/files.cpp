// Files: the system's descriptors behind small integer handles, each read
// through a buffer of its own so that one-byte reads and short seeks cost no
// system call.
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/faults.h"
#include "kernel/journal.h"
#include "kernel/system.h"
#include "zxgif/kernel.h"

namespace {

using zxkrn::accounting;
using zxkrn::tally;

constexpr int64_t kBufferSize = 64 * 1024;
constexpr int64_t kMaxPosition = static_cast<int64_t>(KRN_SEEK_FAILED) - 1;

// The buffer holds the file's bytes [bufferStart, bufferStart + bufferLength);
// writes go straight to the file and patch the bytes the buffer holds. A
// file opened for update keeps an undo journal while journals are on.
struct OpenFile {
    int descriptor = -1;
    int64_t position = 0;
    int64_t bufferStart = 0;
    int64_t bufferLength = 0;
    std::unique_ptr<uint8_t[]> buffer{new uint8_t[kBufferSize]};
    std::unique_ptr<zxkrn::Journal> journal;
    bool editFailed = false; // the edit did not complete: close rolls it back
};

// Once an edit has begun, a read that fails leaves it incomplete: the bytes
// it was to move or copy did not arrive, so close puts the file back.
void noteFailedRead(OpenFile& file)
{
    if (file.journal && file.journal->descriptor >= 0)
        file.editFailed = true;
}

class HandleTable {
public:
    int32_t add(std::unique_ptr<OpenFile> file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < files_.size(); ++i) {
            if (!files_[i]) {
                files_[i] = std::move(file);
                return static_cast<int32_t>(i);
            }
        }
        if (files_.size() >= INT32_MAX)
            return -1;
        files_.push_back(std::move(file));
        return static_cast<int32_t>(files_.size() - 1);
    }
    // The handle's file, or nullptr. Each handle is used by one thread at a
    // time, so the file itself needs no lock.
    OpenFile* find(int32_t handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0 || static_cast<size_t>(handle) >= files_.size())
            return nullptr;
        return files_[handle].get();
    }
    std::unique_ptr<OpenFile> take(int32_t handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0 || static_cast<size_t>(handle) >= files_.size())
            return nullptr;
        return std::move(files_[handle]);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<OpenFile>> files_;
};

HandleTable& handles()
{
    static HandleTable instance;
    return instance;
}

int openMode(uint32_t flags)
{
    switch (flags) {
    case KRN_OPEN_READ:
        return O_RDONLY;
    case KRN_OPEN_READ_WRITE:
        return O_RDWR;
    case KRN_OPEN_CREATE:
        return O_RDWR | O_CREAT | O_TRUNC;
    default:
        return -1;
    }
}

// A file created with write permission stays readable by its owner; one
// created with read permission only is read-only (both before the umask).
int creationMode(uint32_t permission)
{
    return (permission & KRN_PERMISSION_WRITE) ? 0666 : 0444;
}

ssize_t systemRead(int descriptor, void* buffer, int64_t count, int64_t offset)
{
    ssize_t got;
    do {
        tally(accounting().systemReads);
        got = zxkrn::readAt(descriptor, buffer, static_cast<size_t>(count), offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Writes all count bytes at offset; the bytes written, or -1 when none were.
int64_t systemWrite(int descriptor, const uint8_t* bytes, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
        tally(accounting().systemWrites);
        ssize_t put = zxkrn::writeAt(descriptor, bytes + done, static_cast<size_t>(count - done),
                             offset + done);
        zxkrn::diskChanged();
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += put;
    }
    return done == 0 && count > 0 ? -1 : done;
}

int64_t fileSize(int descriptor)
{
    zxkrn::FileStatus status;
    return zxkrn::fileStatus(descriptor, status) ? status.size : -1;
}

// Where to refill the buffer for wanted bytes at the position. Reading on
// from the buffered bytes or jumping elsewhere, the buffer starts at the
// position; reading just before them, as a tail moved towards the file's end
// is read, it ends where the wanted bytes end, so that a walk backwards also
// costs one system read per buffer.
int64_t windowStart(const OpenFile& file, int64_t wanted)
{
    bool justBefore = file.bufferLength > 0 && file.position < file.bufferStart &&
                      file.bufferStart - file.position <= kBufferSize;
    if (!justBefore)
        return file.position;
    int64_t start = file.position + wanted - kBufferSize;
    return start > 0 ? start : 0;
}

// Copies buffered bytes at the position; refills the buffer when it holds
// none, or reads straight into the caller's buffer for a large remainder.
int64_t readSome(OpenFile& file, uint8_t* out, int64_t wanted)
{
    int64_t offset = file.position - file.bufferStart;
    if (offset >= 0 && offset < file.bufferLength) {
        int64_t n = file.bufferLength - offset < wanted ? file.bufferLength - offset : wanted;
        std::memcpy(out, file.buffer.get() + offset, static_cast<size_t>(n));
        return n;
    }
    if (wanted >= kBufferSize)
        return systemRead(file.descriptor, out, wanted, file.position);
    int64_t start = windowStart(file, wanted);
    ssize_t got = systemRead(file.descriptor, file.buffer.get(), kBufferSize, start);
    if (got <= file.position - start) {
        file.bufferLength = 0;
        return got < 0 ? got : 0;
    }
    file.bufferStart = start;
    file.bufferLength = got;
    offset = file.position - start;
    int64_t n = got - offset < wanted ? got - offset : wanted;
    std::memcpy(out, file.buffer.get() + offset, static_cast<size_t>(n));
    return n;
}

int32_t readFile(OpenFile& file, uint8_t* out, int64_t wanted)
{
    int64_t done = 0;
    while (done < wanted) {
        int64_t got = readSome(file, out + done, wanted - done);
        if (got < 0)
            noteFailedRead(file);
        if (got < 0 && done == 0)
            return -1;
        if (got <= 0)
            break;
        done += got;
        file.position += got;
    }
    tally(accounting().bytesRead, done);
    return static_cast<int32_t>(done);
}

// Keeps the buffered bytes equal to the file's after a write.
void patchBuffer(OpenFile& file, const uint8_t* bytes, int64_t start, int64_t length)
{
    int64_t from = start > file.bufferStart ? start : file.bufferStart;
    int64_t bufferEnd = file.bufferStart + file.bufferLength;
    int64_t to = start + length < bufferEnd ? start + length : bufferEnd;
    if (from < to)
        std::memcpy(file.buffer.get() + (from - file.bufferStart), bytes + (from - start),
                    static_cast<size_t>(to - from));
}

// How many of count bytes the armed test faults let through at the position.
int64_t allowedBytes(const OpenFile& file, int64_t wanted)
{
    int64_t limit = zxkrn::fileSizeLimit();
    if (limit >= 0) {
        int64_t size = fileSize(file.descriptor);
        int64_t end = size > limit ? size : limit;
        int64_t room = end - file.position > 0 ? end - file.position : 0;
        wanted = wanted < room ? wanted : room;
    }
    return zxkrn::deviceAllowance(wanted);
}

int32_t writeFile(OpenFile& file, const uint8_t* bytes, int64_t wanted)
{
    // File offsets are 32-bit: no byte goes where no seek could reach it.
    if (wanted > kMaxPosition + 1 - file.position)
        wanted = kMaxPosition + 1 - file.position;
    int64_t allowed = wanted > 0 ? allowedBytes(file, wanted) : 0;
    if (allowed == 0)
        return -1;
    if (file.journal && !zxkrn::keepBeforeChange(*file.journal, file.descriptor, file.position,
                                                 file.position + allowed))
        return -1;
    int64_t written = systemWrite(file.descriptor, bytes, allowed, file.position);
    if (written < 0)
        return -1;
    zxkrn::chargeDevice(written);
    patchBuffer(file, bytes, file.position, written);
    file.position += written;
    tally(accounting().bytesWritten, written);
    return static_cast<int32_t>(written);
}

int32_t cutFile(OpenFile& file)
{
    if (file.journal && !zxkrn::keepBeforeChange(*file.journal, file.descriptor, file.position,
                                                 fileSize(file.descriptor)))
        return -1;
    int result = ftruncate(file.descriptor, file.position);
    zxkrn::diskChanged();
    if (result != 0)
        return -1;
    int64_t kept = file.position - file.bufferStart;
    if (kept < file.bufferLength)
        file.bufferLength = kept > 0 ? kept : 0;
    return 0;
}

} // namespace

extern "C" {

ZXKRN_API int32_t krnFileOpen(const char* name, uint32_t flags, uint32_t permission)
{
    if (!zxkrn::openAllowed() || !name)
        return -1;
    int mode = openMode(flags);
    if (mode < 0)
        return -1;
    auto file = std::make_unique<OpenFile>();
    do {
        file->descriptor = zxkrn::openFile(name, mode | O_CLOEXEC, creationMode(permission));
    } while (file->descriptor < 0 && errno == EINTR);
    if (file->descriptor < 0)
        return -1;
    int descriptor = file->descriptor;
    // One status serves the folder test and the journal's recovery.
    zxkrn::FileStatus status;
    bool known = zxkrn::fileStatus(descriptor, status);
    if ((known && status.folder) ||
        !zxkrn::recoverFile(name, descriptor, known ? &status : nullptr, flags == KRN_OPEN_CREATE)) {
        close(descriptor);
        return -1;
    }
    // An emptied file has no bytes of its own to keep.
    if (flags == KRN_OPEN_READ_WRITE)
        file->journal = zxkrn::openJournal(name, descriptor);
    int32_t handle = handles().add(std::move(file));
    if (handle < 0) {
        close(descriptor);
        return -1;
    }
    tally(accounting().openFiles);
    return handle;
}

ZXKRN_API int32_t krnFileClose(int32_t file)
{
    std::unique_ptr<OpenFile> closing = handles().take(file);
    if (!closing)
        return -1;
    bool finished = !closing->journal ||
                    zxkrn::finishJournal(*closing->journal, closing->descriptor, closing->editFailed);
    int result = close(closing->descriptor);
    tally(accounting().openFiles, -1);
    return result == 0 && finished ? 0 : -1;
}

ZXKRN_API int32_t krnFileRead(int32_t file, void* buffer, uint32_t count)
{
    zxkrn::ReadFault fault = zxkrn::nextReadFault();
    OpenFile* open = handles().find(file);
    if (!open || (!buffer && count > 0) || count > INT32_MAX)
        return -1;
    if (fault != zxkrn::ReadFault::none)
        noteFailedRead(*open);
    if (fault == zxkrn::ReadFault::fail)
        return -1;
    int64_t wanted = fault == zxkrn::ReadFault::shortRead ? count / 2 : count;
    return readFile(*open, static_cast<uint8_t*>(buffer), wanted);
}

ZXKRN_API int32_t krnFileWrite(int32_t file, const void* buffer, uint32_t count)
{
    tally(accounting().writes);
    OpenFile* open = handles().find(file);
    if (!open || (!buffer && count > 0) || count > INT32_MAX)
        return -1;
    int32_t written = count == 0 ? cutFile(*open) : writeFile(*open, static_cast<const uint8_t*>(buffer), count);
    if (written != static_cast<int32_t>(count))
        open->editFailed = true;
    return written;
}

ZXKRN_API int32_t krnFileJournal(int32_t enabled)
{
    bool before = zxkrn::journalEnabled();
    zxkrn::setJournalEnabled(enabled != 0);
    return before ? 1 : 0;
}

ZXKRN_API uint32_t krnFileSeek(int32_t file, int32_t offset, int32_t origin)
{
    tally(accounting().seeks);
    OpenFile* open = handles().find(file);
    if (!open)
        return KRN_SEEK_FAILED;
    int64_t base;
    switch (origin) {
    case KRN_SEEK_SET:
        base = 0;
        break;
    case KRN_SEEK_CUR:
        base = open->position;
        break;
    case KRN_SEEK_END:
        tally(accounting().systemSeeks);
        base = lseek(open->descriptor, 0, SEEK_END);
        if (base < 0)
            return KRN_SEEK_FAILED;
        break;
    default:
        return KRN_SEEK_FAILED;
    }
    int64_t target = base + offset;
    if (target < 0 || target > kMaxPosition)
        return KRN_SEEK_FAILED;
    open->position = target;
    return static_cast<uint32_t>(target);
}

} // extern "C"
