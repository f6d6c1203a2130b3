#include "kernel/journal_io.h"

#include <cerrno>
#include <cstring>

#include "kernel/faults.h"
#include "kernel/system.h"

namespace zxkrn {

namespace {

// Calls transfer, which reads or writes once, until count bytes at offset
// have moved, and calls it again after an interrupted call. A call that
// moves nothing fails the whole, with errno set to nothingMoved.
template <typename Transfer>
bool transferFully(int64_t count, int64_t offset, int nothingMoved, Transfer transfer)
{
    for (int64_t done = 0; done < count;) {
        ssize_t moved = transfer(done, static_cast<size_t>(count - done), offset + done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved == 0)
            errno = nothingMoved;
        if (moved <= 0)
            return false;
        done += moved;
    }
    return true;
}

} // namespace

bool readFully(int descriptor, uint8_t* bytes, int64_t count, int64_t offset)
{
    // A read that finds nothing means that the bytes a record names are missing.
    return transferFully(count, offset, EIO, [&](int64_t done, size_t left, int64_t at) {
        return readAt(descriptor, bytes + done, left, at);
    });
}

bool writeFully(int descriptor, const uint8_t* bytes, int64_t count, int64_t offset)
{
    beforeDiskWrite(descriptor, offset, count);
    return transferFully(count, offset, ENOSPC, [&](int64_t done, size_t left, int64_t at) {
        ssize_t put = writeAt(descriptor, bytes + done, left, at);
        tally(accounting().journalWrites);
        if (put > 0)
            tally(accounting().journalBytes, put);
        diskChanged();
        return put;
    });
}

bool cutTo(int descriptor, int64_t length)
{
    beforeDiskCut(descriptor, length);
    int result = ftruncate(descriptor, length);
    diskChanged();
    return result == 0;
}

bool syncData(int descriptor)
{
    int result = !syncAllowed()        ? -1
                 : syncsReachTheDisk() ? syncFileData(descriptor)
                                       : 0;
    if (result == 0)
        afterDiskSync(descriptor);
    tally(accounting().syncs);
    diskChanged();
    return result == 0;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of(kFolderSeparators);
    if (slash == std::string::npos)
        return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

bool syncFolderOf(const std::string& path)
{
    bool synced = syncAllowed() && (!syncsReachTheDisk() || syncFolder(folderOf(path)));
    tally(accounting().syncs);
    diskChanged();
    return synced;
}

bool removeJournal(const std::string& path, int descriptor)
{
    FileStatus named, ours;
    // Whatever took the name since is not ours to remove.
    if (!nameStatus(path.c_str(), named) || !fileStatus(descriptor, ours) || !sameFile(named, ours))
        return true;
    int result = unlink(path.c_str());
    diskChanged();
    if (result != 0 && errno != ENOENT)
        return false;
    // The file is synced whole by now; a folder that will not sync its
    // entries can at worst bring the journal back after a power loss, and
    // the next open then puts the old file back: one of the two states.
    syncFolderOf(path);
    return true;
}

std::string systemReason(int error)
{
    return std::strerror(error);
}

} // namespace zxkrn
