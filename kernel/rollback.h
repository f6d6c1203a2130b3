// Puts a file back from its undo journal: the journal's records are read
// and checked against the file, then applied, last record first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/journal_format.h"

namespace zxkrn {

struct JournalRecord {
    RecordHead head;
    int64_t bytesAt; // where a kept record's bytes are in the journal
};

enum class Fit {
    applies,
    notThisFile, // the file's untouched bytes differ from the journal's samples
    damaged,     // a record that checks but cannot be right
    unreadable,  // the journal or the file could not be read
};

// Reads the records of a journal whose header is read, up to the first that
// does not check (one cut short), and checks them against the file as it is
// now. reason says what does not fit.
Fit readJournal(int journal, const JournalHeader& header, int64_t headerBytes, int file,
                std::vector<JournalRecord>& records, std::string& reason);

// Puts the file back (writable is a descriptor of it that can write) and
// syncs it. Each record is undone only where its bytes are not yet back, and
// a copy only when it checks: undoing again after a roll-back cut short does
// the same. Fails when a copy record's bytes are neither back nor where it
// says (a power loss kept the disk from the moved bytes).
bool applyJournal(int journal, int writable, const JournalHeader& header,
                  const std::vector<JournalRecord>& records, std::string& reason);

} // namespace zxkrn
