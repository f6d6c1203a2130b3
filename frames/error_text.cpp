// Puts results into words, for the library's codes and the filter's.
#include "zxgif/filter.h"
#include "zxgif/frames.h"

// The library passes some of the filter's codes on, and they keep their
// values.
constexpr bool sameCode(int32_t ours, int32_t filters) { return ours == filters; }
// Checked at compile time: a result passed through unchanged must mean the same under both names,
// or the switch below would give it the wrong text.
static_assert(sameCode(ZXGIF_OK, FLT_OK) && sameCode(ZXGIF_NO_MEMORY, FLT_NO_MEMORY) &&
              sameCode(ZXGIF_READ_FAILED, FLT_READ_FAILED) && sameCode(ZXGIF_BAD_FORMAT, FLT_BAD_FORMAT) &&
              sameCode(ZXGIF_OPEN_FAILED, FLT_OPEN_FAILED) && sameCode(ZXGIF_LZW_OVERFLOW, FLT_LZW_OVERFLOW) &&
              sameCode(ZXGIF_NO_SUCH_PAGE, FLT_PAGE_NOT_FOUND));

extern "C" {

// The texts are string literals, so they stay valid for the whole run and the caller must not free
// them.
ZXGIF_FRAMES_API const char* zxgifErrorText(int32_t code)
{
    // Codes shared by the filter and the library appear under one name only, since two case labels
    // of equal value would not compile.
    switch (code) {
    case ZXGIF_OK:
        return "success";
    // The normal end of an animation also arrives as a result code, so it has a text though
    // nothing failed.
    case ZXGIF_END:
        return "no more frames";
    case FLT_NO_MEMORY:
        return "out of memory";
    case FLT_WRITE_FAILED:
        return "cannot write file (disk full?)";
    case FLT_READ_FAILED:
        return "file ends early";
    case FLT_BAD_FORMAT:
        return "damaged GIF file";
    case FLT_OPEN_FAILED:
        return "cannot open file";
    case FLT_FILE_OPEN_FAILED:
        return "cannot create or open file for writing";
    case FLT_BAD_BITS_PER_PIXEL:
        return "the depth asked for cannot be written";
    // Kept apart from FLT_BAD_FORMAT, so that trouble in the compressed pixels reads differently
    // from trouble in the file's structure.
    case FLT_LZW_OVERFLOW:
        return "damaged image data";
    case FLT_PAGE_NOT_FOUND:
        return "no such page";
    case ZXGIF_INVALID_ARGUMENT:
        return "invalid argument";
    case ZXGIF_NOT_GIF:
        return "not a GIF file";
    case ZXGIF_NO_SUCH_FILE:
        return "no such file";
    case ZXGIF_IS_FOLDER:
        return "is a folder, not a file";
    case ZXGIF_PERMISSION_DENIED:
        return "permission denied";
    case ZXGIF_TOO_LARGE:
        return "the picture is too large";
    case ZXGIF_BUFFER_TOO_SMALL:
        return "the buffer is too small for the picture";
    case ZXGIF_MEMORY_FILE_FAILED:
        return "cannot make a memory file";
    // Any other number still gets a text, never NULL, so the result can go straight to a %s.
    default:
        return "unknown result code";
    }
}
}
