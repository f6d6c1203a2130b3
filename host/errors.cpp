/*
 * Turns result codes, kernel reports and errno values into the phrases the tool prints after a
 * file's name. A failed open is explained in two layers: the kernel's report is asked first, for a
 * busy file, a stuck edit or a file of the wrong kind, and the system is probed for a reason to
 * use when the report has none. The report is state shared by the calls on a thread, so it has to
 * be cleared before the call to be explained and read before another open replaces it. The check
 * functions at the end look at a path with stat alone and open nothing.
 */
#include "host/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "zxgif/filter.h"
#include "zxgif/frames.h"
#include "zxgif/kernel.h"

namespace zxgif {

void printFailure(const std::string& file, const std::string& message)
{
    std::fprintf(stderr, "zxgif: %s: %s\n", file.c_str(), message.c_str());
}

std::string describeResult(int32_t result, ResultSource source)
{
    switch (result) {
    case FLT_NO_MEMORY:
    case FLT_WRITE_FAILED:
    case FLT_READ_FAILED:
    case FLT_LZW_OVERFLOW:
    case FLT_PAGE_NOT_FOUND:
        // These read the same from every host; the frames library holds the words.
        return zxgifErrorText(result);
    case FLT_BAD_FORMAT:
        switch (source) {
        case ResultSource::Load:
            return "damaged image data";
        case ResultSource::Save:
            return "not a GIF file";
        default:
            return "damaged GIF file";
        }
    case FLT_OPEN_FAILED:
    case FLT_FILE_OPEN_FAILED: {
        // Holds what this thread's opens left behind, so forgetFileReport must run before the
        // filter call, or an older refusal could be blamed for this failure.
        KrnFileReport report{};
        krnFileReport(&report);
        // Used only when the report names none of the causes describeOpenFailure knows.
        std::string plain = result == FLT_OPEN_FAILED        ? "cannot open file"
                            : source == ResultSource::Delete ? "cannot open file for writing"
                                                             : "cannot create or open file for writing";
        return describeOpenFailure(report.Failure, report.Reason, plain);
    }
    case FLT_BAD_BITS_PER_PIXEL:
        return "the page's depth does not fit the file's global colour table";
    // Zero means a missing page only when it comes from Save; from the other sources it leaves the
    // switch and reads "failed with result 0".
    case 0:
        if (source == ResultSource::Save)
            return "no such page";
        break;
    default:
        break;
    }
    return "failed with result " + std::to_string(result);
}

std::string noSuchPage(int page, int pageCount)
{
    return "no page " + std::to_string(page) + " (the file has " + std::to_string(pageCount) +
           (pageCount == 1 ? " page)" : " pages)");
}

// Takes the failure from the caller's own open and only the reason text from the report.
// whyUnreadable supplies the fallback, and it probes the file even when the kernel's failure
// already explains itself.
std::string openFailure(const std::string& path, int32_t failure)
{
    KrnFileReport report{};
    krnFileReport(&report);
    return describeOpenFailure(failure, report.Reason, whyUnreadable(path));
}

std::string openForUpdateFailure(const std::string& path, int32_t failure)
{
    KrnFileReport report{};
    krnFileReport(&report);
    return describeOpenFailure(failure, report.Reason, whyUnwritable(path, "cannot open file for writing"));
}

std::string describeOpenFailure(int32_t failure, const char* reason, const std::string& plain)
{
    switch (failure) {
    case KRN_FILE_BUSY:
        return "is being edited by another process";
    case KRN_FILE_UNFINISHED_EDIT:
        return std::string("has an unfinished edit that cannot be rolled back: ") + reason;
    case KRN_FILE_NOT_REGULAR:
        return std::string("is ") + reason + ", not a file";
    default:
        return plain;
    }
}

void forgetFileReport()
{
    krnFileReport(nullptr);
}

// Reads the report of this thread's opens, so call it straight after the edit, before another open
// changes the report.
std::optional<std::string> journalWarning(const std::string& file)
{
    KrnFileReport report{};
    krnFileReport(&report);
    std::filesystem::path path(file);
    // A bare name such as "a.gif" has an empty parent path, which stands for the current folder.
    std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    switch (report.Journal) {
    case KRN_JOURNAL_FOLDER_REFUSES:
        // A name of 249 bytes or more leaves no room for the journal's.
        if (path.filename().string().size() + std::strlen(".zxundo") > NAME_MAX)
            return "edited without an undo journal: the name " + file + ".zxundo is too long";
        return "edited without an undo journal: " + folder + " is not writable";
    case KRN_JOURNAL_NAME_TAKEN:
        return "edited without an undo journal: " + file + ".zxundo is not this file's journal";
    case KRN_JOURNAL_NOT_OWNER:
        return "edited without an undo journal: the file belongs to another user";
    default:
        return std::nullopt;
    }
}

namespace {

// Puts the system's reason into a short phrase, in the tool's own words
// where it has them.
std::string reasonOf(int error)
{
    switch (error) {
    case ENOENT:
    // ENOTDIR arises when a parent in the path is a plain file, as in "a.gif/b.gif", so nothing
    // can exist there.
    case ENOTDIR:
        return "no such file";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ELOOP:
        return "a loop of symbolic links";
    case EISDIR:
        return "is a folder, not a file";
    case ETXTBSY:
    case EBUSY:
        return "busy";
    case EROFS:
        return "read-only file system";
    default:
        return std::strerror(error);
    }
}

// Expects a mode already known to be neither a regular file nor a folder; whatever is not a FIFO
// or socket is then called a device.
std::string kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a device";
}

} // namespace

std::string whyUnreadable(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return reasonOf(errno);
    // Has to come before the open, which succeeds on a folder for reading and would hide the
    // reason.
    if (S_ISDIR(status.st_mode))
        return "is a folder, not a file";
    // O_NONBLOCK keeps a FIFO without a writer from hanging the tool, and O_NOCTTY keeps a
    // terminal from becoming its controlling one.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return reasonOf(errno);
    close(descriptor);
    // The system opens the file without complaint, so the refusal was the kernel's own and no
    // better reason is known.
    return "cannot open file";
}

std::string whyUnwritable(const std::string& path, const std::string& fallback)
{
    // Without O_CREAT or O_TRUNC the probe neither creates a missing file nor empties an existing
    // one. A folder needs no stat here, since opening it for writing fails with EISDIR.
    int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0) {
        close(descriptor);
        return fallback;
    }
    // Kept in a variable because later library calls may overwrite errno.
    int error = errno;
    std::string reason = reasonOf(error);
    if (error == EACCES || error == EPERM || error == EROFS)
        return "not writable: " + reason;
    return reason;
}

void checkReadableFile(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw HostError(reasonOf(errno));
    if (S_ISDIR(status.st_mode))
        throw HostError("is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        throw HostError("is " + kindOf(status.st_mode) + ", not a file");
}

void checkOutputTarget(const std::string& path)
{
    struct stat status;
    // A failing stat of whatever kind lets the path pass, not just a missing file. Folders pass as
    // well, so a caller cannot take the target for a regular file afterwards.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        throw HostError(path, "is " + kindOf(status.st_mode) + ", not a file");
}

bool fileExists(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0)
        return true;
    // Only these two errors prove that nothing is there. Others, such as EACCES on a parent
    // folder, leave the question open, and answering false could pass off an existing file as
    // absent.
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    throw HostError(path, reasonOf(errno));
}

} // namespace zxgif
