// A journal's name is in a folder that others may write, so the kernel
// trusts what it finds there only once every check below has passed on the
// open journal itself. It never opens a link, a FIFO or a folder as a
// journal, never applies a journal of another user or one that others may
// change, and applies a journal only to the file its header names, through
// the descriptor the open already holds, never by name.
#include "kernel/recovery.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/faults.h"
#include "kernel/journal.h"
#include "kernel/journal_format.h"
#include "kernel/journal_io.h"
#include "kernel/rollback.h"
#include "kernel/testing.h"

namespace zxkrn {
namespace {

enum class Verdict {
    none,     // nothing has the journal's name (any more)
    foreign,  // something that is not this file's journal
    cutShort, // a journal of this owner whose header was never completed
    apply,
    cannot, // this file's journal, which cannot be applied
};

// A journal that was found beside the file and checked, and is open for
// reading.
struct Found {
    int descriptor = -1;
    JournalHeader header;
    int64_t headerBytes = 0;
    std::vector<JournalRecord> records;
    ~Found()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
};

bool trusted(const FileStatus& journal, const FileStatus& file)
{
    return journal.kind == FileKind::regular && journal.links == 1 && trustedOwner(journal, file);
}

bool nothingThere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

Verdict cannot(std::string& reason, const std::string& why)
{
    reason = why;
    return Verdict::cannot;
}

// Opens what has the journal's name if it may be this file's journal.
Verdict openCandidate(const std::string& path, const FileStatus& file, Found& found, std::string& reason)
{
    FileStatus named;
    if (!nameStatus(path.c_str(), named))
        return nothingThere(errno) ? Verdict::none : cannot(reason, "its journal cannot be looked at: " + systemReason(errno));
    if (!trusted(named, file))
        return Verdict::foreign;
    found.descriptor = openFile(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (found.descriptor < 0) {
        if (nothingThere(errno))
            return Verdict::none;
        if (errno == ELOOP)
            return Verdict::foreign;
        return cannot(reason, "its journal cannot be read: " + systemReason(errno));
    }
    // The name may have changed hands between the look and the open: the
    // open journal itself must pass.
    FileStatus opened;
    if (!fileStatus(found.descriptor, opened))
        return cannot(reason, "its journal cannot be read: " + systemReason(errno));
    if (opened.links == 0)
        return Verdict::none; // removed by the edit that made it, which finished
    if (!sameFile(opened, named) || !trusted(opened, file))
        return Verdict::foreign;
    return Verdict::apply;
}

Verdict examine(const std::string& path, int descriptor, const FileStatus& file, Found& found,
                std::string& reason)
{
    Verdict candidate = openCandidate(path, file, found, reason);
    if (candidate != Verdict::apply)
        return candidate;
    std::vector<uint8_t> bytes(kLargestHeader);
    ssize_t got = readAt(found.descriptor, bytes.data(), bytes.size(), 0);
    if (got < 0)
        return cannot(reason, "its journal cannot be read: " + systemReason(errno));
    HeaderVerdict kind = decodeHeader(bytes.data(), got, found.header, found.headerBytes);
    switch (kind) {
    case HeaderVerdict::notOurs:
        return Verdict::foreign;
    case HeaderVerdict::cutShort:
        return Verdict::cutShort;
    case HeaderVerdict::otherVersion:
        return cannot(reason, "its journal was made by another version of zxgif");
    case HeaderVerdict::whole:
    case HeaderVerdict::impossible:
        break;
    }
    const JournalHeader& header = found.header;
    if (header.device != file.device || header.identity != file.identity || header.birth != fileBirth(descriptor))
        return Verdict::foreign;
    if (kind == HeaderVerdict::impossible)
        return cannot(reason, "its journal is damaged: it gives the file an impossible length");
    switch (readJournal(found.descriptor, header, found.headerBytes, descriptor, found.records, reason)) {
    case Fit::applies:
        return Verdict::apply;
    case Fit::notThisFile:
        return Verdict::foreign;
    case Fit::damaged:
    case Fit::unreadable:
        break;
    }
    return Verdict::cannot;
}

// Puts the file back through a descriptor of the open file, never by name.
bool rollBack(int descriptor, const Found& found, std::string& reason)
{
    int file = reopenForWriting(descriptor);
    if (file < 0) {
        reason = "the file cannot be written: " + systemReason(errno);
        return false;
    }
    bool done = applyJournal(found.descriptor, file, found.header, found.records, reason);
    close(file);
    return done;
}

RecoveryOutcome decide(const std::string& path, int descriptor, const FileStatus& file, bool editing)
{
    RecoveryOutcome outcome;
    Found found;
    switch (examine(path, descriptor, file, found, outcome.reason)) {
    case Verdict::none:
        return outcome;
    case Verdict::foreign:
        outcome.nameTaken = true;
        return outcome;
    case Verdict::cutShort:
        // Made and never completed: the edit changed nothing. It is this
        // owner's, and only an editor, holding the lock, removes it.
        outcome.nameTaken = !editing || !removeJournal(path, found.descriptor);
        return outcome;
    case Verdict::cannot:
        outcome.result = Recovery::failed;
        return outcome;
    case Verdict::apply:
        break;
    }
    pauseAt(KRN_PAUSE_JOURNAL_CHECKED);
    if (!rollBack(descriptor, found, outcome.reason)) {
        outcome.result = Recovery::failed;
        return outcome;
    }
    pauseAt(KRN_PAUSE_ROLLED_BACK);
    // The file is whole again: a journal that cannot be removed now is
    // applied again, to the same effect, by the next open.
    removeJournal(path, found.descriptor);
    outcome.result = Recovery::rolledBack;
    return outcome;
}

} // namespace

bool journalMayBeBeside(const char* name)
{
    // Every open makes this look, so a name of usual length gets the
    // journal's name on the stack rather than from the heap.
    char shortPath[1024];
    std::string longPath;
    const char* path = shortPath;
    const size_t length = std::strlen(name);
    const size_t suffixBytes = std::strlen(kJournalSuffix) + 1;
    if (length + suffixBytes <= sizeof shortPath) {
        std::memcpy(shortPath, name, length);
        std::memcpy(shortPath + length, kJournalSuffix, suffixBytes);
    } else {
        longPath = journalPathOf(name);
        path = longPath.c_str();
    }
    FileStatus named;
    return nameStatus(path, named) || !nothingThere(errno);
}

RecoveryOutcome recoverFile(const char* name, int descriptor, const FileStatus& file, bool locked)
{
    // Nearly every open finds nothing here, so this one look is all that
    // recovery costs it.
    if (!journalMayBeBeside(name))
        return {};
    std::string path = journalPathOf(name);
    pauseAt(KRN_PAUSE_JOURNAL_FOUND);
    if (!locked && !lockExclusive(descriptor))
        return {Recovery::busy, false, ""};
    pauseAt(KRN_PAUSE_FILE_LOCKED);
    RecoveryOutcome outcome = decide(path, descriptor, file, locked);
    if (!locked)
        unlock(descriptor);
    return outcome;
}

} // namespace zxkrn
