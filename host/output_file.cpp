#include "host/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/errors.h"

namespace zxgif {
namespace {

constexpr int kNameAttempts = 16;

std::string systemMessage(int error) { return std::strerror(error); }

// Returns 16 hexadecimal digits that no one can guess.
std::string randomTag()
{
    uint8_t bytes[8] = {};
    for (size_t got = 0; got < sizeof bytes;) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw HostError("cannot make a temporary file: " + systemMessage(errno));
        got += size_t(n);
    }
    char tag[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(tag + 2 * i, 3, "%02x", bytes[i]);
    return tag;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new open file beside path that nothing else had: its name, its
// descriptor, and a path that reaches it.
struct Temporary {
    std::string name;
    int descriptor = -1;
    std::string reach;

    ~Temporary()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
    // Tells whether name still names the file made.
    bool stillOurs() const
    {
        struct stat named, made;
        return fstatat(AT_FDCWD, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               fstat(descriptor, &made) == 0 && sameFile(named, made);
    }
    void removeIfOurs() const
    {
        if (stillOurs())
            unlink(name.c_str());
    }
};

// Returns a random name beside path: path's own name, cut where the whole
// would be longer than a name may be, then ".zxgif-" and the random tag.
std::string temporaryNameBeside(const std::string& path)
{
    const std::string suffix = ".zxgif-" + randomTag();
    const size_t nameStart = path.rfind('/') + 1; // 0 when path has no folder
    const size_t room = NAME_MAX - suffix.size();
    return path.substr(0, nameStart) + path.substr(nameStart, room) + suffix;
}

void makeTemporary(const std::string& path, Temporary& temporary)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary.name = temporaryNameBeside(path);
        temporary.descriptor = open(temporary.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temporary.descriptor >= 0)
            break;
        if (errno != EEXIST)
            throw HostError(path, "cannot write: " + systemMessage(errno));
    }
    if (temporary.descriptor < 0)
        throw HostError(path, "cannot write: no free temporary name");
    // Without /proc the name is the way to the file: sound wherever others
    // cannot rename files in the folder.
    std::string own = "/proc/self/fd/" + std::to_string(temporary.descriptor);
    struct stat reached, made;
    bool reaches = stat(own.c_str(), &reached) == 0 && fstat(temporary.descriptor, &made) == 0 &&
                   sameFile(reached, made);
    temporary.reach = reaches ? own : temporary.name;
}

} // namespace

void writeWhole(const std::string& path, const std::function<void(const std::string& temporary)>& write)
{
    checkOutputTarget(path);
    Temporary temporary;
    makeTemporary(path, temporary);
    try {
        write(temporary.reach);
    } catch (...) {
        temporary.removeIfOurs();
        throw;
    }
    if (!temporary.stillOurs())
        throw HostError(path, "cannot write: its temporary file was replaced by someone else");
    if (std::rename(temporary.name.c_str(), path.c_str()) != 0) {
        int error = errno;
        temporary.removeIfOurs();
        throw HostError(path, "cannot write: " + systemMessage(error));
    }
}

void writeWholeStream(const std::string& path, const std::function<void(FILE* out)>& write)
{
    writeWhole(path, [&](const std::string& temporary) {
        // Not "wb": the file is new and empty, and on ext4 a file that is
        // truncated is flushed to the disk when it is closed, so that with
        // many files written at once each close waits for the disk.
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(temporary.c_str(), "r+b"), std::fclose);
        if (!out)
            throw HostError(path, "cannot write: " + systemMessage(errno));
        write(out.get());
        if (std::fclose(out.release()) != 0)
            throw HostError(path, "cannot write: " + systemMessage(errno));
    });
}

void writeBytes(const std::string& path, const uint8_t* bytes, size_t count)
{
    writeWholeStream(path, [&](FILE* out) {
        if (count > 0 && std::fwrite(bytes, 1, count, out) != count)
            throw HostError(path, "cannot write: " + systemMessage(errno));
    });
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    writeBytes(path, bytes.data(), bytes.size());
}

void makeFolder(const std::string& path)
{
    // The usual case, a new folder in one that exists, is one mkdir: the
    // lookups that create_directories makes first take the lock of the
    // parent folder, which every job writing into the same folder shares.
    if (!path.empty() && mkdir(path.c_str(), 0777) == 0)
        return;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error || !std::filesystem::is_directory(path))
        throw HostError(path, "cannot make the folder: " +
                                  (error ? error.message() : std::string("a file of that name exists")));
}

} // namespace zxgif
