// The block map: where a GIF file's pages, their graphic control
// extensions, its comments and its looping extensions stand, found in one
// walk, for an edit that plans all its changes before it makes one.
#pragma once

#include <cstdint>

#include "edit/kernel_array.h"

constexpr uint32_t kNoBlock = UINT32_MAX;

struct MappedPage {
    uint32_t own;          // the page's block: its image separator or plain text introducer
    uint32_t control;      // its graphic control extension's introducer, or kNoBlock
    uint32_t firstComment; // the comments between the page before and this one:
    uint32_t comments;     // their first index in BlockMap::comments, and how many
    uint32_t firstControl; // the same for the graphic control extensions, the last
    uint32_t controls;     // of which is the page's own and the others are passed over
};

struct MappedComment {
    uint32_t offset;     // the introducer
    uint32_t length;     // the whole block, terminator included
    uint32_t dataLength; // the comment's bytes, without the count bytes
};

struct MappedLoop {
    uint32_t offset;   // the introducer
    uint32_t length;   // the whole block
    uint8_t fields[3]; // its sub-block: the block id and the 16-bit loop count
};

// The blocks a walk records; pages are always recorded, with their own
// graphic control extension.
struct BlockMapWants {
    bool comments;
    bool loops;
    bool controls; // every graphic control extension of a page, not only its own
};

struct BlockMap {
    uint32_t headEnd = 0;     // the first byte after the header and the global colour table
    uint32_t trailer = 0;     // the trailer's offset
    bool trailerByte = false; // the trailer is 3B, not the zero byte that also ends the walk
    uint32_t fileEnd = 0;
    KernelArray<MappedPage> pages;
    KernelArray<MappedComment> comments;
    KernelArray<MappedLoop> loops;
    KernelArray<uint32_t> controls; // introducers
};

// Walks the open file from its head to its trailer as fltInfo does (plain
// text extensions are pages; application identifiers are read) and fills
// map. A page's graphic control extension is the last one since the page
// before it, as the scanner assigns them. Returns 1; FLT_BAD_FORMAT for a
// file that is not a GIF, a block the scanner refuses, or a file without
// pages; FLT_READ_FAILED when the file ends before its trailer or a read
// fails; FLT_NO_MEMORY.
int32_t gifMapBlocks(int32_t file, const BlockMapWants& wants, BlockMap* map);
