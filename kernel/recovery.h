// What an open does about a journal beside the file it opened: nothing when
// there is none (one look at the journal's name), else it takes the file's
// lock, looks again, and puts the file back from the journal when the
// journal is unmistakably this file's. Anything else at that name is left
// alone.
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

// name: as the file was opened; descriptor and file: the open file.
// locked: the caller holds the file's lock already (an open for update),
// and removes a journal cut short before the edit changed anything.
RecoveryOutcome recoverFile(const char* name, int descriptor, const FileStatus& file, bool locked);

} // namespace zxkrn
