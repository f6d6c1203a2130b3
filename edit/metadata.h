// The metadata editor: changes pages' timing, disposal, transparency, user
// input and comments, and the file's loop count, in place. It is the zxgif
// tool's and not the filter's: the tool links it, with the stream/ and edit/
// pieces it uses, as a static library.
#pragma once

#include <cstdint>

// Pages are counted as fltInfo counts them: every image and every plain
// text page, from 1.
struct GifPageRange {
    int32_t first; // from 1; FLT_PAGE_LAST: the last page
    int32_t last;  // at least first; FLT_PAGE_LAST: up to the last page
};

// What a field of the edit asks for.
enum class GifChange : uint8_t {
    keep,   // the field stays as it is
    set,    // the field takes the value given
    remove, // transparency off, no looping extension, no comment
};

struct GifMetadataEdit {
    // The pages whose page fields change, in any order and possibly
    // overlapping; no ranges means every page.
    const GifPageRange* pages;
    uint32_t pageRanges;

    // Page fields, in the page's graphic control extension, which is added
    // where a page has none (its other fields then say: no delay, disposal
    // 0, no transparency, no user input).
    GifChange delay;
    uint16_t delayHundredths;
    GifChange disposal;
    uint8_t disposalMethod; // 0 to 7
    GifChange transparency; // set or remove
    uint8_t transparentIndex;
    GifChange userInput;
    bool userInputWanted;

    // The page's comment, as fltComment reads it: the last comment
    // extension in front of the page. Afterwards the chosen pages read this
    // comment (set) or none (remove), and every other page reads the
    // comment it read before; a page that read none reads the comment of
    // the page before it, as a comment holds until the next one.
    GifChange comment;
    const uint8_t* commentText; // commentLength bytes, at least 1
    uint32_t commentLength;

    // The file's loop count: every looping extension is set to it, or one
    // is added after the global colour table; remove takes them all out.
    GifChange loop;
    uint16_t loopCount;
};

// gifEditMetadata's own result: a page chosen to read no comment comes
// after a page that reads one. A GIF comment holds for the pages after it,
// and a file cannot say "no comment" once one stands before: an empty
// comment extension makes giflib refuse the whole file.
constexpr int32_t kGifEarlierCommentShows = -1100;

// Applies the edit to the GIF file fileName in place, in one pass over its
// bytes. Fields that already hold what is asked keep their bytes; an
// existing field is overwritten where it stands; blocks that are added or
// take another length move the rest of the file once for all of them.
// Bytes after the trailer are cut off.
//
// Returns 1 (also when nothing had to change, and then nothing is written);
// FLT_FILE_OPEN_FAILED when the file cannot be opened for reading and
// writing; FLT_BAD_FORMAT when it is not a GIF whose blocks can all be
// read, or a chosen page's graphic control extension is not of 4 bytes;
// FLT_READ_FAILED when it ends before its trailer or a read fails;
// FLT_PAGE_NOT_FOUND when a range names a page the file does not have;
// kGifEarlierCommentShows; FLT_NO_MEMORY; FLT_WRITE_FAILED (also when the
// file cannot be synced at close). page, when not NULL, receives the page
// that FLT_PAGE_NOT_FOUND or kGifEarlierCommentShows is about.
//
// On every failure before the first write the file is as it was; a failure
// while bytes move is undone by the kernel's undo journal when the file is
// closed (unless journals are off), and a full disk is met before any byte
// moves. The memory it takes grows with the number of pages and blocks, not
// with the file's size, but for copies of comments that pages the edit does
// not choose must keep.
int32_t gifEditMetadata(const char* fileName, const GifMetadataEdit& edit, int32_t* page = nullptr);
