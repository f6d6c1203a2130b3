// Files: the system's descriptors behind small integer handles. Each handle
// reads through a buffer of its own, so that one-byte reads and short seeks
// cost no system call.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kernel/block_cache.h"
#include "kernel/faults.h"
#include "kernel/journal.h"
#include "kernel/journal_io.h"
#include "kernel/open_report.h"
#include "kernel/read_descriptors.h"
#include "kernel/recovery.h"
#include "kernel/system.h"
#include "kernel/testing.h"
#include "kernel/write_gathering.h"
#include "zxgif/kernel.h"

namespace {

using zxkrn::accounting;
using zxkrn::tally;

constexpr int64_t kBufferSize = 64 * 1024;
// The first fill of a handle that borrowed its descriptor asks for this much,
// or for what the read wants, within the buffer.
constexpr int64_t kFirstSharedFill = 8 * 1024;
constexpr int64_t kMaxPosition = static_cast<int64_t>(KRN_SEEK_FAILED) - 1;
// A journaled handle gathers the pieces of a move smaller than this, such
// as the filter's byte shifter makes; a larger write costs the system about
// what it costs to copy, and goes on its own.
constexpr int64_t kSmallWrite = 4096;

// The buffer holds the file's bytes [bufferStart, bufferStart + bufferLength);
// writes patch the bytes the buffer holds. A file opened for update keeps
// an undo journal while journals are on. Without one, writes inside the
// file that follow one another are gathered (kernel/write_gathering.h)
// and reach it before anything reads, cuts or writes elsewhere. With one,
// each write is recorded before it is made, and reaches the file at once,
// except the small pieces of a move (a write of the bytes just read,
// smaller than kSmallWrite), which are gathered as well: they reach the
// file before anything else touches it, and before the journal reads or
// syncs the file. A kill then loses no more than a power loss could,
// which the journal is made to survive.
//
// A file opened for reading gets a buffer of its size, up to kBufferSize, so
// that the first read of a small file asks for what it holds; a file opened
// for update, which may grow, gets the whole kBufferSize. The buffer comes from
// the thread's cache of blocks (kernel/block_cache.h), so that a page load's
// open by name costs no trip to the system's allocator.
//
// A handle that borrowed its descriptor reads a file that another handle
// holds open, as a page load that opens the file by name reads one page of
// a file its host walks: its first fill asks for kFirstSharedFill, so that
// a page of a kilobyte does not cost a copy of the whole buffer, and later
// fills ask for the whole buffer.
//
// A read-only handle's descriptor may be shared with the other read-only
// handles of the same file (kernel/read_descriptors.h); the last of them
// to close closes it.
enum class Sharing {
    own,      // the handle's alone
    lent,     // opened by this handle, and shared with later opens
    borrowed, // the descriptor of an earlier handle of the file
};

struct OpenFile {
    int descriptor = -1;
    Sharing sharing = Sharing::own;
    bool filled = false;      // the buffer has been filled from the system
    zxkrn::FileStatus status; // as the open found the file
    int64_t position = 0;
    int64_t bufferStart = 0;
    int64_t bufferLength = 0;
    int64_t bufferCapacity = 0;
    uint8_t* buffer = nullptr;
    std::unique_ptr<zxkrn::Journal> journal; // for an open for update
    bool editFailed = false;                 // the edit did not complete: close rolls it back
    // The last read: a write of the same bytes right after moves them.
    int64_t lastReadAt = 0;
    int64_t lastReadLength = 0;
    bool writable = false; // opened for update or creation
    int64_t knownSize = 0; // the file's size as this handle has made it
    zxkrn::GatheredWrites gathered;
    bool gatheredWriteFailed = false; // every later call then fails

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { zxkrn::giveBlock(buffer, static_cast<size_t>(bufferCapacity)); }
};

// Gives the file its read buffer; false when memory is short.
bool takeBuffer(OpenFile& file, uint32_t flags, const zxkrn::FileStatus& status)
{
    int64_t capacity = flags == KRN_OPEN_READ && status.size < kBufferSize ? status.size : kBufferSize;
    file.buffer = static_cast<uint8_t*>(zxkrn::takeBlock(static_cast<size_t>(capacity > 0 ? capacity : 1), false));
    file.bufferCapacity = file.buffer ? capacity : 0;
    return file.buffer != nullptr;
}

bool journaled(const OpenFile& file)
{
    return file.journal && file.journal->state == KRN_JOURNAL_KEPT;
}

// Once an edit has begun, a read that fails leaves it incomplete: the bytes
// it was to move or copy did not arrive, so close puts the file back.
void noteFailedRead(OpenFile& file)
{
    if (journaled(file) && file.journal->descriptor >= 0)
        file.editFailed = true;
}

// Handles index a table that only grows, in chunks that never move, and
// nothing in it takes a lock: an open claims a free slot with a
// compare-and-swap (the one its thread closed last, or else the lowest it
// finds), a close empties its slot with an exchange, and finding a
// handle's file is a load, so that threads opening, reading and closing
// files at once never wait for each other. Each handle is used by one
// thread at a time, so the file itself needs no lock either.
class HandleTable {
public:
    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;
    ~HandleTable()
    {
        for (std::atomic<Chunk*>& chunk : chunks_) {
            Chunk* slots = chunk.load(std::memory_order_relaxed);
            if (!slots)
                continue;
            for (std::atomic<OpenFile*>& slot : slots->files)
                delete slot.load(std::memory_order_relaxed);
            delete slots;
        }
    }

