#include "host/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/errors.h"

namespace zxgif {
namespace {

std::string temporaryName(const std::string& path)
{
    static std::atomic<unsigned> serial{0};
    return path + ".zxgif-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

std::string systemMessage(int error) { return std::strerror(error); }

} // namespace

void writeWhole(const std::string& path, const std::function<void(const std::string& temporary)>& write)
{
    std::string temporary = temporaryName(path);
    try {
        write(temporary);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        std::remove(temporary.c_str());
        throw HostError(path, "cannot write: " + systemMessage(error));
    }
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    writeWhole(path, [&](const std::string& temporary) {
        FILE* out = std::fopen(temporary.c_str(), "wb");
        if (!out)
            throw HostError(path, "cannot write: " + systemMessage(errno));
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        int error = errno;
        if (std::fclose(out) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written)
            throw HostError(path, "cannot write: " + systemMessage(error));
    });
}

void makeFolder(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error || !std::filesystem::is_directory(path))
        throw HostError(path, "cannot make the folder: " +
                                  (error ? error.message() : std::string("a file of that name exists")));
}

} // namespace zxgif
