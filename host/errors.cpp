#include "host/errors.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "zxgif/filter.h"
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
        return "out of memory";
    case FLT_WRITE_FAILED:
        return "cannot write file (disk full?)";
    case FLT_READ_FAILED:
        return "file ends early";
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
        KrnFileReport report{};
        krnFileReport(&report);
        std::string plain = result == FLT_OPEN_FAILED              ? "cannot open file"
                            : source == ResultSource::Delete ? "cannot open file for writing"
                                                             : "cannot create or open file for writing";
        return describeOpenFailure(report.Failure, report.Reason, plain);
    }
    case FLT_BAD_BITS_PER_PIXEL:
        return "the page's depth does not fit the file's global colour table";
    case FLT_LZW_OVERFLOW:
        return "damaged image data";
    case FLT_PAGE_NOT_FOUND:
        return "no such page";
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

std::string openFailure(const std::string& path, int32_t failure)
{
    KrnFileReport report{};
    krnFileReport(&report);
    std::error_code error;
    std::string plain = !std::filesystem::exists(path, error) ? "no such file"
                        : access(path.c_str(), R_OK) != 0     ? "permission denied"
                                                              : "cannot open file";
    return describeOpenFailure(failure, report.Reason, plain);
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

std::optional<std::string> journalWarning(const std::string& file)
{
    KrnFileReport report{};
    krnFileReport(&report);
    std::filesystem::path path(file);
    std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    switch (report.Journal) {
    case KRN_JOURNAL_FOLDER_REFUSES:
        return "edited without an undo journal: " + folder + " is not writable";
    case KRN_JOURNAL_NAME_TAKEN:
        return "edited without an undo journal: " + file + ".zxundo is not this file's journal";
    case KRN_JOURNAL_NOT_OWNER:
        return "edited without an undo journal: the file belongs to another user";
    default:
        return std::nullopt;
    }
}

} // namespace zxgif
