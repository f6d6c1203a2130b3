/*
 * Guards an edit through the kernel's open for update, whose result tells whether another editor
 * has the file. EditLock keeps such a handle open for its lifetime, while readBeforeEdit opens one
 * briefly, and only after a read has failed.
 */
#include "host/edit_lock.h"

#include "host/errors.h"
#include "zxgif/kernel.h"

namespace zxgif {
namespace {

bool heldByAnotherEditor(const std::string& path)
{
    const int32_t handle = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    if (handle >= 0)
        krnFileClose(handle);
    return handle == KRN_FILE_BUSY;
}

} // namespace

EditLock::EditLock(const std::string& path)
{
    // Clears older reports, so that the message below explains this open and not an earlier one.
    forgetFileReport();
    handle_ = krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    // Throwing here means the destructor never runs, so a negative handle is never closed.
    if (handle_ < 0)
        throw HostError(openForUpdateFailure(path, handle_));
}

EditLock::~EditLock() { krnFileClose(handle_); }

void readBeforeEdit(const std::string& path, const std::function<void()>& read)
{
    try {
        read();
    } catch (const HostError&) {
        if (heldByAnotherEditor(path))
            throw HostError("is being edited by another process");
        // Rethrows the original error with its own message and file.
        throw;
    }
}

} // namespace zxgif
