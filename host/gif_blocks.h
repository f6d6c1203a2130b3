// Walks a GIF file's blocks in the tool itself, through the kernel's file
// services, in one pass. The filter tells a page's comment only by a
// walk from the start of the file for each page, which makes `info` of many
// pages quadratic, and no call of it tells where a file's trailer stands,
// which an edit needs to cut what the filter leaves behind the trailer. The
// walk counts pages and ties comments to them as the filter's comment call
// does: an image or a plain text extension is a page, and its comment is the
// last comment extension before it (tests hold the two together).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zxgif {

// The bytes of a comment that `info` shows; `comment` gives the whole.
constexpr uint32_t kCommentHeadBytes = 40;

struct CommentHead {
    uint32_t length = 0; // the comment's full length in bytes
    std::string head;    // its first kCommentHeadBytes bytes at most
    uint64_t dataAt = 0; // where its first sub-block starts
};

// What the header and the blocks tell of a file without the filter. It is
// enough to describe a file that has no page, which the filter refuses.
struct HeadFacts {
    std::string version;
    int screenWidth = 0, screenHeight = 0;
    int globalBits = 0; // the global colour table's size in bits, 0 for none
    int background = -1;
    long loopCount = -1; // the last looping extension's count, -1 for none
};

struct BlockWalk {
    HeadFacts head;
    int pages = 0;
    // For each page met, the index of its comment in comments, or -1.
    std::vector<int> commentOfPage;
    std::vector<CommentHead> comments;
    // The walk reached the trailer (or the zero byte that stands for one).
    bool complete = false;
    uint64_t trailerAt = 0;
    uint64_t fileSize = 0;
    // Why the walk stopped before the trailer, when it did, and where: the
    // page whose own blocks it could not pass (its image or text), or 0
    // when it stopped between pages, after the last one it met.
    std::string failure;
    int failedPage = 0;
};

// Tells where a walk stopped and why: "page 3: file ends early", "after
// page 2: damaged GIF file", or the reason alone before any page.
std::string whereWalkStopped(const BlockWalk& walk, const std::string& reason);
// Tells where the filter stopped when it failed to find page with reason:
// where the walk stopped, when the walk did not reach the trailer either,
// and otherwise at that page.
std::string whereFilterStopped(const BlockWalk& walk, int page, const std::string& reason);

// Walks the file from its start. A file that does not begin with "GIF", or
// cannot be opened, throws HostError; any later fault ends the walk with
// the blocks before it and the reason in failure.
BlockWalk walkBlocks(const std::string& path);

// Returns the comment that page (from 1) reads, as the walk tied it: none
// for a page the walk did not meet, and none for an empty comment, as the
// filter's comment call gives none.
std::optional<CommentHead> commentOfPage(const BlockWalk& walk, int page);

// Reads the whole of a comment that the walk of path met. Throws HostError
// when the file cannot be read there.
std::string readComment(const std::string& path, const CommentHead& comment);

// Cuts whatever stands after the file's trailer, through the kernel's
// write of 0 bytes on a handle opened for update, so that the kernel's undo
// journal covers the cut. pages is the count of pages the filter finds in
// the file: the cut is made only when this walk reaches the trailer having
// met as many, so that a file the two read differently loses nothing.
// Throws HostError when the cut fails.
void cutAfterTrailer(const std::string& path, int pages);

} // namespace zxgif
