// What the calling thread's opens found (krnFileReport): a host whose files
// the filter opens learns from it why an open failed and whether an edit
// kept its journal.
#pragma once

#include <cstdint>
#include <string>

namespace zxkrn {

// A krnFileOpen failed with result (KRN_FILE_*), for reason.
void reportFailure(int32_t result, const std::string& reason);
// A handle opened for update keeps a journal, or does not, as state says.
void reportJournal(int32_t state);

} // namespace zxkrn