    // Returns the handle that now holds file, or -1 when memory or handles
    // are short.
    int32_t add(std::unique_ptr<OpenFile> file)
    {
        if (claim(lastClosed, file))
            return lastClosed;
        for (int32_t handle = 0; handle < kMostHandles; ++handle) {
            if (!chunkOf(handle))
                return -1;
            if (claim(handle, file))
                return handle;
        }
        return -1;
    }
    // Returns the handle's file, or nullptr when the handle has none.
    OpenFile* find(int32_t handle) const
    {
        const std::atomic<OpenFile*>* slot = slotOf(handle);
        return slot ? slot->load(std::memory_order_acquire) : nullptr;
    }
    // Empties the handle's slot and returns its file, or nullptr when it had
    // none. Of two threads closing one handle at once, one gets the file.
    std::unique_ptr<OpenFile> take(int32_t handle)
    {
        std::atomic<OpenFile*>* slot = slotOf(handle);
        std::unique_ptr<OpenFile> file(slot ? slot->exchange(nullptr, std::memory_order_acq_rel) : nullptr);
        if (file)
            lastClosed = handle;
        return file;
    }

private:
    static constexpr int32_t kChunkSlots = 1024;
    static constexpr int32_t kChunks = 1024;
    static constexpr int32_t kMostHandles = kChunkSlots * kChunks;
    static constexpr int32_t kSlotsPerLine = static_cast<int32_t>(64 / sizeof(std::atomic<OpenFile*>));
    struct Chunk {
        std::atomic<OpenFile*> files[kChunkSlots];
    };

    // The handle that the calling thread closed last, which its next open
    // tries first: its slot is most likely free, and in the thread's cache
    // rather than in another's.
    static thread_local int32_t lastClosed;

    // Puts file in the handle's slot if the slot exists and is free.
    bool claim(int32_t handle, std::unique_ptr<OpenFile>& file)
    {
        std::atomic<OpenFile*>* slot = slotOf(handle);
        OpenFile* empty = nullptr;
        if (!slot || slot->load(std::memory_order_relaxed) != nullptr ||
            !slot->compare_exchange_strong(empty, file.get(), std::memory_order_acq_rel))
            return false;
        file.release();
        return true;
    }

    // The slot of a handle whose chunk exists, or nullptr.
    std::atomic<OpenFile*>* slotOf(int32_t handle) const
    {
        if (handle < 0 || handle >= kMostHandles)
            return nullptr;
        Chunk* chunk = chunks_[handle / kChunkSlots].load(std::memory_order_acquire);
        return chunk ? &chunk->files[placeInChunk(handle)] : nullptr;
    }

