// The undo journal that makes in-place edits of a file atomic.
//
// For a file opened for update, the journal (the file's name followed by
// kJournalSuffix, in the same folder) is made before the file's first change
// and holds the file's length at open; before bytes of the file are
// overwritten or cut off, it holds their original values, synced to disk.
// Closing the handle after the edit removes it. A journal still there when
// the file is next opened is the trace of an edit that did not finish: the
// file is put back as it was before that edit.
#pragma once


#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel/system.h"

namespace zxkrn {

inline constexpr const char* kJournalSuffix = ".zxundo";

struct Journal {
    std::string path;
    int descriptor = -1;           // -1 until the file's first change
    uint64_t inode = 0;
    int64_t originalLength = 0;    // the file's length at open
    uint64_t headerCheck = 0;      // seeds every record's check
    int64_t length = 0;            // bytes of the journal written
    std::map<int64_t, int64_t> kept; // original bytes kept: start -> end, disjoint
    int64_t keptBytes = 0;
    int64_t lastStart = -1;        // where the last record's range starts
    std::unique_ptr<uint8_t[]> scratch;
};

// Whether files opened for update from now on keep a journal (the default).
bool journalEnabled();
void setJournalEnabled(bool enabled);

// Before a file of name is used, on its open descriptor and its status
// (nullptr when it could not be had): puts the file back
// from a journal left by an edit that did not finish, or removes a journal
// that was cut short before the file was touched. creating: the file was
// just emptied, so any journal of it is stale and is removed. False when a
// journal that must be applied cannot be.
bool recoverFile(const char* name, int descriptor, const FileStatus* status, bool creating);

// A journal for a file opened for update; nullptr when the file is not a
// regular file or journals are off.
std::unique_ptr<Journal> openJournal(const char* name, int descriptor);

// Before the file's bytes [start, end) change (a write, or a cut when end is
// the file's size): makes the journal and keeps the original bytes of the
// range that are not yet kept, synced. False when they cannot be kept: the
// change must not be made.
bool keepBeforeChange(Journal& journal, int fileDescriptor, int64_t start, int64_t end);

// At close. rollBack: a read or write of the edit failed, so the file is put
// back as it was at open; otherwise the edit is complete: the file is synced
// and the journal removed. False when either cannot be done (the journal stays, and
// the next open puts the file back).
bool finishJournal(Journal& journal, int fileDescriptor, bool rollBack);

} // namespace zxkrn
