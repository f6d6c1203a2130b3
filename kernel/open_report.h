// Records what the calling thread's opens found, for krnFileReport. A host
// whose files the filter opens learns from it why an open failed and
// whether an edit kept its journal.
#pragma once

#include <cstdint>
#include <string>

namespace zxkrn {

// Records that a krnFileOpen failed with result (a KRN_FILE_* value) for reason.
void reportFailure(int32_t result, const std::string& reason);
// Records whether a handle opened for update keeps a journal, as state says.
void reportJournal(int32_t state);

} // namespace zxkrn
