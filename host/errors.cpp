#include "host/errors.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "zxgif/filter.h"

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
        return "cannot open file";
    case FLT_FILE_OPEN_FAILED:
        return source == ResultSource::Delete ? "cannot open file for writing"
                                              : "cannot create or open file for writing";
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

std::string openFailure(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return "no such file";
    if (std::filesystem::is_directory(path, error))
        return "is a folder, not a file";
    if (access(path.c_str(), R_OK) != 0)
        return "permission denied";
    return "cannot open file";
}

} // namespace zxgif