    // Where a handle's slot lies in its chunk: handles that follow one
    // another lie in different cache lines, so that threads opening and
    // closing their handles at once do not take lines from each other.
    static int32_t placeInChunk(int32_t handle)
    {
        constexpr int32_t kLines = kChunkSlots / kSlotsPerLine;
        int32_t slot = handle % kChunkSlots;
        return slot % kLines * kSlotsPerLine + slot / kLines;
    }

    // Returns the chunk that holds handle, made when missing, or nullptr
    // when memory is short. Of two threads making it at once, one's stays.
    Chunk* chunkOf(int32_t handle)
    {
        std::atomic<Chunk*>& entry = chunks_[handle / kChunkSlots];
        Chunk* chunk = entry.load(std::memory_order_acquire);
        if (chunk)
            return chunk;
        Chunk* fresh = new (std::nothrow) Chunk{};
        if (!fresh)
            return nullptr;
        if (entry.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel))
            return fresh;
        delete fresh;
        return chunk;
    }

    std::atomic<Chunk*> chunks_[kChunks] = {};
};

thread_local int32_t HandleTable::lastClosed = -1;

HandleTable& handles()
{
    static HandleTable instance;
    return instance;
}

// A created file is emptied only once the open holds its lock.
int openMode(uint32_t flags)
{
    switch (flags) {
    case KRN_OPEN_READ:
        return O_RDONLY;
    case KRN_OPEN_READ_WRITE:
        return O_RDWR;
    case KRN_OPEN_CREATE:
        return O_RDWR | O_CREAT;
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

// Writes all count bytes at offset and returns how many were written, or -1
// when none were.
int64_t systemWrite(int descriptor, const uint8_t* bytes, int64_t count, int64_t offset)
{
    int64_t done = 0;
    zxkrn::beforeDiskWrite(descriptor, offset, count);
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

// Writes the gathered bytes. Returns false when the system refused them; the
// handle's edit has then failed, as it would have if the write that gave
// them had failed.
bool writeGathered(OpenFile& file)
{
    zxkrn::Range waiting = file.gathered.waiting();
    if (waiting.empty())
        return !file.gatheredWriteFailed;
    int64_t written = systemWrite(file.descriptor, file.gathered.bytes(), waiting.length(), waiting.start);
    file.gathered.clear();
    // A journaled edit ends with a sync of the file: the disk takes the
    // gathered bytes as they come, so that the sync finds most of them
    // written.
    if (journaled(file) && written > 0)
        zxkrn::startWriting(file.descriptor, waiting.start, written);
    if (written != waiting.length())
        file.gatheredWriteFailed = file.editFailed = true;
    return !file.gatheredWriteFailed;
}

// Writes the gathered bytes that lie in range, before the system reads it.
bool writeGatheredIn(OpenFile& file, zxkrn::Range range)
{
    zxkrn::Range waiting = file.gathered.waiting();
    return waiting.empty() || intersection(waiting, range).empty() ? !file.gatheredWriteFailed : writeGathered(file);
}

int64_t fileSize(int descriptor)
{
    zxkrn::FileStatus status;
    return zxkrn::fileStatus(descriptor, status) ? status.size : -1;
}

// Chooses where to refill the buffer for wanted bytes at the position. A
// read that goes on from the buffered bytes or jumps elsewhere starts the
// buffer at the position. A read just before them, as when a tail moved
// towards the file's end is read, ends the buffer where the wanted bytes
// end, so that a walk backwards also costs one system read per buffer.
int64_t windowStart(const OpenFile& file, int64_t wanted)
{
    bool justBefore = file.bufferLength > 0 && file.position < file.bufferStart &&
                      file.bufferStart - file.position <= file.bufferCapacity;
    if (!justBefore)
        return file.position;
    int64_t start = file.position + wanted - file.bufferCapacity;
    return start > 0 ? start : 0;
}

// Returns how many bytes a fill of the buffer asks for, to give wanted bytes.
int64_t fillBytes(const OpenFile& file, int64_t wanted)
{
    if (file.filled || file.sharing != Sharing::borrowed)
        return file.bufferCapacity;
    return std::min(file.bufferCapacity, std::max(wanted, kFirstSharedFill));
}

// Copies buffered bytes at the position; refills the buffer when it holds
// none, or reads straight into the caller's buffer for a large remainder.
int64_t readSome(OpenFile& file, uint8_t* out, int64_t wanted)
{
    int64_t offset = file.position - file.bufferStart;
    if (offset >= 0 && offset < file.bufferLength) {
        int64_t n = file.bufferLength - offset < wanted ? file.bufferLength - offset : wanted;
        std::memcpy(out, file.buffer + offset, static_cast<size_t>(n));
        return n;
    }
    if (wanted >= file.bufferCapacity)
        return writeGatheredIn(file, {file.position, file.position + wanted})
                   ? systemRead(file.descriptor, out, wanted, file.position)
                   : -1;
    int64_t start = windowStart(file, wanted);
    if (!writeGatheredIn(file, {start, start + file.bufferCapacity}))
        return -1;
    ssize_t got = systemRead(file.descriptor, file.buffer, fillBytes(file, wanted), start);
    file.filled = true;
    if (got <= file.position - start) {
        file.bufferLength = 0;
        return got < 0 ? got : 0;
    }
    file.bufferStart = start;
    file.bufferLength = got;
    offset = file.position - start;
    int64_t n = got - offset < wanted ? got - offset : wanted;
    std::memcpy(out, file.buffer + offset, static_cast<size_t>(n));
    return n;
}

int32_t readFile(OpenFile& file, uint8_t* out, int64_t wanted)
{
    file.lastReadAt = file.position;
    file.lastReadLength = 0;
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
    file.lastReadLength = done;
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
        std::memcpy(file.buffer + (from - file.bufferStart), bytes + (from - start),
                    static_cast<size_t>(to - from));
}

// Returns how many of count bytes the armed test faults let through at the
// position.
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

// Tells whether bytes, about to be written, are those the handle just read.
// Such a write copies them along the file, and the journal can point at the
// copy instead of keeping what it overwrites.
bool copiesLastRead(OpenFile& file, const uint8_t* bytes, int64_t count)
{
    if (!journaled(file) || count != file.lastReadLength || count > zxkrn::kLargestMovePiece || count == 0)
        return false;
    int64_t offset = file.lastReadAt - file.bufferStart;
    if (offset >= 0 && offset + count <= file.bufferLength)
        return std::memcmp(file.buffer + offset, bytes, static_cast<size_t>(count)) == 0;
    // The read refilled the buffer half-way, so its bytes are read again,
    // from the file, which holds them unless gathered bytes wait for them.
    if (!intersection(file.gathered.waiting(), {file.lastReadAt, file.lastReadAt + count}).empty())
        return false;
    std::unique_ptr<uint8_t[]> again(new (std::nothrow) uint8_t[static_cast<size_t>(count)]);
    return again && zxkrn::readFully(file.descriptor, again.get(), count, file.lastReadAt) &&
           std::memcmp(again.get(), bytes, static_cast<size_t>(count)) == 0;
}

// Accounts for the bytes a write has taken: it updates the buffer, the
// file's size as this handle knows it, the test faults' device and the
// count.
int32_t tookBytes(OpenFile& file, const uint8_t* bytes, int64_t written)
{
    zxkrn::chargeDevice(written);
    patchBuffer(file, bytes, file.position, written);
    file.position += written;
    if (file.position > file.knownSize)
        file.knownSize = file.position;
    tally(accounting().bytesWritten, written);
    return static_cast<int32_t>(written);
}

// Tells whether a write of count bytes at the position may wait with the
// gathered ones. It may only on a handle that may write, only inside the
// file, so that a full disk, which refuses a write that makes the file
// grow, refuses it at once, and with a journal only as a small piece of a
// move.
bool mayGather(const OpenFile& file, int64_t count, bool moves)
{
    return file.writable && file.position + count <= file.knownSize &&
           (!journaled(file) || (moves && count < kSmallWrite));
}

// Writes count bytes at the position at once, after the bytes that wait.
// Returns how many were written, or -1.
int64_t writeNow(OpenFile& file, const uint8_t* bytes, int64_t count)
{
    return writeGathered(file) ? systemWrite(file.descriptor, bytes, count, file.position) : -1;
}

// Gathers a write of count bytes at the position. When the waiting bytes
// are as many as may wait, they go to the file, and the write begins the
// next gathering. False when the write cannot wait, or the waiting bytes
// could not be written.
bool gather(OpenFile& file, const uint8_t* bytes, int64_t count)
{
    if (file.gathered.take(file.position, bytes, count))
        return true;
    return !file.gathered.waiting().empty() && file.gathered.follows(file.position, count) &&
           writeGathered(file) && file.gathered.take(file.position, bytes, count);
}

int32_t writeFile(OpenFile& file, const uint8_t* bytes, int64_t wanted)
{
    // File offsets are 32-bit, so no byte may go where no seek could reach it.
    if (wanted > kMaxPosition + 1 - file.position)
        wanted = kMaxPosition + 1 - file.position;
    int64_t allowed = wanted > 0 ? allowedBytes(file, wanted) : 0;
    if (allowed == 0 || file.gatheredWriteFailed)
        return -1;
    zxkrn::Range change{file.position, file.position + allowed};
    zxkrn::Move move{file.lastReadAt};
    const zxkrn::Move* moved = copiesLastRead(file, bytes, allowed) ? &move : nullptr;
    // The journal records a write before its bytes reach the file or wait.
    if (file.journal && !zxkrn::beforeWrite(*file.journal, file.descriptor, change, moved))
        return -1;
    int64_t written = allowed == wanted && mayGather(file, allowed, moved) && gather(file, bytes, allowed)
                          ? allowed
                          : writeNow(file, bytes, allowed);
    if (written < 0)
        return -1;
    if (file.journal)
        zxkrn::afterChange(*file.journal, file.descriptor, {file.position, file.position + written}, moved);
    return tookBytes(file, bytes, written);
}

int32_t cutFile(OpenFile& file)
{
    if (!writeGathered(file))
        return -1;
    zxkrn::Range change{file.position, fileSize(file.descriptor)};
    if (file.journal && !zxkrn::beforeCut(*file.journal, file.descriptor, change))
        return -1;
    zxkrn::beforeDiskCut(file.descriptor, file.position);
    int result = ftruncate(file.descriptor, file.position);
    zxkrn::diskChanged();
    if (result != 0)
        return -1;
    if (file.journal)
        zxkrn::afterChange(*file.journal, file.descriptor, change, nullptr);
    int64_t kept = file.position - file.bufferStart;
    if (kept < file.bufferLength)
        file.bufferLength = kept > 0 ? kept : 0;
    file.knownSize = file.position;
    return 0;
}

// Names, in words, the kind of a file that is not a regular one.
const char* kindInWords(zxkrn::FileKind kind)
{
    switch (kind) {
    case zxkrn::FileKind::folder:
        return "a folder";
    case zxkrn::FileKind::fifo:
        return "a FIFO";
    case zxkrn::FileKind::socket:
        return "a socket";
    case zxkrn::FileKind::device:
        return "a device";
    default:
        return "a special file";
    }
}

int32_t failOpen(int32_t result, const std::string& reason)
{
    zxkrn::reportFailure(result, reason);
    return result;
}

// Explains why the system refused to open the name. A socket, a device
// without its driver and a folder opened for writing (on Windows any
// folder) are not regular files.
int32_t refusedOpen(const char* name, int error)
{
    zxkrn::FileStatus status;
    if ((error == ENXIO || error == EISDIR || error == EOPNOTSUPP || error == EACCES) &&
        zxkrn::nameStatus(name, status) && status.kind != zxkrn::FileKind::regular &&
        status.kind != zxkrn::FileKind::link)
        return failOpen(KRN_FILE_NOT_REGULAR, kindInWords(status.kind));
    return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(error));
}

// Reads the status of a file just opened and refuses anything but a
// regular file. An update takes the file's lock first, so that the status
// it reads, the size above all, stays true while it holds the lock; a
// lock refused to something that is not a regular file (a pipe on
// Windows) is still reported as not regular. Returns 0 or a KRN_FILE_*
// result.
int32_t checkOpened(int descriptor, uint32_t flags, zxkrn::FileStatus& status)
{
    if (flags != KRN_OPEN_READ)
        zxkrn::pauseAt(KRN_PAUSE_OPENED);
    const bool locked = flags == KRN_OPEN_READ || zxkrn::lockExclusive(descriptor);
    const int lockError = errno;
    if (!zxkrn::fileStatus(descriptor, status))
        return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(errno));
    if (status.kind != zxkrn::FileKind::regular)
        return failOpen(KRN_FILE_NOT_REGULAR, kindInWords(status.kind));
    if (!locked)
        return lockError == EWOULDBLOCK
                   ? failOpen(KRN_FILE_BUSY, "")
                   : failOpen(KRN_FILE_FAILED, "cannot lock the file: " + zxkrn::systemReason(lockError));
    return 0;
}

// Opens the regular file of name with flags, locked for an update, and
// returns its descriptor, or a KRN_FILE_* result. Opening never waits: a
// FIFO opens at once and is then refused.
int openRegular(const char* name, uint32_t flags, uint32_t permission, zxkrn::FileStatus& status)
{
    int descriptor;
    do {
        descriptor = zxkrn::openFile(name, openMode(flags) | O_CLOEXEC | O_NONBLOCK, creationMode(permission));
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return refusedOpen(name, errno);
    const int32_t refused = checkOpened(descriptor, flags, status);
    if (refused < 0) {
        close(descriptor);
        return refused;
    }
    return descriptor;
}

// Empties a file opened for creation; status, read under the lock, says
// whether it holds bytes. A file that is empty already is left alone:
// truncating it changes nothing but its times, and costs the file system
// a transaction that takes longer than the whole save of a small page.
// Returns 0 or a KRN_FILE_* result.
int32_t emptyCreatedFile(int descriptor, zxkrn::FileStatus& status)
{
    if (status.size == 0)
        return 0;
    zxkrn::beforeDiskCut(descriptor, 0);
    if (ftruncate(descriptor, 0) != 0)
        return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(errno));
    zxkrn::diskChanged();
    status.size = 0;
    return 0;
}

// Makes the file of an open ready, an update's lock already held: put back
// from the journal of an unfinished edit, emptied for a creation. Returns 0
// or a KRN_FILE_* result.
int32_t prepareFile(const char* name, uint32_t flags, int descriptor, zxkrn::FileStatus& status,
                    bool& nameTaken)
{
    bool update = flags != KRN_OPEN_READ;
    zxkrn::RecoveryOutcome outcome = zxkrn::recoverFile(name, descriptor, status, update);
    switch (outcome.result) {
    case zxkrn::Recovery::busy:
        return failOpen(KRN_FILE_BUSY, "");
    case zxkrn::Recovery::failed:
        return failOpen(KRN_FILE_UNFINISHED_EDIT, outcome.reason);
    case zxkrn::Recovery::rolledBack:
        zxkrn::fileStatus(descriptor, status);
        break;
    case zxkrn::Recovery::nothing:
        break;
    }
    nameTaken = outcome.nameTaken;
    return flags == KRN_OPEN_CREATE ? emptyCreatedFile(descriptor, status) : 0;
}

// Opens the file for reading through the descriptor that another
// read-only handle of the same file holds, at the cost of one look at the
// name and one at the journal's name. Returns the descriptor, or -1 when
// the name names no such file or anything has the journal's name; the open
// then goes the usual way, which looks at the journal again and deals with
// it.
int borrowForReading(const char* name, zxkrn::FileStatus& status)
{
    if (!zxkrn::anyDescriptorShared() || !zxkrn::targetStatus(name, status))
        return -1;
    int descriptor = zxkrn::borrowDescriptor(status);
    if (descriptor >= 0 && zxkrn::journalMayBeBeside(name)) {
        zxkrn::releaseDescriptor(descriptor, status);
        return -1;
    }
    return descriptor;
}

// Closes the descriptor of a handle, or leaves it to the handles that share it.
int closeDescriptor(int descriptor, Sharing sharing, const zxkrn::FileStatus& status)
{
    return sharing == Sharing::own ? close(descriptor) : zxkrn::releaseDescriptor(descriptor, status);
}

// Opens the file that name names and makes it ready as flags ask. Returns
// its descriptor, or a KRN_FILE_* result; sharing receives how the
// descriptor is shared with other read-only handles.
int openDescriptor(const char* name, uint32_t flags, uint32_t permission, zxkrn::FileStatus& status,
                   bool& nameTaken, Sharing& sharing)
{
    int descriptor = flags == KRN_OPEN_READ ? borrowForReading(name, status) : -1;
    sharing = descriptor >= 0 ? Sharing::borrowed : Sharing::own;
    if (descriptor >= 0)
        return descriptor;
    descriptor = openRegular(name, flags, permission, status);
    if (descriptor < 0)
        return descriptor;
    int32_t refused = prepareFile(name, flags, descriptor, status, nameTaken);
    if (refused < 0) {
        close(descriptor);
        return refused;
    }
    if (flags == KRN_OPEN_READ && zxkrn::shareDescriptor(descriptor, status))
        sharing = Sharing::lent;
    return descriptor;
}

} // namespace

