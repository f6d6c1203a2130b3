/*
 * Copies bytes into an anonymous memory file and names it by descriptor. The caller owns the
 * descriptor and must keep it open while the name is in use, as the name leads nowhere once it is
 * closed.
 */
#include "frames/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace zxframes {
namespace {

bool writeAll(int descriptor, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

int makeMemoryFile(const void* data, size_t size)
{
    int descriptor = memfd_create("zxgif-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return -1;
    // The seals keep the file equal to the caller's bytes for as long as the
    // decoder reads it.
    constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
    // Sealing comes last, because F_SEAL_WRITE would refuse the copy itself.
    if (!writeAll(descriptor, static_cast<const uint8_t*>(data), size) ||
        fcntl(descriptor, F_ADD_SEALS, kSeals) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

void memoryFileName(int descriptor, char name[kMemoryFileNameBytes])
{
    std::snprintf(name, kMemoryFileNameBytes, "/proc/self/fd/%d", descriptor);
}

} // namespace zxframes
