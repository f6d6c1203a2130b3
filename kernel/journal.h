// The undo journal that makes an edit in place of a file atomic.
//
// A handle opened for update keeps one while journals are on. Before the
// file's first change, the journal (the file's name followed by
// kJournalSuffix, in the same folder) is made with the file's identity and
// length; before bytes the file had at open are overwritten or cut off, it
// records how to get them back: the bytes themselves, or, when the edit
// moves bytes along the file, where their copy is. Closing the handle after
// the edit syncs the file and removes the journal. A journal still there at
// the next open is the trace of an edit that did not finish, and the open
// puts the file back as it was before that edit (kernel/recovery.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/journal_format.h"
#include "kernel/ranges.h"
#include "kernel/system.h"

namespace zxkrn {

// The bytes that a move along the file has copied, front first (delta > 0,
// from higher offsets to lower ones) or back first (delta < 0). The sources
// in copiedFrom are also at the same offsets minus delta, until something
// else is written there.
struct Run {
    bool active = false;
    int64_t delta = 0;
    Range copiedFrom{0, 0};
    Range copies() const { return {copiedFrom.start - delta, copiedFrom.end - delta}; }
};

// A copy record says that the original bytes of [at, at + length), whose
// check is bytes, are at [from, from + length).
struct CopyRecord {
    int64_t at;
    int64_t length;
    int64_t from;
    uint64_t bytes;
    Range original() const { return {at, at + length}; }
    Range copy() const { return {from, from + length}; }
};

struct Journal {
    std::string path;
    int descriptor = -1; // -1 until the file's first change
    int32_t state = 0;   // KRN_JOURNAL_*: kept, or why not
    FileStatus file;     // the file at open
    JournalHeader header;
    int64_t headerBytes = 0;
    int64_t length = 0;                   // bytes of the journal's header and records
    int64_t reserved = 0;                 // bytes of the journal: the records, then zero bytes
    bool headerSynced = false;            // the header and the journal's name are on disk
    bool unnamed = false;                 // made without a name, which it gets with its first records
    RangeSet saved;                       // bytes below the original length whose original is recorded
    std::map<int64_t, CopyRecord> copies; // the copy records relied on, by from; copies disjoint
    std::vector<CopyRecord> ahead;        // records written ahead of the run, in its order, until their copy is made
    int64_t batchRecords = 1;             // records the next batch written ahead holds
    int64_t writtenBehind = 0;            // where the run's copies handed to the disk end (for a move up: begin)
    Run run, previousRun;
    // What a power loss could take: the file's bytes written since its last
    // sync; the original bytes of copy records whose copy is among them; the
    // bytes the file had at open that the edit has written over or cut off.
    RangeSet unsynced;
    RangeSet exposed;
    RangeSet changed;
    int64_t keptBytes = 0; // for how far a kept record reaches ahead
    int64_t lastKeptStart = -1;
    std::unique_ptr<uint8_t[]> scratch;
    // Sends the writes that the file's handle gathered, which the journal
    // has recorded as made, to the file; false when the file refused them.
    // The journal calls it before it reads or syncs the file.
    std::function<bool()> sendGathered;
};

// Tell and set whether files opened for update from now on keep a journal,
// which they do by default.
bool journalEnabled();
void setJournalEnabled(bool enabled);

// Plans the journal of a file just opened for update by name, with its
// status; the journal's state says whether it will keep one. nameTaken says
// that something that is not this file's journal has the journal's name.
std::unique_ptr<Journal> planJournal(const char* name, const FileStatus& file, bool nameTaken);

// Describes a write whose bytes are those the file had at [source, source +
// count) just before it, which makes the write a piece of a move.
struct Move {
    int64_t source;
};
// The most bytes one piece of a move may hold. The journal takes a larger
// write as new bytes, which is always safe.
inline constexpr int64_t kLargestMovePiece = 64 * 1024;

// Called before the file's bytes in change are written (move is the write's
// source when it moves bytes, or nullptr) or cut off (beforeCut, with change
// reaching the file's end). Makes the journal at the first change, and
// records and syncs what the change destroys. Returns false when that
// cannot be done, and then the change must not be made. When the folder refuses the journal the edit
// goes on without one (state says why), and the result is true.
bool beforeWrite(Journal& journal, int file, Range change, const Move* move);
bool beforeCut(Journal& journal, int file, Range change);
// Called after a write or cut of changed was made.
void afterChange(Journal& journal, int file, Range changed, const Move* move);

// Called at close. With rollBack, which says that a read or write of the
// edit failed, the file is put back as it was at open. Otherwise the edit
// is complete: the file is synced and the journal removed. When the disk refuses that sync, the edit would
// not survive a power loss, so the file is put back too. True when the file
// holds what the caller asked for: the complete edit, or with rollBack the
// file as it was at open. False when the edit was put back instead, or when
// neither could be done (the journal then stays, and the next open puts the
// file back).
bool finishJournal(Journal& journal, int file, bool rollBack);

// Returns the journal's name for a file's name.
std::string journalPathOf(const char* name);

} // namespace zxkrn
