// Faults of the real operating system for tests: a small tmpfs of a test's
// own that fills up or turns read-only, and checks run as a user who is not
// root (root writes a file whatever its mode).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zxtest {

class SmallFileSystem {
public:
    // Mounts a tmpfs of the given size on a fresh folder; mounted() tells
    // whether it could be (root only), and why not in failure().
    explicit SmallFileSystem(const char* size = "256k");
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return !folder_.empty(); }
    const std::string& failure() const { return failure_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // Takes all the free room but the given number of bytes, or a little
    // less, with a file named "filler"; false when it cannot.
    bool fillUpTo(int64_t leaveFree);
    // Remounts with flags (MS_RDONLY, or 0 for read-write again).
    bool remount(unsigned long flags);

private:
    std::string folder_;
    std::string size_;
    std::string failure_;
};

// Runs check in a child process as the user nobody when this one is root;
// the check's exit code, which names the first thing that went wrong.
int exitCodeAsUser(const std::function<int()>& check);

} // namespace zxtest
