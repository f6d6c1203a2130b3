// Keeps the undo journal up to date while an edit goes on.
//
// Each byte the file had at open is recorded before its first change. A
// byte that the edit is moving along the file, and whose copy the move has
// already made, is recorded by a copy record that says where the copy is
// and carries its check; any other byte is kept in a kept record. A page
// deletion so keeps the deleted page and points at the copies of the moved
// tail. A copy that records point at may be overwritten later: before that,
// new records say where those bytes are now, or keep them.
//
// While a move goes on, its copy records are written ahead of it in
// batches that double in size, each synced once. Every record, and every
// kept byte, is on disk before the change it is for; and before the edit
// writes over bytes whose copy a record points at, that copy is on disk
// too: the file is synced when the copy was written since its last sync.
// A move so syncs the file about once each time it has gone as far as its
// distance, and moves shorter than kShortestCopyDistance keep their bytes
// instead: a move down keeps all it will write over in one record, synced
// once before the move begins, and a move up in records that grow as it
// goes. A power loss therefore leaves every record a copy or an original
// to put back. The check of each copy still lets the roll-back
// (kernel/rollback.cpp) refuse a copy that is not there rather than put
// bytes back wrong.
#include "kernel/journal.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "kernel/faults.h"
#include "kernel/journal_io.h"
#include "kernel/open_report.h"
#include "kernel/rollback.h"
#include "kernel/testing.h"
#include "zxgif/kernel.h"

