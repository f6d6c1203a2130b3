// The undo journal. Its layout, numbers little-endian:
//
//   header  "ZXUNDO\0\1", the file's inode (8 bytes), the file's length at
//           open (8), a check of those 24 bytes (8)
//   record  offset (8), length (8), the original bytes, a check (8) of the
//           record's first 16 bytes and its bytes, seeded with the header's
//
// A header that does not check is the trace of a journal cut short while it
// was made, before the file was touched: it is removed. Records are applied
// up to the first that does not check: that one was cut short, and the range
// it was to keep was not yet overwritten. The journal holds offsets only; its
// own path comes from the file's name, never from what it contains.
#include "kernel/journal.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/faults.h"
#include "kernel/system.h"

namespace zxkrn {
namespace {

constexpr uint8_t kMagic[8] = {'Z', 'X', 'U', 'N', 'D', 'O', 0, 1};
constexpr int64_t kHeaderBytes = 32;
constexpr int64_t kRecordHeadBytes = 16;
constexpr int64_t kCheckBytes = 8;
constexpr int64_t kScratchBytes = 1 << 20;
// The journal keeps at least this much at a time, and more as an edit goes
// on, so that an edit that moves a file's tail in small pieces syncs the
// journal a few dozen times, not once per piece.
constexpr int64_t kMinRecordBytes = 64 * 1024;
constexpr int64_t kMaxRecordBytes = 64 * 1024 * 1024;

std::atomic<bool>& enabledFlag()
{
    static std::atomic<bool> enabled{true};
    return enabled;
}

// FNV-1a, 64-bit: finds a record cut short or a header of another kind.
uint64_t checkOf(const uint8_t* bytes, int64_t count, uint64_t check = 0xcbf29ce484222325u)
{
    for (int64_t i = 0; i < count; ++i) {
        check ^= bytes[i];
        check *= 0x100000001b3u;
    }
    return check;
}

void putNumber(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getNumber(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

bool readFully(int descriptor, uint8_t* bytes, int64_t count, int64_t offset)
{
    while (count > 0) {
        ssize_t got = readAt(descriptor, bytes, static_cast<size_t>(count), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= got;
        offset += got;
    }
    return true;
}

// Writes to a journal or, rolling back, to the file; every system write is a
// change on disk.
bool writeFully(int descriptor, const uint8_t* bytes, int64_t count, int64_t offset)
{
    while (count > 0) {
        ssize_t put = writeAt(descriptor, bytes, static_cast<size_t>(count), offset);
        tally(accounting().journalWrites);
        if (put > 0)
            tally(accounting().journalBytes, put);
        diskChanged();
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        count -= put;
        offset += put;
    }
    return true;
}

bool syncData(int descriptor)
{
    int result = syncsReachTheDisk() ? syncFileData(descriptor) : 0;
    tally(accounting().syncs);
    diskChanged();
    return result == 0;
}

// Makes a new journal's name in its folder last across a power loss.
bool syncFolderOf(const std::string& path)
{
    size_t slash = path.find_last_of(kFolderSeparators);
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    bool synced = !syncsReachTheDisk() || syncFolder(folder);
    tally(accounting().syncs);
    diskChanged();
    return synced;
}

bool removeJournalFile(const std::string& path)
{
    int result = unlink(path.c_str());
    diskChanged();
    return result == 0 || errno == ENOENT;
}

std::string journalPathOf(const char* name)
{
    return std::string(name) + kJournalSuffix;
}

struct Header {
    uint64_t inode;
    int64_t originalLength;
    uint64_t check;
};

void encodeHeader(uint8_t* out, uint64_t inode, int64_t originalLength)
{
    std::memcpy(out, kMagic, sizeof kMagic);
    putNumber(out + 8, inode);
    putNumber(out + 16, static_cast<uint64_t>(originalLength));
    putNumber(out + 24, checkOf(out, 24));
}

enum class Verdict {
    notOurs,  // some other file has the journal's name: left alone
    cutShort, // made but never completed: the file was not touched
    stale,    // the journal of another file of that name
    apply,
};

Verdict examine(int journal, uint64_t inode, Header& header)
{
    FileStatus status;
    if (!fileStatus(journal, status) || !status.regular)
        return Verdict::notOurs;
    uint8_t bytes[kHeaderBytes] = {};
    int64_t have = status.size < kHeaderBytes ? status.size : kHeaderBytes;
    if (have > 0 && !readFully(journal, bytes, have, 0))
        return Verdict::notOurs;
    int64_t magicHave = have < 8 ? have : 8;
    if (std::memcmp(bytes, kMagic, static_cast<size_t>(magicHave)) != 0)
        return Verdict::notOurs;
    if (have < kHeaderBytes || getNumber(bytes + 24) != checkOf(bytes, 24))
        return Verdict::cutShort;
    header.inode = getNumber(bytes + 8);
    header.originalLength = static_cast<int64_t>(getNumber(bytes + 16));
    header.check = getNumber(bytes + 24);
    if (header.inode != inode || header.originalLength < 0)
        return Verdict::stale;
    return Verdict::apply;
}

struct Record {
    int64_t at; // where its bytes are in the journal
    int64_t offset;
    int64_t length;
};

// The records that check, in order, up to the first that does not.
bool completeRecords(int journal, const Header& header, uint8_t* scratch,
                     std::vector<Record>& records)
{
    FileStatus status;
    if (!fileStatus(journal, status))
        return false;
    int64_t at = kHeaderBytes;
    uint8_t head[kRecordHeadBytes];
    uint8_t tail[kCheckBytes];
    while (at + kRecordHeadBytes + kCheckBytes <= status.size) {
        if (!readFully(journal, head, kRecordHeadBytes, at))
            return false;
        int64_t offset = static_cast<int64_t>(getNumber(head));
        int64_t length = static_cast<int64_t>(getNumber(head + 8));
        int64_t bytesAt = at + kRecordHeadBytes;
        if (offset < 0 || length <= 0 || length > header.originalLength ||
            offset > header.originalLength - length ||
            length > status.size - bytesAt - kCheckBytes)
            break;
        uint64_t check = checkOf(head, kRecordHeadBytes, header.check);
        for (int64_t done = 0; done < length;) {
            int64_t n = length - done < kScratchBytes ? length - done : kScratchBytes;
            if (!readFully(journal, scratch, n, bytesAt + done))
                return false;
            check = checkOf(scratch, n, check);
            done += n;
        }
        if (!readFully(journal, tail, kCheckBytes, bytesAt + length))
            return false;
        if (getNumber(tail) != check)
            break;
        records.push_back({bytesAt, offset, length});
        at = bytesAt + length + kCheckBytes;
    }
    return true;
}

// Puts the file back as the journal describes it and syncs it.
bool rollBack(int journal, int file, const Header& header)
{
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchBytes]);
    std::vector<Record> records;
    if (!scratch || !completeRecords(journal, header, scratch.get(), records))
        return false;
    for (const Record& record : records) {
        for (int64_t done = 0; done < record.length;) {
            int64_t n = record.length - done < kScratchBytes ? record.length - done : kScratchBytes;
            if (!readFully(journal, scratch.get(), n, record.at + done) ||
                !writeFully(file, scratch.get(), n, record.offset + done))
                return false;
            done += n;
        }
    }
    int cut = ftruncate(file, header.originalLength);
    diskChanged();
    return cut == 0 && syncData(file);
}

// Header, then records, each record ending with its check.
bool appendRecord(Journal& journal, int file, int64_t offset, int64_t length)
{
    uint8_t head[kRecordHeadBytes];
    putNumber(head, static_cast<uint64_t>(offset));
    putNumber(head + 8, static_cast<uint64_t>(length));
    uint64_t check = checkOf(head, kRecordHeadBytes, journal.headerCheck);
    int64_t at = journal.length;
    if (!writeFully(journal.descriptor, head, kRecordHeadBytes, at))
        return false;
    at += kRecordHeadBytes;
    for (int64_t done = 0; done < length;) {
        int64_t n = length - done < kScratchBytes ? length - done : kScratchBytes;
        if (!readFully(file, journal.scratch.get(), n, offset + done))
            return false;
        check = checkOf(journal.scratch.get(), n, check);
        if (!writeFully(journal.descriptor, journal.scratch.get(), n, at))
            return false;
        at += n;
        done += n;
    }
    uint8_t tail[kCheckBytes];
    putNumber(tail, check);
    if (!writeFully(journal.descriptor, tail, kCheckBytes, at))
        return false;
    journal.length = at + kCheckBytes;
    return true;
}

// Makes the journal with its header; the lock on it tells a later open, of
// this process or another, that the edit is under way.
bool createJournal(Journal& journal)
{
    if (!journal.scratch)
        journal.scratch.reset(new (std::nothrow) uint8_t[kScratchBytes]);
    if (!journal.scratch)
        return false;
    int descriptor = openFile(journal.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    uint8_t header[kHeaderBytes];
    encodeHeader(header, journal.inode, journal.originalLength);
    if (!lockExclusive(descriptor) || !writeFully(descriptor, header, kHeaderBytes, 0)) {
        close(descriptor);
        removeJournalFile(journal.path);
        return false;
    }
    journal.descriptor = descriptor;
    journal.headerCheck = getNumber(header + 24);
    journal.length = kHeaderBytes;
    return true;
}

struct Range {
    int64_t start;
    int64_t end;
};

// The range of not yet kept bytes, below the original length, that holds
// the first such byte at or after at (empty when there is none): from the
// end of the kept range at or before at to the start of the next one.
Range unkeptAround(const Journal& journal, int64_t at)
{
    auto next = journal.kept.upper_bound(at);
    int64_t start = next == journal.kept.begin() ? 0 : std::prev(next)->second;
    int64_t end = next == journal.kept.end() ? journal.originalLength : next->first;
    if (end > journal.originalLength)
        end = journal.originalLength;
    return {start < end ? start : end, end};
}

// What to keep for a piece of not yet kept bytes: the piece, widened within
// its unkept range in the direction the edit walks.
Range widen(const Journal& journal, Range piece, Range unkept)
{
    int64_t grow = journal.keptBytes < kMinRecordBytes   ? kMinRecordBytes
                   : journal.keptBytes > kMaxRecordBytes ? kMaxRecordBytes
                                                         : journal.keptBytes;
    if (piece.end - piece.start >= grow)
        return piece;
    if (piece.end == journal.lastStart) {
        int64_t start = piece.end - grow;
        return {start > unkept.start ? start : unkept.start, piece.end};
    }
    int64_t end = piece.start + grow;
    return {piece.start, end < unkept.end ? end : unkept.end};
}

void markKept(Journal& journal, Range range)
{
    int64_t start = range.start;
    int64_t end = range.end;
    auto next = journal.kept.lower_bound(start);
    if (next != journal.kept.begin() && std::prev(next)->second == start) {
        --next;
        start = next->first;
        next = journal.kept.erase(next);
    }
    if (next != journal.kept.end() && next->first == end) {
        end = next->second;
        journal.kept.erase(next);
    }
    journal.kept[start] = end;
    journal.keptBytes += range.end - range.start;
    journal.lastStart = range.start;
}

} // namespace

bool journalEnabled()
{
    return enabledFlag().load(std::memory_order_relaxed);
}

void setJournalEnabled(bool enabled)
{
    enabledFlag().store(enabled, std::memory_order_relaxed);
}

bool recoverFile(const char* name, int descriptor, const FileStatus* status, bool creating)
{
    if (!status || !status->regular)
        return true;
    std::string path = journalPathOf(name);
    // Nearly every open finds no journal; asking whether the name exists is
    // cheaper than a failing open, which sets up a file first.
    if (!nameExists(path.c_str()))
        return true;
    int journal = openFile(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (journal < 0)
        return true;
    // A journal locked by a handle still open belongs to an edit under way.
    if (!lockExclusive(journal)) {
        close(journal);
        return true;
    }
    Header header{};
    Verdict verdict = examine(journal, status->identity, header);
    bool recovered = true;
    if (verdict == Verdict::apply && !creating) {
        int writable = writableDescriptor(name, descriptor, *status);
        recovered = writable >= 0 && rollBack(journal, writable, header);
        if (writable >= 0)
            close(writable);
    }
    if (verdict != Verdict::notOurs && recovered)
        recovered = removeJournalFile(path);
    close(journal);
    return recovered;
}

std::unique_ptr<Journal> openJournal(const char* name, int descriptor)
{
    FileStatus file;
    if (!journalEnabled() || !fileStatus(descriptor, file) || !file.regular)
        return nullptr;
    auto journal = std::make_unique<Journal>();
    journal->path = journalPathOf(name);
    journal->inode = file.identity;
    journal->originalLength = file.size;
    return journal;
}

bool keepBeforeChange(Journal& journal, int fileDescriptor, int64_t start, int64_t end)
{
    bool created = false;
    if (journal.descriptor < 0) {
        if (!createJournal(journal))
            return false;
        created = true;
    }
    if (end > journal.originalLength)
        end = journal.originalLength;
    int64_t lengthBefore = journal.length;
    std::vector<Range> records;
    bool written = true;
    for (int64_t at = start; written && at < end;) {
        Range unkept = unkeptAround(journal, at);
        Range piece = {at > unkept.start ? at : unkept.start, end < unkept.end ? end : unkept.end};
        if (piece.start >= piece.end)
            break;
        Range record = widen(journal, piece, unkept);
        written = appendRecord(journal, fileDescriptor, record.start, record.end - record.start);
        records.push_back(record);
        at = record.end;
    }
    if (written && (created || !records.empty()))
        written = syncData(journal.descriptor) && (!created || syncFolderOf(journal.path));
    if (!written) {
        // What was not synced is no record: the journal goes back to its
        // last synced length.
        journal.length = lengthBefore;
        int cut = ftruncate(journal.descriptor, lengthBefore);
        (void)cut;
        diskChanged();
        return false;
    }
    for (Range record : records)
        markKept(journal, record);
    return true;
}

bool finishJournal(Journal& journal, int fileDescriptor, bool rollBackEdit)
{
    if (journal.descriptor < 0)
        return true;
    bool done;
    if (rollBackEdit) {
        Header header{journal.inode, journal.originalLength, journal.headerCheck};
        done = rollBack(journal.descriptor, fileDescriptor, header);
    } else {
        done = syncData(fileDescriptor);
    }
    if (done)
        done = removeJournalFile(journal.path);
    close(journal.descriptor);
    journal.descriptor = -1;
    return done;
}

} // namespace zxkrn
