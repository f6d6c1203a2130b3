// Comment reading. The comment of a page is the last comment extension that
// stands anywhere before the page's own block. The walk opens the file by
// name and neither uses nor changes the page cursor, so that a host may ask
// for comments at any time.
#include "stream/comment.h"

#include <algorithm>
#include <cstring>

#include "stream/block_iterator.h"
#include "stream/blocks.h"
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

// The comment walk counts plain text pages as the scanner does, but seeks
// over application identifiers: a malformed one it does not read cannot
// fail it.
constexpr GifBlockRules kCommentRules{.textPages = true, .readApplications = false, .lenientEnd = false};

// Counts a page that the walk met, and returns whether it is the one asked
// for.
bool meetPage(CommentWalk& w)
{
    w.pageCount += 1;
    return w.wantedPage <= w.pageCount;
}

// Walks to the page asked for, or to the trailer for a page past the last,
// and remembers the latest comment extension met before the page's own
// block. The page reached is not passed.
int32_t walkToPage(CommentWalk& w)
{
    uint8_t header[kHeaderBytes];
    int32_t result = gifReadHead(w.file, header, nullptr);
    if (result != FLT_OK)
        return result;
    for (;;) {
        GifBlock b;
        result = gifNextBlock(w.file, kCommentRules, &b);
        if (result != FLT_OK)
            return result;
        if (b.kind == GifBlockKind::trailer)
            return w.pageCount == 0 ? FLT_BAD_FORMAT : FLT_OK;
        if (b.page && meetPage(w))
            return FLT_OK;
        uint32_t length = 0;
        result = gifPassBlock(w.file, b, &length);
        if (result != FLT_OK)
            return result;
        if (b.label == kCommentLabel) {
            w.haveComment = true;
            w.commentAt = b.offset + 2;
            w.commentLength = length;
        }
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
