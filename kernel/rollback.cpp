// The order of a roll-back: last record first, as long as undoing a record
// writes over no copy that a record not yet undone still needs; such a
// record waits until that one is undone. A copy record is undone by
// copying its copy back, and only when the copy has its check; one whose
// bytes already have it is undone already (put back by a later record, or
// never changed). So a roll-back cut short and begun again does the same.
// The file is synced before the roll-back writes anything, and again before
// it writes over the copy of a record it has put back since the last sync:
// a power loss then never takes both the bytes put back and their copy.
#include "kernel/rollback.h"

#include <cerrno>
#include <map>
#include <memory>
#include <new>

#include "kernel/journal_io.h"
#include "kernel/ranges.h"
#include "kernel/system.h"

namespace zxkrn {
namespace {

constexpr int64_t kScratchBytes = 1 << 20;

struct Reader {
    int journal;
    int64_t journalSize;
    const JournalHeader& header;
    uint8_t* scratch;
};

// Computes the check of a record's head and, for a kept record, its bytes.
bool checkOfRecord(const Reader& in, const uint8_t* head, const RecordHead& record, int64_t bytesAt,
                   uint64_t& value)
{
    Check check(in.header.check);
    check.add(head, kRecordHeadBytes);
    if (record.kind == RecordKind::kept) {
        for (int64_t done = 0; done < record.length;) {
            int64_t n = record.length - done < kScratchBytes ? record.length - done : kScratchBytes;
            if (!readFully(in.journal, in.scratch, n, bytesAt + done))
                return false;
            check.add(in.scratch, static_cast<size_t>(n));
            done += n;
        }
    }
    value = check.value();
    return true;
}

// Explains why a record that checks cannot be right, or returns nullptr when
// it can be.
const char* flawOf(const RecordHead& record, int64_t originalLength)
{
    if (record.at < 0 || record.length <= 0 || record.at > originalLength - record.length)
        return "a record reaches outside the file as it was";
    if (record.kind == RecordKind::copy) {
        int64_t distance = record.from > record.at ? record.from - record.at : record.at - record.from;
        if (record.from < 0 || record.from > kLargestFile - record.length || distance < record.length)
            return "a copy record names impossible bytes";
    }
    return nullptr;
}

// Reads the record at at; returns false at the end of what checks.
bool nextRecord(const Reader& in, int64_t at, JournalRecord& out, int64_t& next, bool& readFailed)
{
    uint8_t head[kRecordHeadBytes];
    uint8_t tail[kRecordTailBytes];
    if (at > in.journalSize - kRecordHeadBytes - kRecordTailBytes)
        return false;
    if (!readFully(in.journal, head, kRecordHeadBytes, at)) {
        readFailed = true;
        return false;
    }
    RecordHead record;
    if (!decodeRecordHead(head, record))
        return false;
    int64_t bytesAt = at + kRecordHeadBytes;
    int64_t bytes = record.kind == RecordKind::kept ? record.length : 0;
    if (bytes < 0 || bytes > in.journalSize - bytesAt - kRecordTailBytes)
        return false;
    uint64_t check = 0;
    if (!checkOfRecord(in, head, record, bytesAt, check) ||
        !readFully(in.journal, tail, kRecordTailBytes, bytesAt + bytes)) {
        readFailed = true;
        return false;
    }
    if (getNumber(tail) != check)
        return false;
    out = {record, bytesAt};
    next = bytesAt + bytes + kRecordTailBytes;
    return true;
}

// Tells whether the file's bytes that no record covers are those the
// journal sampled when the edit began; if not, the file was replaced or
// rewritten since. Bytes past the file's end are for the check that the records hold
// what the file lost at its end.
bool samplesFit(int file, int64_t size, const JournalHeader& header, const RangeSet& covered)
{
    size_t sample = 0;
    for (const Spot& spot : sampleSpots(header.originalLength)) {
        uint8_t now[kLargestSamples];
        ssize_t got = readAt(file, now, static_cast<size_t>(spot.length), spot.offset);
        Range inFile = intersection({spot.offset, spot.offset + spot.length}, {0, size});
        std::vector<Range> untouched = inFile.empty() ? std::vector<Range>{} : covered.gapsIn(inFile);
        for (Range part : untouched) {
            for (int64_t at = part.start; at < part.end; ++at) {
                int64_t i = at - spot.offset;
                if (got <= i || now[i] != header.samples[sample + static_cast<size_t>(i)])
                    return false;
            }
        }
        sample += static_cast<size_t>(spot.length);
    }
    return true;
}

// Tells whether the file's bytes [at, at + length) have the check.
bool bytesHaveCheck(int file, int64_t at, int64_t length, uint64_t value, uint8_t* scratch)
{
    Check check(kBytesCheckSeed);
    for (int64_t done = 0; done < length;) {
        int64_t n = length - done < kScratchBytes ? length - done : kScratchBytes;
        if (!readFully(file, scratch, n, at + done))
            return false;
        check.add(scratch, static_cast<size_t>(n));
        done += n;
    }
    return check.value() == value;
}

bool copyBytes(int from, int64_t fromAt, int to, int64_t toAt, int64_t count, uint8_t* scratch)
{
    for (int64_t done = 0; done < count;) {
        int64_t n = count - done < kScratchBytes ? count - done : kScratchBytes;
        if (!readFully(from, scratch, n, fromAt + done) || !writeFully(to, scratch, n, toAt + done))
            return false;
        done += n;
    }
    return true;
}

// A roll-back under way: the state of each record, and what the file's
// bytes are.
struct Undoing {
    int journal;
    int file;
    const std::vector<JournalRecord>& records;
    uint8_t* scratch;
    std::vector<bool> done;
    std::vector<bool> copyWhole;           // a copy record's copy has its check
    std::multimap<int64_t, size_t> needed; // copies still to be copied back, by start: the record
    RangeSet released;                     // copies of records put back since the file's last sync
};

bool isCopy(const JournalRecord& record)
{
    return record.head.kind == RecordKind::copy;
}

Range originalOf(const JournalRecord& record)
{
    return {record.head.at, record.head.at + record.head.length};
}

Range copyOf(const JournalRecord& record)
{
    return {record.head.from, record.head.from + record.head.length};
}

// Tells whether undoing record i would write over a copy still needed.
bool overwritesNeededCopy(const Undoing& u, size_t i)
{
    Range bytes = originalOf(u.records[i]);
    for (auto next = u.needed.begin(); next != u.needed.end() && next->first < bytes.end; ++next) {
        if (next->second != i && !intersection(copyOf(u.records[next->second]), bytes).empty())
            return true;
    }
    return false;
}

void release(Undoing& u, size_t i)
{
    auto [first, last] = u.needed.equal_range(u.records[i].head.from);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == i) {
            u.needed.erase(entry);
            return;
        }
    }
}

