// Decides what an open does about a journal beside the file it opened.
// When there is none, which one look at the journal's name shows, it does
// nothing. Otherwise it takes the file's lock, looks again, and puts the
// file back from the journal when the journal is unmistakably this file's.
// It leaves anything else at that name alone.
#pragma once

#include <string>

#include "kernel/system.h"

namespace zxkrn {

enum class Recovery {
    nothing,    // no journal, or one that was not this file's
    rolledBack, // the file was put back as it was before its unfinished edit
    busy,       // the journal belongs to an edit still under way
    failed,     // this file's journal, which cannot be applied: reason says why
};

struct RecoveryOutcome {
    Recovery result = Recovery::nothing;
    bool nameTaken = false; // something that is not this file's journal has the journal's name
    std::string reason;
};

// Tells whether anything may have the journal's name of the file opened
// as name: false only when one look finds nothing there.
bool journalMayBeBeside(const char* name);

// name is the name the file was opened by; descriptor and file are the
// open file. locked says that the caller holds the file's lock already, as
// an open for update does; such a caller also removes a journal that was cut
// short before the edit changed anything.
RecoveryOutcome recoverFile(const char* name, int descriptor, const FileStatus& file, bool locked);

} // namespace zxkrn
