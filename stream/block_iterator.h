// The one block iterator of the filter. Every walk over a GIF file's blocks
// (the scanner, the comment walk, the page locator and the append point)
// reads the blocks through it, so that all of them agree on where a block
// ends. Before it they each looped over the labels their own way, and when
// they drifted apart an edit landed inside a block.
//
// A walk reads the head with gifReadHead, then takes one block at a time
// with gifNextBlock. gifNextBlock reads a block's label and its fixed part
// and leaves the file there; gifPassBlock skips the rest of the block. A
// walk that stops at a block, such as the scanner at the page it wants,
// simply does not pass it.
#pragma once

#include <cstdint>

#include "stream/blocks.h"
#include "zxgif/filter.h"

// How a walk reads the blocks where walks differ.
struct GifBlockRules {
    // A plain text extension is a page: its block size must be 12 and its
    // header is read. Otherwise it is passed as sub-blocks like any other
    // extension, and the page that follows owns it.
    bool textPages;
    // An application extension's identifier is read and its size checked
    // (11 at most), and the looping extension's sub-block must hold 3
    // bytes. Otherwise the identifier is seeked over.
    bool readApplications;
    // An unknown label, or the end of the file where a label belongs, ends
    // the walk as the trailer does, instead of failing it.
    bool lenientEnd;
};

enum class GifBlockKind : uint8_t {
    image,     // an image descriptor
    extension, // an extension, told by its label
    trailer,   // the trailer, or the zero byte that stands for it
    end,       // with lenientEnd only: an unknown label, or the file's end
};

struct GifBlock {
    GifBlockKind kind;
    uint32_t offset;    // the block's first byte, its introducer
    uint8_t introducer; // the byte at offset
    uint8_t label;      // an extension's label; 0 for other blocks
    bool page;          // the block is a page under the rules: an image, or plain text with textPages
    // The fixed part as read: an image's 9 descriptor bytes, or a plain text
    // page's 12 header bytes.
    uint8_t fixed[kPlainTextHeaderBytes];
    bool looping;                     // a looping extension read under readApplications
    uint8_t loop[kLoopSubBlockBytes]; // its sub-block: the block id and the 16-bit loop count
    bool restIsSubBlocks;             // what is left of the block is a run of sub-blocks
};

// Reads the header and logical screen descriptor from the start of the file
// and then the global colour table, when the file has one: into table, or
// seeked over when table is NULL. Returns 1, FLT_READ_FAILED, or
// FLT_BAD_FORMAT when the file does not begin with "GIF" (the version bytes
// pass whatever they are).
int32_t gifReadHead(int32_t file, uint8_t header[kHeaderBytes], PaletteEntry* table);

// The packed byte of the logical screen descriptor within the header.
constexpr uint32_t kScreenFlagsAt = 10;

// Reads the block at the file's position: its introducer and, for an image,
// its descriptor; for an extension, its label and the fixed part that the
// rules read. Returns 1, FLT_READ_FAILED when the file ends or a read fails,
// or FLT_BAD_FORMAT for a byte that is no label (unless lenientEnd), a plain
// text block size other than 12, an application identifier longer than 11
// bytes or a looping sub-block of another size.
int32_t gifNextBlock(int32_t file, const GifBlockRules& rules, GifBlock* block);

// Skips what gifNextBlock left of the block: an image's local colour table,
// its code size byte and its data; an extension's sub-blocks. The file is
// then on the next block. dataLength, when given, receives the data bytes
// of an extension's sub-blocks. Returns 1 or FLT_READ_FAILED.
int32_t gifPassBlock(int32_t file, const GifBlock& block, uint32_t* dataLength = nullptr);