// Marks record i put back: until the next sync, its copy is what a power
// loss would leave to put its bytes back from.
void putBack(Undoing& u, size_t i)
{
    u.done[i] = true;
    if (isCopy(u.records[i]))
        u.released.add(copyOf(u.records[i]));
}

// Syncs the file before bytes are written over when they hold the copy of
// a record put back since the last sync; false when the sync fails.
bool syncBeforeOverwriting(Undoing& u, Range bytes)
{
    if (!u.released.overlaps(bytes))
        return true;
    u.released.clear();
    return syncData(u.file);
}

// Updates the roll-back after bytes were written: the copies there are
// gone, and the copy records whose own bytes the write put back are undone.
void noteWritten(Undoing& u, Range written)
{
    for (size_t j = 0; j < u.records.size(); ++j) {
        const JournalRecord& record = u.records[j];
        if (!isCopy(record) || u.done[j])
            continue;
        if (u.copyWhole[j] && !intersection(copyOf(record), written).empty()) {
            u.copyWhole[j] = false;
            release(u, j);
        }
        if (!intersection(originalOf(record), written).empty() &&
            bytesHaveCheck(u.file, record.head.at, record.head.length, record.head.bytes, u.scratch)) {
            putBack(u, j);
            if (u.copyWhole[j])
                release(u, j);
            u.copyWhole[j] = false;
        }
    }
}

