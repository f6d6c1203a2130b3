// Standard input and output where a command line names "-". The filter
// opens files by name, so a GIF from standard input is first copied into a
// private temporary file, and a GIF made for standard output is made in one
// and then copied out. The file is never linked into a folder, or unlinked
// the moment it is made, so nothing of it is left on any way out, a kill
// included; the filter reaches it as /proc/self/fd/N.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zxgif {

// The name that stands for standard input or output on a command line.
inline bool isStandardStream(const std::string& name) { return name == "-"; }

// A private temporary file: mode 0600, made with O_TMPFILE in $TMPDIR (or
// /tmp), or under a random name with O_EXCL and unlinked at once where the
// file system has no O_TMPFILE.
class PrivateFile {
public:
    // Throws HostError naming the folder when no file can be made there.
    PrivateFile();
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Returns the name that opens the file: /proc/self/fd/N.
    const std::string& path() const { return path_; }

    // Copies all of standard input into the file; throws HostError. Returns
    // false, having stopped at once, when standard input does not start with
    // signature: a stream that is no GIF is refused at its first bytes, not
    // after it has filled the temporary folder.
    bool fillFromStandardInput(std::string_view signature);
    // Copies the whole file to standard output; throws HostError.
    void copyToStandardOutput() const;

private:
    int descriptor_ = -1;
    std::string path_;
};

// A GIF file named on the command line, "-" for standard input: path() is
// the name to open, name() the one to show in messages.
class InputFile {
public:
    // Copies standard input into a private file for "-". Throws HostError,
    // "not a GIF file" as soon as standard input starts otherwise.
    explicit InputFile(std::string name);

    const std::string& name() const { return name_; }
    const std::string& path() const { return spool_ ? spool_->path() : name_; }

private:
    std::string name_;
    std::unique_ptr<PrivateFile> spool_;
};

// Writes bytes to standard output, after what stdio holds for it; throws
// HostError ("cannot write to standard output: REASON").
void writeStandardOutput(const void* bytes, size_t count);

} // namespace zxgif
