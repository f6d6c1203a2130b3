// A host of the information and comment calls, as the stream tests drive
// them: it owns the StreamState and the open file, sets WantedPage before
// each information call and CursorPage after a successful one, and frees the
// cursor at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stream/cursor.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace zxtest {

struct InfoHost {
    int32_t file = -1;
    StreamState state{};

    explicit InfoHost(const std::string& path, uint32_t stateFlags = 0)
        : file(krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ))
    {
        state.Flags = stateFlags;
    }
    ~InfoHost()
    {
        if (state.Cursor)
            krnFreeBlock(state.Cursor);
        if (file >= 0)
            krnFileClose(file);
    }
    InfoHost(const InfoHost&) = delete;
    InfoHost& operator=(const InfoHost&) = delete;

    int32_t info(int32_t page, FileInfo& out)
    {
        state.WantedPage = page;
        InfoParams params{file, &out, &state, FileOptions{page}};
        int32_t result = fltInfo(&params);
        if (result == FLT_OK)
            state.CursorPage = out.PageNumber;
        return result;
    }
    int32_t info(int32_t page)
    {
        FileInfo scratch{};
        return info(page, scratch);
    }
    GifScanCursor* cursor() const { return state.Cursor; }
};

// One information call without a StreamState.
inline int32_t infoWithoutState(const std::string& path, int32_t page, FileInfo& out)
{
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    InfoParams params{file, &out, nullptr, FileOptions{page}};
    int32_t result = fltInfo(&params);
    krnFileClose(file);
    return result;
}

// What one page reported: the FileInfo and the cursor's view of the page.
struct PageSeen {
    FileInfo info{};
    GifScanCursor cursor{};
};

struct WalkSeen {
    std::vector<PageSeen> pages;
    int32_t result = FLT_OK; // the first failure, or 1 when the walk ended past the last page
    int32_t pageCount = 0;   // StreamState.PageCount at the end
};

// Asks for pages 1, 2, ... until the page reported is not the one asked for
// (past the last page) or a call fails.
inline WalkSeen walkPages(InfoHost& host, int32_t limit = 1 << 20)
{
    WalkSeen seen;
    for (int32_t page = 1; page <= limit; ++page) {
        PageSeen p;
        int32_t result = host.info(page, p.info);
        if (result != FLT_OK) {
            seen.result = result;
            break;
        }
        if (p.info.PageNumber != page)
            break;
        std::memcpy(&p.cursor, host.cursor(), sizeof p.cursor);
        seen.pages.push_back(p);
    }
    seen.pageCount = host.state.PageCount;
    return seen;
}

inline int32_t readComment(const std::string& path, int32_t page, void* buffer, uint32_t size,
                           int32_t kind = FLT_COMMENT_GIF)
{
    CommentParams params{path.c_str(), kind, buffer, size, page};
    return fltComment(&params);
}

// The comment of a page as a string; the result code when it is not a length.
inline std::string commentText(const std::string& path, int32_t page, int32_t* result = nullptr)
{
    int32_t length = readComment(path, page, nullptr, 0);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    int32_t again = length > 0 ? readComment(path, page, text.data(), uint32_t(text.size())) : length;
    if (result)
        *result = again;
    return text;
}

} // namespace zxtest
