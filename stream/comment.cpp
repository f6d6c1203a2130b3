// Comment reading: the comment of a page is the last comment extension that
// stands anywhere before the page's own block. A walk of its own, by name;
// the page cursor is neither used nor changed.
#include "stream/comment.h"

#include <algorithm>
#include <cstring>

#include "stream/blocks.h"
#include "stream/cursor.h"
#include "stream/subblocks.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace {

struct CommentWalk {
    int32_t file;
    int32_t wantedPage;
    int64_t pageCount = 0;
    bool haveComment = false;
    uint32_t commentAt = 0;     // first data sub-block of the latest comment met
    uint32_t commentLength = 0; // its data bytes, counted as the walk passed it
};

// A page has been met; whether it is the one asked for.
bool meetPage(CommentWalk& w)
{
    w.pageCount += 1;
    return w.wantedPage <= w.pageCount;
}

int32_t passImage(CommentWalk& w, bool* reached)
{
    uint8_t d[kImageDescriptorBytes];
    if (gifReadExact(w.file, d, kImageDescriptorBytes) != FLT_OK)
        return FLT_READ_FAILED;
    *reached = meetPage(w);
    return *reached ? FLT_OK : gifSkipImageData(w.file, d[8]);
}

int32_t passPlainText(CommentWalk& w, bool* reached)
{
    uint8_t h[kPlainTextHeaderBytes];
    if (int32_t result = gifReadPlainTextHeader(w.file, h); result != FLT_OK)
        return result;
    *reached = meetPage(w);
    return *reached ? FLT_OK : gifReadSubBlocks(w.file, nullptr, nullptr);
}

// Graphic control, application and all other extensions are skipped as
// sub-blocks, their fixed first block included (see gifSkipExtension).
int32_t passExtension(CommentWalk& w, bool* reached)
{
    uint8_t label = 0;
    if (gifReadByte(w.file, &label) != FLT_OK)
        return FLT_READ_FAILED;
    if (label == kPlainTextLabel)
        return passPlainText(w, reached);
    if (label == kCommentLabel) {
        w.haveComment = true;
        w.commentAt = gifFilePosition(w.file);
        return gifReadSubBlocks(w.file, nullptr, &w.commentLength);
    }
    return gifSkipExtension(w.file, label);
}

// Walks to the page asked for, or to the trailer for a page past the last.
int32_t walkToPage(CommentWalk& w)
{
    uint8_t header[kHeaderBytes];
    int32_t result = gifReadHeader(w.file, header);
    if (result != FLT_OK)
        return result;
    uint8_t screenFlags = header[kScreenFlagsAt];
    if ((screenFlags & kColorTableFlag) && gifSkipBytes(w.file, 3 * colorTableEntries(screenFlags)) != FLT_OK)
        return FLT_READ_FAILED;
    for (;;) {
        uint8_t label = 0;
        result = gifReadBlockLabel(w.file, &label);
        if (result != FLT_OK)
            return result;
        if (label == kTrailer)
            return w.pageCount == 0 ? FLT_BAD_FORMAT : FLT_OK;
        bool reached = false;
        result = label == kImageSeparator ? passImage(w, &reached) : passExtension(w, &reached);
        if (result != FLT_OK || reached)
            return result;
    }
}

// The comment's full length; its first bytes copied into the host's buffer
// (as many as fit), only once it has been read in full. A comment longer
// than a positive result can count is refused before it is gathered: the
// gatherer's answer for a run too long to hold, FLT_NO_MEMORY.
int32_t readCommentAt(int32_t file, const CommentWalk& w, const CommentParams& params)
{
    if (w.commentLength > uint32_t(INT32_MAX))
        return FLT_NO_MEMORY;
    if (!gifSeekTo(file, w.commentAt))
        return FLT_READ_FAILED;
    uint32_t length = 0;
    if (!params.Buffer) {
        int32_t result = gifReadSubBlocks(file, nullptr, &length);
        return result == FLT_OK ? int32_t(length) : result;
    }
    uint8_t* text = nullptr;
    int32_t result = gifReadSubBlocks(file, &text, &length);
    if (result != FLT_OK)
        return result;
    if (text) {
        std::memcpy(params.Buffer, text, std::min(params.BufferSize, length));
        krnMemFree(text);
    }
    return int32_t(length);
}

int32_t commentOfOpenFile(int32_t file, const CommentParams& params)
{
    CommentWalk w{file, params.PageNumber};
    int32_t result = walkToPage(w);
    if (result != FLT_OK)
        return result;
    return w.haveComment ? readCommentAt(file, w, params) : 0;
}

} // namespace

int32_t gifReadComment(CommentParams* params)
{
    if (params->CommentKind != FLT_COMMENT_GIF)
        return 0;
    int32_t file = krnFileOpen(params->FileName, KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return FLT_OPEN_FAILED;
    int32_t result = commentOfOpenFile(file, *params);
    krnFileClose(file);
    return result;
}
