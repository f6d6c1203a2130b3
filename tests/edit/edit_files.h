// Helpers of the editing tests: kernel handles that close themselves, and
// byte ranges of fixtures.
#pragma once

#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/gif_builder.h"
#include "zxgif/kernel.h"

namespace zxtest {

// A file opened for reading and writing through the kernel, closed on scope exit.
struct KernelFile {
    int32_t handle;
    explicit KernelFile(const std::string& path)
        : handle(krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE))
    {
    }
    ~KernelFile()
    {
        if (handle >= 0)
            krnFileClose(handle);
    }
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;
};

// size bytes that differ from their neighbours, so that a byte out of place
// shows.
inline Bytes numbered(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 131 + i / 251);
    return b;
}

// The bytes without [start, end], both inclusive.
inline Bytes withoutRange(const Bytes& bytes, uint32_t start, uint32_t end)
{
    Bytes out(bytes.begin(), bytes.begin() + start);
    out.insert(out.end(), bytes.begin() + end + 1, bytes.end());
    return out;
}

} // namespace zxtest