// Undoes record i if it may be undone now; returns false when it must wait.
bool undoNow(Undoing& u, size_t i, bool& failed)
{
    const JournalRecord& record = u.records[i];
    if (overwritesNeededCopy(u, i) || (isCopy(record) && !u.copyWhole[i]))
        return false;
    const RecordHead& head = record.head;
    bool copied = syncBeforeOverwriting(u, originalOf(record)) &&
                  (isCopy(record) ? copyBytes(u.file, head.from, u.file, head.at, head.length, u.scratch)
                                  : copyBytes(u.journal, record.bytesAt, u.file, head.at, head.length, u.scratch));
    if (!copied) {
        failed = true;
        return false;
    }
    putBack(u, i);
    if (isCopy(record))
        release(u, i);
    u.copyWhole[i] = false;
    noteWritten(u, originalOf(record));
    return true;
}

bool undoAll(Undoing& u, std::string& reason)
{
    size_t count = u.records.size();
    u.done.assign(count, false);
    u.copyWhole.assign(count, false);
    for (size_t i = 0; i < count; ++i) {
        const JournalRecord& record = u.records[i];
        if (!isCopy(record))
            continue;
        const RecordHead& head = record.head;
        u.done[i] = bytesHaveCheck(u.file, head.at, head.length, head.bytes, u.scratch);
        u.copyWhole[i] = !u.done[i] && bytesHaveCheck(u.file, head.from, head.length, head.bytes, u.scratch);
        if (u.copyWhole[i])
            u.needed.emplace(head.from, i);
    }
    bool failed = false;
    for (bool progress = true; progress && !failed;) {
        progress = false;
        for (size_t i = count; i-- > 0 && !failed;)
            progress = (!u.done[i] && undoNow(u, i, failed)) || progress;
    }
    if (failed) {
        reason = "the roll-back failed: " + systemReason(errno);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!u.done[i]) {
            reason = "the bytes its edit moved are not where its journal says (the disk lost them)";
            return false;
        }
    }
    return true;
}

} // namespace

Fit readJournal(int journal, const JournalHeader& header, int64_t headerBytes, int file,
                std::vector<JournalRecord>& records, std::string& reason)
{
    FileStatus journalStatus, fileNow;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchBytes]);
    if (!scratch || !fileStatus(journal, journalStatus) || !fileStatus(file, fileNow)) {
        reason = scratch ? "its journal cannot be read: " + systemReason(errno) : "out of memory";
        return Fit::unreadable;
    }
    Reader in{journal, journalStatus.size, header, scratch.get()};
    bool readFailed = false;
    JournalRecord record;
    RangeSet covered;
    for (int64_t at = headerBytes, next = 0; nextRecord(in, at, record, next, readFailed); at = next) {
        if (const char* flaw = flawOf(record.head, header.originalLength)) {
            reason = std::string("its journal is damaged: ") + flaw;
            return Fit::damaged;
        }
        covered.add({record.head.at, record.head.at + record.head.length});
        records.push_back(record);
    }
    if (readFailed) {
        reason = "its journal cannot be read: " + systemReason(errno);
        return Fit::unreadable;
    }
    if (!samplesFit(file, fileNow.size, header, covered)) {
        reason = "the file changed since its edit stopped";
        return Fit::notThisFile;
    }
    if (fileNow.size < header.originalLength &&
        !covered.gapsIn({fileNow.size, header.originalLength}).empty()) {
        reason = "its journal is damaged: it does not hold the bytes the file lost at its end";
        return Fit::damaged;
    }
    return Fit::applies;
}

bool applyJournal(int journal, int writable, const JournalHeader& header,
                  const std::vector<JournalRecord>& records, std::string& reason)
{
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchBytes]);
    if (!scratch) {
        reason = "out of memory";
        return false;
    }
    // What an edit or a roll-back killed before left unsynced could be
    // lost with the copies it is about to write over.
    if (!syncData(writable)) {
        reason = "the roll-back failed: " + systemReason(errno);
        return false;
    }
    Undoing undoing{journal, writable, records, scratch.get(), {}, {}, {}, {}};
    if (!undoAll(undoing, reason))
        return false;
    if (!syncBeforeOverwriting(undoing, {header.originalLength, kLargestFile + 1}) ||
        !cutTo(writable, header.originalLength) || !syncData(writable)) {
        reason = "the roll-back failed: " + systemReason(errno);
        return false;
    }
    return true;
}

} // namespace zxkrn