namespace zxkrn {
namespace {

constexpr int64_t kScratchBytes = 1 << 20;
// A kept record reaches at least this far ahead of the change, and reaches
// further as the edit goes on, so that an edit that changes a file in small pieces
// syncs the journal a few dozen times, not once per piece.
constexpr int64_t kMinRecordBytes = 64 * 1024;
constexpr int64_t kMaxRecordBytes = 64 * 1024 * 1024;
// A kept record for a move up reaches at least this far ahead: a record
// costs a sync of the journal, which costs about what writing a megabyte
// more to it does.
constexpr int64_t kMinMoveRecordBytes = 1024 * 1024;
// The journal is made this much longer than its records at a time, with
// zero bytes, so that syncing a record usually changes nothing but its own
// bytes: a sync that also changes the journal's length costs more.
constexpr int64_t kReserveBytes = 4096;
// The journal keeps bytes that are moved less far than this. A move that
// points at its copies syncs the file about once each time it has gone as
// far as its distance; one that keeps its bytes writes them to the journal
// and syncs it once. bench_journal's MoveTail measures the two against each
// other: on our machine, over six runs at load 5 to 22, pointing at copies
// cost 0.65 to 2.1 times keeping at 2 MiB, 0.74 to 1.45 times at 4 MiB
// (the same on the geometric mean), and 0.55 to 1.03 times at 8 MiB.
constexpr int64_t kShortestCopyDistance = 64 * kLargestMovePiece;

// Returns the shortest copy distance, or the one a test set instead
// (krnTestCopyDistance).
int64_t copyDistance()
{
    return shortestCopyDistance(kShortestCopyDistance);
}
constexpr int64_t kMaxBatchRecords = 1024;
// A move's copies are handed to the disk in pieces of this size as it goes,
// so that the sync at close finds most of them written.
constexpr int64_t kWriteBehindBytes = 4 * 1024 * 1024;

std::atomic<bool>& enabledFlag()
{
    static std::atomic<bool> enabled{true};
    return enabled;
}

int64_t distanceOf(int64_t delta)
{
    return delta < 0 ? -delta : delta;
}

int64_t smaller(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

int64_t larger(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

bool overlaps(Range a, Range b)
{
    return !intersection(a, b).empty();
}

bool contains(Range outer, Range inner)
{
    return inner.start >= outer.start && inner.end <= outer.end;
}

// Makes the file hold every write the journal has recorded as made.
bool gatheredSent(Journal& journal)
{
    return !journal.sendGathered || journal.sendGathered();
}

// Fills in the header: the file's identity, its length, and samples of its
// bytes.
bool headerOf(Journal& journal, int file)
{
    JournalHeader& header = journal.header;
    header.device = journal.file.device;
    header.identity = journal.file.identity;
    header.birth = fileBirth(file);
    header.originalLength = journal.file.size;
    if (!randomBytes(header.nonce, sizeof header.nonce))
        return false;
    header.samples.clear();
    for (const Spot& spot : sampleSpots(header.originalLength)) {
        size_t at = header.samples.size();
        header.samples.resize(at + static_cast<size_t>(spot.length));
        if (!readFully(file, header.samples.data() + at, spot.length, spot.offset))
            return false;
    }
    return true;
}

// Tells why the folder will not take the journal, from the error of making
// it. Returns 0 when the error is a failure of the machine, such as a full
// disk or a broken device.
int32_t refusalOf(int error)
{
    switch (error) {
    case EEXIST:
        return KRN_JOURNAL_NAME_TAKEN;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return KRN_JOURNAL_FOLDER_REFUSES;
    default:
        return 0;
    }
}

// Gives up making the journal. When the folder refuses it, the edit goes on
// without one and the state says why.
bool notMade(Journal& journal, int error)
{
    if (int32_t refusal = refusalOf(error)) {
        journal.state = refusal;
        reportJournal(refusal);
    }
    errno = error;
    return false;
}

// Makes the journal with its header. Where the system can, the journal has
// no name until its header and first records are on disk (nameJournal), so
// that no journal without a whole header is ever seen under the name, even
// after a power loss.
bool createJournal(Journal& journal, int file)
{
    if (!journal.scratch)
        journal.scratch.reset(new (std::nothrow) uint8_t[kScratchBytes]);
    if (!journal.scratch || !gatheredSent(journal) || !headerOf(journal, file))
        return false;
    int descriptor = makeUnnamedFile(folderOf(journal.path), 0600);
    bool unnamed = descriptor >= 0;
    if (!unnamed && errno == EOPNOTSUPP)
        descriptor = openFile(journal.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return notMade(journal, errno);
    giveToOwnerOf(descriptor, journal.file);
    std::vector<uint8_t> header = encodeHeader(journal.header);
    if (!writeFully(descriptor, header.data(), static_cast<int64_t>(header.size()), 0)) {
        if (!unnamed)
            removeJournal(journal.path, descriptor);
        close(descriptor);
        return false;
    }
    journal.descriptor = descriptor;
    journal.unnamed = unnamed;
    journal.headerBytes = static_cast<int64_t>(header.size());
    journal.length = journal.headerBytes;
    journal.reserved = journal.headerBytes;
    return true;
}

// Writes zero bytes beyond a record that is to end at end. They are only a
// saving, so a disk too full for them still takes the record.
void reserveBeyond(Journal& journal, int64_t end)
{
    static const uint8_t zeros[kReserveBytes] = {};
    if (end <= journal.reserved)
        return;
    // The record itself fills [reserved, end).
    journal.reserved = end;
    if (writeFully(journal.descriptor, zeros, kReserveBytes, end))
        journal.reserved = end + kReserveBytes;
}

// Appends a record. A kept record's bytes are the file's at bytesFrom.
bool appendRecord(Journal& journal, int file, const RecordHead& record, int64_t bytesFrom)
{
    int64_t bytes = record.kind == RecordKind::kept ? record.length : 0;
    reserveBeyond(journal, journal.length + kRecordHeadBytes + bytes + kRecordTailBytes);
    uint8_t head[kRecordHeadBytes];
    encodeRecordHead(record, head);
    Check check(journal.header.check);
    check.add(head, kRecordHeadBytes);
    int64_t at = journal.length;
    if (!writeFully(journal.descriptor, head, kRecordHeadBytes, at))
        return false;
    at += kRecordHeadBytes;
    if (bytes > 0 && !gatheredSent(journal))
        return false;
    uint8_t* scratch = journal.scratch.get();
    for (int64_t done = 0; done < bytes;) {
        int64_t n = smaller(bytes - done, kScratchBytes);
        if (!readFully(file, scratch, n, bytesFrom + done))
            return false;
        check.add(scratch, static_cast<size_t>(n));
        if (!writeFully(journal.descriptor, scratch, n, at))
            return false;
        at += n;
        done += n;
        // The disk takes the record's bytes while the rest are read, so that
        // the sync before the change finds most of them written.
        if (done % kWriteBehindBytes == 0)
            startWriting(journal.descriptor, at - kWriteBehindBytes, kWriteBehindBytes);
    }
    uint8_t tail[kRecordTailBytes];
    putNumber(tail, check.value());
    if (!writeFully(journal.descriptor, tail, kRecordTailBytes, at))
        return false;
    journal.length = at + kRecordTailBytes;
    if (record.kind == RecordKind::kept) {
        journal.keptBytes += record.length;
        journal.lastKeptStart = record.at;
    }
    return true;
}

// Computes the check of the file's bytes in range, as a copy record keeps it.
bool checkOfBytes(Journal& journal, int file, Range range, uint64_t& value)
{
    if (!gatheredSent(journal))
        return false;
    Check check(kBytesCheckSeed);
    uint8_t* scratch = journal.scratch.get();
    for (int64_t at = range.start; at < range.end;) {
        int64_t n = smaller(range.end - at, kScratchBytes);
        if (!readFully(file, scratch, n, at))
            return false;
        check.add(scratch, static_cast<size_t>(n));
        at += n;
    }
    value = check.value();
    return true;
}

// Makes the roll-back rely on a copy record from now. While its copy is
// among the bytes written since the file's last sync, a power loss could
// keep the copy off the disk, so its original bytes are marked exposed: they
// must not change until the file is synced (syncCopiesReliedOn).
void relyOn(Journal& journal, const CopyRecord& record)
{
    journal.copies[record.from] = record;
    if (journal.unsynced.overlaps(record.copy()))
        journal.exposed.add(record.original());
}

// What changes while records are made, kept to be put back when one fails.
struct Snapshot {
    RangeSet saved;
    std::map<int64_t, CopyRecord> copies;
    std::vector<CopyRecord> ahead;
    RangeSet exposed;
    int64_t batchRecords, length, reserved, keptBytes, lastKeptStart;
};

Snapshot snapshotOf(const Journal& journal)
{
    return {journal.saved, journal.copies, journal.ahead, journal.exposed, journal.batchRecords,
            journal.length, journal.reserved, journal.keptBytes, journal.lastKeptStart};
}

void restore(Journal& journal, Snapshot&& snapshot)
{
    journal.saved = std::move(snapshot.saved);
    journal.copies = std::move(snapshot.copies);
    journal.ahead = std::move(snapshot.ahead);
    journal.exposed = std::move(snapshot.exposed);
    journal.batchRecords = snapshot.batchRecords;
    journal.length = snapshot.length;
    journal.reserved = snapshot.reserved;
    journal.keptBytes = snapshot.keptBytes;
    journal.lastKeptStart = snapshot.lastKeptStart;
}

// Makes the records one change needs, in order; the first failure stops it.
struct Recorder {
    Journal& journal;
    int file;
    // How far the write being recorded moves bytes (its source minus where
    // it goes: above 0 down the file, below 0 up), when it is a piece of a
    // move too short for copy records; 0 otherwise.
    int64_t shortMove = 0;
    bool failed = false;

    void keep(Range original, int64_t bytesFrom)
    {
        failed = failed || !appendRecord(journal, file, {RecordKind::kept, original.start, original.length(), 0, 0},
                                         bytesFrom);
    }
    // Writes a copy record whose copy is in place now.
    void copy(const CopyRecord& record)
    {
        write(record);
        if (!failed)
            relyOn(journal, record);
    }
    void write(const CopyRecord& record)
    {
        failed = failed || !appendRecord(journal, file,
                                         {RecordKind::copy, record.at, record.length, record.from, record.bytes}, 0);
    }
    // Writes a copy record for the original bytes of [original), whose copy
    // is at from, with the check read from the copy.
    void copyChecked(Range original, int64_t from)
    {
        uint64_t bytes = 0;
        failed = failed || !checkOfBytes(journal, file, {from, from + original.length()}, bytes);
        copy({original.start, original.length(), from, bytes});
    }
};

// Returns the sources a run copied and has not written over since. A move
// down writes over its lowest sources once it has moved as far as its
// distance, and a move up over its highest.
Range unchangedSources(const Run& run)
{
    Range copies = run.copies();
    if (run.delta > 0)
        return {larger(run.copiedFrom.start, copies.end), run.copiedFrom.end};
    return {run.copiedFrom.start, smaller(run.copiedFrom.end, copies.start)};
}

// Returns the run whose copies hold the original of position, if any.
const Run* runHolding(const Journal& journal, int64_t position)
{
    for (const Run* run : {&journal.run, &journal.previousRun}) {
        if (run->active && position >= run->copiedFrom.start && position < run->copiedFrom.end)
            return run;
    }
    return nullptr;
}

// Returns the size a kept record may grow to now.
int64_t keptRecordSize(const Journal& journal)
{
    return journal.keptBytes < kMinRecordBytes   ? kMinRecordBytes
           : journal.keptBytes > kMaxRecordBytes ? kMaxRecordBytes
                                                 : journal.keptBytes;
}

// Decides how far a kept record reaches: the bytes the change needs, and as
// many more in the direction the edit walks as the edit has kept so far, so
// that many small changes cost a few syncs. The first record keeps just what the
// change needs: the bytes no record covers still tell, at a roll-back,
// whether the file is the one the edit left (rollback.cpp, samplesFit).
// A move down the file, though, goes on to the file's end, as a page
// deletion's does, and writes over or cuts off every byte in front of it:
// its record reaches as far as nothing is recorded yet, so that the whole
// move costs one sync of the journal. A move up, back first, goes down to
// a place the journal cannot know: its records reach at least
// kMinMoveRecordBytes down, and grow from there.
Range widenKept(const Recorder& recorder, Range piece, Range room)
{
    const Journal& journal = recorder.journal;
    if (recorder.shortMove > 0)
        return {piece.start, larger(piece.end, smaller(room.end, piece.start + kMaxRecordBytes))};
    int64_t grow = smaller(journal.keptBytes, kMaxRecordBytes);
    if (recorder.shortMove < 0)
        grow = larger(grow, kMinMoveRecordBytes);
    if (piece.length() >= grow)
        return piece;
    if (recorder.shortMove < 0 || piece.end == journal.lastKeptStart)
        return {larger(piece.end - grow, room.start), piece.end};
    return {piece.start, smaller(piece.start + grow, room.end)};
}

// Finds the entry of a copy record whose copy overlaps range, or returns end.
std::map<int64_t, CopyRecord>::iterator copyOverlapping(Journal& journal, Range range)
{
    auto next = journal.copies.lower_bound(range.end);
    if (next == journal.copies.begin())
        return journal.copies.end();
    --next;
    return next->second.copy().end > range.start ? next : journal.copies.end();
}

// Returns the original bytes that a copy record's copy bytes [part) stand
// for.
Range originalOf(const CopyRecord& record, Range part)
{
    return {record.at + (part.start - record.from), record.at + (part.end - record.from)};
}

// Tells whether the current run's copy of the copy bytes [part) can stand
// for the original bytes they hold, which it can when it is unchanged since
// and far enough from them.
bool runTakesOver(const Journal& journal, const CopyRecord& record, Range part)
{
    const Run& run = journal.run;
    int64_t distance = distanceOf(part.start - run.delta - originalOf(record, part).start);
    return run.active && contains(unchangedSources(run), part) && distance >= copyDistance();
}

// Records anew the original bytes whose copy [part) is written over, in
// copy records pointing at the current run's copy of them. No copy record's
// range may overlap its copy, so the pieces are no longer than the distance,
// and the one whose copy lies in another's range comes first.
void recordRunCopy(Recorder& recorder, const CopyRecord& record, Range part)
{
    Range original = originalOf(record, part);
    int64_t from = part.start - recorder.journal.run.delta;
    int64_t distance = distanceOf(from - original.start);
    bool copyAbove = from > original.start;
    int64_t length = original.length();
    for (int64_t done = 0; done < length && !recorder.failed;) {
        int64_t n = smaller(distance, length - done);
        int64_t offset = copyAbove ? length - done - n : done;
        recorder.copyChecked({original.start + offset, original.start + offset + n}, from + offset);
        done += n;
    }
}

// Finds the copy record whose copy and original both go on from record's, or
// returns end.
std::map<int64_t, CopyRecord>::iterator continuation(Journal& journal, const CopyRecord& record, bool up)
{
    auto next = journal.copies.end();
    if (up) {
        next = journal.copies.find(record.from + record.length);
    } else {
        auto after = journal.copies.lower_bound(record.from);
        if (after != journal.copies.begin() && std::prev(after)->second.copy().end == record.from)
            next = std::prev(after);
    }
    if (next == journal.copies.end())
        return next;
    int64_t shift = record.from - record.at;
    return next->second.from - next->second.at == shift ? next : journal.copies.end();
}

// Tells whether the edit writes towards the file's end. A move down does, a
// move up does not, and other writes are taken to.
bool walksUp(const Journal& journal)
{
    return !journal.run.active || journal.run.delta > 0;
}

// Decides how far the journal may keep the bytes that a change ahead of the
// current move writes over. Before a move down, everything up to its first
// source is lost to it (the page it deletes), and after a move up
// everything above its last; elsewhere a kept record reaches as far as kept
// records may grow.
Range keptReach(const Journal& journal, Range overlap)
{
    const Run& run = journal.run;
    if (run.active && run.delta > 0 && overlap.start < run.copiedFrom.start)
        return {overlap.start, larger(overlap.end, run.copiedFrom.start)};
    if (run.active && run.delta < 0 && overlap.end > run.copiedFrom.end)
        return {smaller(overlap.start, run.copiedFrom.end), overlap.end};
    int64_t reach = keptRecordSize(journal);
    return walksUp(journal) ? Range{overlap.start, larger(overlap.end, overlap.start + reach)}
                            : Range{smaller(overlap.start, overlap.end - reach), overlap.end};
}

// Keeps the original bytes held in the copy [part) of record, and those of
// the copy records that go on from it in the direction the edit walks, as
// far as reach: the edit will write over them too.
void keepAhead(Recorder& recorder, CopyRecord record, Range part, Range reach)
{
    Journal& journal = recorder.journal;
    bool up = walksUp(journal);
    while (up ? part.end < reach.end : part.start > reach.start) {
        auto next = continuation(journal, record, up);
        if (next == journal.copies.end() || !contains(reach, next->second.copy()))
            break;
        CopyRecord more = next->second;
        journal.copies.erase(next);
        record = up ? CopyRecord{record.at, record.length + more.length, record.from, 0}
                    : CopyRecord{more.at, record.length + more.length, more.from, 0};
        part = up ? Range{part.start, more.copy().end} : Range{more.from, part.end};
    }
    recorder.keep(originalOf(record, part), part.start);
}

// Chooses the copy bytes of a record, written over by change, that are
// recorded anew now. Where the current run takes them over, these are all
// of them ahead of the change; otherwise they are those the change covers,
// widened ahead as far as reach.
Range partToRecord(const Journal& journal, const CopyRecord& record, Range change, Range reach, bool& takenOver)
{
    Range copy = record.copy();
    Range overlap = intersection(copy, change);
    Range ahead = walksUp(journal) ? Range{overlap.start, copy.end} : Range{copy.start, overlap.end};
    Range taken = intersection(ahead, unchangedSources(journal.run));
    takenOver = contains(taken, overlap) && runTakesOver(journal, record, taken);
    return takenOver ? taken : intersection(copy, reach);
}

// Records anew every copy in change, before change is written or cut off.
// The parts of a record not in the way stay as they are, in records of
// their own with their own checks.
void recordCopiesIn(Recorder& recorder, Range change)
{
    Journal& journal = recorder.journal;
    for (auto entry = copyOverlapping(journal, change); !recorder.failed && entry != journal.copies.end();
         entry = copyOverlapping(journal, change)) {
        CopyRecord record = entry->second;
        journal.copies.erase(entry);
        bool takenOver = false;
        Range reach = keptReach(journal, intersection(record.copy(), change));
        Range part = partToRecord(journal, record, change, reach, takenOver);
        Range copy = record.copy();
        if (part.start > copy.start)
            recorder.copyChecked(originalOf(record, {copy.start, part.start}), copy.start);
        if (part.end < copy.end)
            recorder.copyChecked(originalOf(record, {part.end, copy.end}), part.end);
        if (takenOver)
            recordRunCopy(recorder, record, part);
        else
            keepAhead(recorder, record, part, reach);
    }
}

// Writes a batch of records ahead of a move, starting with the one whose
// bytes begin at at. The move copies them record by record, so each one's
// copy is in place before the move reaches its bytes.
void writeAhead(Recorder& recorder, const Run& run, int64_t at, Range room)
{
    Journal& journal = recorder.journal;
    int64_t length = distanceOf(run.delta) - kLargestMovePiece;
    int64_t count = journal.batchRecords;
    int64_t total = 0;
    for (int64_t k = 0; k < count && !recorder.failed && total < kMaxRecordBytes; ++k) {
        Range original = run.delta > 0 ? Range{at, smaller(at + length, room.end)}
                                       : Range{larger(at - length, room.start), at};
        if (original.empty())
            break;
        CopyRecord record{original.start, original.length(), original.start - run.delta, 0};
        // The bytes are still the file's own, so their check is read from them.
        recorder.failed = !checkOfBytes(journal, recorder.file, original, record.bytes);
        recorder.write(record);
        journal.ahead.push_back(record);
        total += original.length();
        at = run.delta > 0 ? original.end : original.start;
    }
    journal.batchRecords = smaller(2 * journal.batchRecords, kMaxBatchRecords);
}

// Lets each record written ahead whose copy is now in place take part.
void takeUpCopiesMade(Journal& journal)
{
    const Run& run = journal.run;
    size_t taken = 0;
    for (; taken < journal.ahead.size(); ++taken) {
        const CopyRecord& record = journal.ahead[taken];
        if (!run.active || !contains(run.copies(), record.copy()))
            break;
        journal.saved.add(record.original());
        relyOn(journal, record);
    }
    journal.ahead.erase(journal.ahead.begin(), journal.ahead.begin() + static_cast<std::ptrdiff_t>(taken));
}

// Writes a record for the unrecorded bytes at the edge of need where the
// walk begins: a copy record where a run holds their copy, else a kept
// record.
Range recordAtEdge(Recorder& recorder, Range need, Range room, bool down)
{
    Journal& journal = recorder.journal;
    const Run* run = runHolding(journal, down ? need.end - 1 : need.start);
    if (run) {
        int64_t reach = smaller(distanceOf(run->delta), kMaxRecordBytes);
        Range record = down ? Range{larger(larger(room.start, run->copiedFrom.start), need.end - reach), need.end}
                            : Range{need.start, smaller(smaller(room.end, run->copiedFrom.end), need.start + reach)};
        recorder.copyChecked(record, record.start - run->delta);
        return record;
    }
    const Run& current = journal.run;
    // Before a move down, everything up to its sources is lost to it (a
    // page deletion's deleted page), so one record keeps it.
    bool beforeMove = current.active && current.delta > 0 && need.start < current.copiedFrom.start;
    Range record = beforeMove ? Range{need.start, smaller(room.end, smaller(current.copiedFrom.start,
                                                                            need.start + kMaxRecordBytes))}
                              : widenKept(recorder, need, room);
    recorder.keep(record, record.start);
    return record;
}

// Records the original of the unrecorded bytes need, walking in the
// direction of the current run (up when there is none). Where the current
// run holds their copy, a batch of records goes ahead of it.
void saveRange(Recorder& recorder, Range need, Range room)
{
    Journal& journal = recorder.journal;
    const Run& run = journal.run;
    bool down = run.active && run.delta < 0;
    bool ahead = run.active && distanceOf(run.delta) >= copyDistance() &&
                 runHolding(journal, down ? need.end - 1 : need.start) == &run;
    if (ahead) {
        writeAhead(recorder, run, down ? need.end : need.start, room);
        takeUpCopiesMade(journal);
    }
    for (std::vector<Range> gaps = journal.saved.gapsIn(need); !gaps.empty() && !recorder.failed;
         gaps = journal.saved.gapsIn(need)) {
        Range gap = down ? gaps.back() : gaps.front();
        journal.saved.add(recordAtEdge(recorder, gap, room, down));
    }
}

// Records the original of every byte in change not yet recorded.
void saveOriginals(Recorder& recorder, Range change)
{
    Journal& journal = recorder.journal;
    Range original{0, journal.header.originalLength};
    for (Range need : journal.saved.gapsIn(intersection(change, original)))
        saveRange(recorder, need, journal.saved.gapAround(need.start, original));
}

// Tells whether change needs no record: every byte is recorded and no copy
// lies in it.
bool nothingToRecord(Journal& journal, Range change)
{
    Range original{0, journal.header.originalLength};
    Range inside = intersection(change, original);
    return (inside.empty() || journal.saved.gapsIn(inside).empty()) &&
           copyOverlapping(journal, change) == journal.copies.end();
}

// Returns how far a write moves bytes: its source minus where it goes, above
// 0 down the file, below 0 up; 0 for a write of new bytes.
int64_t moveDistance(Range change, const Move* move)
{
    return move ? move->source - change.start : 0;
}

// Follows the moves that writes make: a write of the bytes just read from
// far enough away continues the current run or begins one.
void followWrite(Journal& journal, Range change, const Move* move)
{
    int64_t delta = moveDistance(change, move);
    if (!move || distanceOf(delta) < copyDistance())
        return;
    Run& run = journal.run;
    bool continues = run.active && run.delta == delta &&
                     (delta > 0 ? move->source == run.copiedFrom.end
                                : move->source + change.length() == run.copiedFrom.start);
    if (continues)
        return;
    journal.previousRun = run;
    journal.ahead.clear();
    journal.batchRecords = 1;
    journal.writtenBehind = delta > 0 ? change.start : change.end;
    int64_t edge = delta > 0 ? move->source : move->source + change.length();
    run = {true, delta, {edge, edge}};
}

// Retires the runs whose sources or copies were written over, since they no
// longer hold them.
void retireRunsUnder(Journal& journal, Range changed, const Run* still)
{
    for (Run* run : {&journal.run, &journal.previousRun}) {
        if (run->active && run != still &&
            (overlaps(changed, run->copiedFrom) || overlaps(changed, run->copies())))
            run->active = false;
    }
    if (!journal.run.active)
        journal.ahead.clear();
}

// Gives a journal made without a name its name, now that its header and
// first records are on disk. When the name was taken since or the folder
// refuses it, the edit goes on without a journal. False then, and on a
// failure.
bool nameJournal(Journal& journal)
{
    if (!journal.unnamed)
        return true;
    if (nameFile(journal.descriptor, journal.path.c_str())) {
        journal.unnamed = false;
        return true;
    }
    int error = errno;
    close(journal.descriptor);
    journal.descriptor = -1;
    return notMade(journal, error);
}

// Records what change destroys. shortMove is the distance of the move the
// change is a piece of, when that move is too short for copy records, else 0.
bool recordChange(Journal& journal, int file, Range change, int64_t shortMove)
{
    takeUpCopiesMade(journal);
    // The first change, even one of new bytes only, finds the journal on
    // disk under its name: the roll-back cuts the file back to its length.
    bool fresh = !journal.headerSynced;
    if (!fresh && nothingToRecord(journal, change))
        return true;
    Snapshot before = snapshotOf(journal);
    Recorder recorder{journal, file, shortMove};
    recordCopiesIn(recorder, change);
    saveOriginals(recorder, change);
    bool synced = !recorder.failed && syncData(journal.descriptor);
    if (synced && fresh && !nameJournal(journal))
        return journal.state != KRN_JOURNAL_KEPT;
    if (synced && (!fresh || syncFolderOf(journal.path))) {
        journal.headerSynced = true;
        return true;
    }
    // What was not synced counts as no record, so the journal goes back to
    // its last synced length.
    int error = errno;
    restore(journal, std::move(before));
    cutTo(journal.descriptor, journal.length);
    journal.reserved = journal.length;
    errno = error;
    return false;
}

// Syncs the file before change when a copy record that stands for bytes the
// edit has changed, or changes now, points at a copy written since the
// file's last sync: after a power loss every such copy must be on disk. A
// move far enough to point at its copies so syncs about once each time it
// has moved as far as its distance. False when the sync fails.
bool syncCopiesReliedOn(Journal& journal, int file, Range change)
{
    if (!journal.exposed.overlaps(change) && !journal.exposed.overlaps(journal.changed))
        return true;
    if (!gatheredSent(journal) || !syncData(file))
        return false;
    journal.unsynced.clear();
    journal.exposed.clear();
    return true;
}

// Readies the file for a change (a write, or with written false a cut):
// syncs the copies it relies on and notes what a power loss could take from
// now. False when the sync fails.
bool guardAgainstPowerLoss(Journal& journal, int file, Range change, bool written)
{
    if (!syncCopiesReliedOn(journal, file, change))
        return false;
    journal.changed.add(intersection(change, {0, journal.header.originalLength}));
    if (written)
        journal.unsynced.add(change);
    return true;
}

// Makes the journal at the first change.
bool readyForChange(Journal& journal, int file)
{
    if (journal.descriptor >= 0)
        return true;
    pauseAt(KRN_PAUSE_FIRST_CHANGE);
    return createJournal(journal, file);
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

std::string journalPathOf(const char* name)
{
    return std::string(name) + kJournalSuffix;
}

std::unique_ptr<Journal> planJournal(const char* name, const FileStatus& file, bool nameTaken)
{
    auto journal = std::make_unique<Journal>();
    journal->path = journalPathOf(name);
    journal->file = file;
    if (!journalEnabled())
        journal->state = KRN_JOURNAL_NONE;
    else if (!makesTrustedFilesFor(file))
        journal->state = KRN_JOURNAL_NOT_OWNER;
    else if (nameTaken)
        journal->state = KRN_JOURNAL_NAME_TAKEN;
    else
        journal->state = KRN_JOURNAL_KEPT;
    reportJournal(journal->state);
    return journal;
}

bool beforeWrite(Journal& journal, int file, Range change, const Move* move)
{
    if (journal.state != KRN_JOURNAL_KEPT)
        return true;
    if (!readyForChange(journal, file))
        return journal.state != KRN_JOURNAL_KEPT;
    followWrite(journal, change, move);
    int64_t delta = moveDistance(change, move);
    int64_t shortMove = distanceOf(delta) < copyDistance() ? delta : 0;
    return recordChange(journal, file, change, shortMove) && guardAgainstPowerLoss(journal, file, change, true);
}

bool beforeCut(Journal& journal, int file, Range change)
{
    if (journal.state != KRN_JOURNAL_KEPT)
        return true;
    if (!readyForChange(journal, file))
        return journal.state != KRN_JOURNAL_KEPT;
    return recordChange(journal, file, change, 0) && guardAgainstPowerLoss(journal, file, change, false);
}

void afterChange(Journal& journal, int file, Range changed, const Move* move)
{
    if (journal.state != KRN_JOURNAL_KEPT)
        return;
    Run& run = journal.run;
    bool extends = move && run.active && move->source - changed.start == run.delta;
    if (extends && run.delta > 0)
        run.copiedFrom.end = move->source + changed.length();
    else if (extends)
        run.copiedFrom.start = move->source;
    retireRunsUnder(journal, changed, extends ? &run : nullptr);
    if (!extends)
        return;
    Range copies = run.copies();
    Range behind = run.delta > 0 ? Range{larger(copies.start, journal.writtenBehind), copies.end}
                                 : Range{copies.start, journal.writtenBehind > copies.start ? journal.writtenBehind : copies.end};
    if (behind.length() >= kWriteBehindBytes && gatheredSent(journal)) {
        startWriting(file, behind.start, behind.length());
        journal.writtenBehind = run.delta > 0 ? behind.end : behind.start;
    }
}

bool finishJournal(Journal& journal, int file, bool rollBack)
{
    if (journal.descriptor < 0)
        return true;
    const bool kept = !rollBack && syncData(file);
    bool restored = false;
    if (!kept) {
        std::vector<JournalRecord> records;
        std::string reason;
        restored = readJournal(journal.descriptor, journal.header, journal.headerBytes, file, records, reason) ==
                       Fit::applies &&
                   applyJournal(journal.descriptor, file, journal.header, records, reason);
    }
    const bool removed = (kept || restored) && removeJournal(journal.path, journal.descriptor);
    close(journal.descriptor);
    journal.descriptor = -1;
    return removed && (kept || rollBack);
}

} // namespace zxkrn
