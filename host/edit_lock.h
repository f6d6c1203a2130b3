// The kernel's edit lock on a file: held by a command that reads the file
// before it replaces it, so that no other editor works on the file
// meanwhile, or looked at to tell another editor's half-made change from a
// damaged file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zxgif {

// Opens path for update through the kernel, which takes the file's lock (and
// rolls back an unfinished edit), and holds it until destroyed. Throws
// HostError when the file cannot be opened so: "is being edited by another
// process" when another editor holds it, "not writable: permission denied"
// and the like otherwise. Reads through the filter while the lock is held
// find the file busy when anything stands at its journal's name.
class EditLock {
public:
    explicit EditLock(const std::string& path);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    int32_t handle_ = -1;
};

// Runs read, which reads path before an edit that the filter makes under
// the lock. Reads take no lock, so another editor's change in the middle of
// its way reads as damage: when read throws HostError and another editor
// holds the file, throws "is being edited by another process" instead.
void readBeforeEdit(const std::string& path, const std::function<void()>& read);

} // namespace zxgif