extern "C" {

ZXKRN_API int32_t krnFileOpen(const char* name, uint32_t flags, uint32_t permission)
{
    if (!zxkrn::openAllowed())
        return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(EIO));
    if (!name || openMode(flags) < 0)
        return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(EINVAL));
    zxkrn::FileStatus status;
    bool nameTaken = false;
    Sharing sharing = Sharing::own;
    int descriptor = openDescriptor(name, flags, permission, status, nameTaken, sharing);
    if (descriptor < 0)
        return descriptor;
    std::unique_ptr<OpenFile> file(new (std::nothrow) OpenFile);
    if (!file || !takeBuffer(*file, flags, status)) {
        closeDescriptor(descriptor, sharing, status);
        return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(ENOMEM));
    }
    file->descriptor = descriptor;
    file->sharing = sharing;
    file->status = status;
    file->writable = flags != KRN_OPEN_READ;
    file->knownSize = status.size;
    // An emptied file has no bytes of its own to keep.
    if (flags == KRN_OPEN_READ_WRITE) {
        file->journal = zxkrn::planJournal(name, status, nameTaken);
        file->journal->sendGathered = [open = file.get()] { return writeGathered(*open); };
    }
    int32_t handle = handles().add(std::move(file));
    if (handle < 0) {
        closeDescriptor(descriptor, sharing, status);
        return failOpen(KRN_FILE_FAILED, zxkrn::systemReason(EMFILE));
    }
    tally(accounting().openFiles);
    return handle;
}

ZXKRN_API int32_t krnFileClose(int32_t file)
{
    std::unique_ptr<OpenFile> closing = handles().take(file);
    if (!closing)
        return -1;
    bool written = writeGathered(*closing);
    bool finished = !closing->journal ||
                    zxkrn::finishJournal(*closing->journal, closing->descriptor, closing->editFailed);
    int result = closeDescriptor(closing->descriptor, closing->sharing, closing->status);
    tally(accounting().openFiles, -1);
    return result == 0 && written && finished ? 0 : -1;
}

ZXKRN_API int32_t krnFileJournaled(int32_t file)
{
    OpenFile* open = handles().find(file);
    if (!open)
        return -1;
    return open->journal ? open->journal->state : KRN_JOURNAL_NONE;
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
        open->knownSize = base;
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
