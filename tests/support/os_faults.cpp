/*
 * Gets real failures from the kernel: a size-limited tmpfs that can be filled or remounted, and a
 * forked child that gives up root before running a check. A mount exists exactly when folder_ is
 * not empty, which mounted() and the destructor rely on.
 */
#include "support/os_faults.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace zxtest {

SmallFileSystem::SmallFileSystem(const char* size) : size_(std::string("size=") + size)
{
    char pattern[] = "/tmp/zxgif-small-fs-XXXXXX";
    if (!mkdtemp(pattern)) {
        failure_ = std::strerror(errno);
        return;
    }
    if (mount("tmpfs", pattern, "tmpfs", 0, (size_ + ",mode=0777").c_str()) != 0) {
        failure_ = std::strerror(errno);
        rmdir(pattern);
        return;
    }
    // Set last, so that after a failed mount the destructor has nothing to unmount.
    folder_ = pattern;
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted()) {
        umount2(folder_.c_str(), MNT_DETACH);
        rmdir(folder_.c_str());
    }
}

bool SmallFileSystem::fillUpTo(int64_t leaveFree)
{
    const std::string filler = path("filler");
    {
        std::ofstream out(filler, std::ios::binary | std::ios::app);
        std::vector<char> page(4096, 'f');
        // Without the flush, a full disk could go unnoticed while bytes wait in the stream's
        // buffer.
        while (out.write(page.data(), std::streamsize(page.size())) && out.flush())
            ;
    }
    struct stat status;
    // Tmpfs frees whole pages: leaving 5000 bytes of a 262144-byte filler cuts it to 257144, which
    // frees 4096.
    return stat(filler.c_str(), &status) == 0 &&
           truncate(filler.c_str(), std::max<int64_t>(0, status.st_size - leaveFree)) == 0;
}

bool SmallFileSystem::remount(unsigned long flags)
{
    return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | flags, size_.c_str()) == 0;
}

int exitCodeAsUser(const std::function<int()>& check)
{
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace zxtest
