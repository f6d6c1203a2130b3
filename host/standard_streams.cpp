/*
 * Lets code that opens files by name work with standard input and output. InputFile copies
 * standard input into a PrivateFile, whose /proc/self/fd path then stands in for a real name, and
 * copyToStandardOutput sends such a file back out. The helpers retry interrupted calls and leave
 * errno for their callers to report.
 */
#include "host/standard_streams.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/errors.h"

namespace zxgif {
namespace {

constexpr size_t kCopyBytes = size_t(1) << 16;

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder && *folder ? folder : "/tmp";
}

// Turns 12 random bytes into 24 hexadecimal digits, so byte 0xA5 adds "a5" and the name has 31
// characters with its prefix.
std::string randomName()
{
    unsigned char bytes[12];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        throw HostError("cannot make a random name: " + std::string(std::strerror(errno)));
    static const char digits[] = "0123456789abcdef";
    std::string name = ".zxgif-";
    for (unsigned char byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

// Makes an unnamed file in folder, or a named one that is unlinked at once.
int makePrivateFile(const std::string& folder)
{
    // With O_TMPFILE, O_EXCL forbids linking the file into a folder later.
    int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // These three errors can mean that O_TMPFILE is not supported, so the named file is tried. Any
    // other error, such as a missing folder, goes back to the caller with errno intact.
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return descriptor;
    std::string path = folder + "/" + randomName();
    descriptor = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        unlink(path.c_str());
    return descriptor;
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. A result of
// 0 counts as failure, which prevents an endless loop.
bool writeAll(int descriptor, const void* bytes, size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(descriptor, at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        count -= size_t(written);
    }
    return true;
}

ssize_t readSome(int descriptor, void* buffer, size_t count)
{
    ssize_t got;
    do
        got = read(descriptor, buffer, count);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

PrivateFile::PrivateFile()
{
    std::string folder = temporaryFolder();
    descriptor_ = makePrivateFile(folder);
    if (descriptor_ < 0)
        throw HostError(folder, "cannot make a temporary file: " + std::string(std::strerror(errno)));
    // Opening this name gives a separate file position that starts at 0, although filling leaves
    // descriptor_ at the end. The name works only while this object keeps the descriptor open.
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

PrivateFile::~PrivateFile() { close(descriptor_); }

bool PrivateFile::fillFromStandardInput(std::string_view signature)
{
    std::vector<char> buffer(kCopyBytes);
    std::string start; // the first bytes, until there are enough to compare
    for (;;) {
        ssize_t got = readSome(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0)
            throw HostError("cannot read standard input: " + std::string(std::strerror(errno)));
        if (got == 0)
            return true;
        if (start.size() < signature.size()) {
            // A pipe may deliver the signature in pieces: after "G", a read of "IF89a" adds just
            // "IF", and the comparison runs once three bytes are there.
            start.append(buffer.data(), std::min(size_t(got), signature.size() - start.size()));
            if (start.size() == signature.size() && start != signature)
                return false;
        }
        // The comparison comes before this write, so a chunk that completes a wrong signature is
        // never stored.
        if (!writeAll(descriptor_, buffer.data(), size_t(got)))
            throw HostError("cannot keep standard input in a temporary file: " +
                            std::string(std::strerror(errno)));
    }
}

void PrivateFile::copyToStandardOutput() const
{
    std::vector<char> buffer(kCopyBytes);
    for (off_t offset = 0;;) {
        ssize_t got;
        // pread takes its own offset, so the copy starts at byte 0 wherever filling left the
        // descriptor, and does not move it.
        do
            got = pread(descriptor_, buffer.data(), buffer.size(), offset);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw HostError("cannot read the temporary file: " + std::string(std::strerror(errno)));
        if (got == 0)
            return;
        writeStandardOutput(buffer.data(), size_t(got));
        offset += got;
    }
}

InputFile::InputFile(std::string name) : name_(std::move(name))
{
    // For an ordinary name spool_ stays null, which makes path() return the name itself.
    if (!isStandardStream(name_)) {
        checkReadableFile(name_);
        return;
    }
    spool_ = std::make_unique<PrivateFile>();
    if (!spool_->fillFromStandardInput("GIF"))
        throw HostError("not a GIF file");
}

void writeStandardOutput(const void* bytes, size_t count)
{
    // write bypasses stdio's buffer, so text already printed must be flushed first to keep its
    // place in the output.
    std::fflush(stdout);
    if (!writeAll(STDOUT_FILENO, bytes, count))
        throw HostError("-", "cannot write to standard output: " + std::string(std::strerror(errno)));
}

} // namespace zxgif
