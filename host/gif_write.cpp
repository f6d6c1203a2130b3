/*
 * Hands one page to fltSave, and works out which of the filter's image numbers an edit concerns.
 * savePage gathers the bitmaps, palette and comment in locals, points a SaveParams at them and
 * makes the call; the callbacks get back to that data through CallbackData1. Separately,
 * imageOrdinals checks the requested pages against the page list while counting image pages, and
 * the functions that return image numbers wrap it with the verb for their messages. Such a number
 * is what SavePlacement::image takes for an insertion or a replacement.
 */
#include "host/gif_write.h"

#include <algorithm>
#include <cstring>

#include "host/errors.h"
#include "zxgif/filter.h"

namespace zxgif {
namespace {

constexpr int kNewFileBits = 8; // room for pages of up to 256 colours added later

// What the prepare callback hands the filter. It is made before the call,
// so that the callbacks only point at it.
struct Prepared {
    // Borrowed from savePage's caller; fetchRow reads the pixel indices through it while fltSave
    // runs.
    const PageToSave* page;
    BitmapDescriptor saveBitmap;
    PaletteInfo palette;
};

int32_t prepare(BitmapDescriptor*, BitmapDescriptor** saveBitmap, int32_t, uint32_t*, int32_t,
                int32_t, uintptr_t data1, uintptr_t, PaletteInfo** palette)
{
    // data1 is the CallbackData1 that savePage set to the address of its own Prepared, so the
    // pointers given out here hold only until savePage returns.
    auto* prepared = reinterpret_cast<Prepared*>(data1);
    *saveBitmap = &prepared->saveBitmap;
    *palette = &prepared->palette;
    return FLT_OK;
}

// Nothing is freed, since prepare gave out addresses inside savePage's Prepared; only the filter's
// pointers are cleared.
int32_t release(BitmapDescriptor*, BitmapDescriptor** saveBitmap, uint32_t*, uintptr_t*,
                PaletteInfo** palette)
{
    *saveBitmap = nullptr;
    *palette = nullptr;
    return FLT_OK;
}

int32_t fetchRow(BitmapDescriptor* hostBitmap, BitmapDescriptor*, uint8_t* row, int32_t rowIndex,
                 int32_t, uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    const IndexedImage& image = reinterpret_cast<Prepared*>(data1)->page->image;
    if (rowIndex < 0 || rowIndex >= image.height)
        return FLT_BAD_FORMAT;
    // Rows lie end to end without padding, so row 2 of an image 100 pixels wide starts at byte
    // 200. The product is taken in size_t because a large page could overflow an int.
    std::memcpy(row, image.indices.data() + size_t(rowIndex) * size_t(image.width),
                size_t(hostBitmap->Width));
    return FLT_OK;
}

BitmapDescriptor bitmapOf(const IndexedImage& image)
{
    BitmapDescriptor bitmap{};
    bitmap.Width = image.width;
    bitmap.Height = image.height;
    bitmap.BitsPerPixel = 8; // rows are one index a byte
    bitmap.BytesPerLine = image.width;
    return bitmap;
}

BitmapDescriptor saveBitmapOf(const PageToSave& page)
{
    BitmapDescriptor bitmap = bitmapOf(page.image);
    bitmap.PageLeft = page.left;
    bitmap.PageTop = page.top;
    bitmap.Delay = page.delayMs;
    bitmap.DisposalMethod = page.disposal;
    if (page.userInput)
        bitmap.Flags |= FLT_BITMAP_USER_INPUT;
    // The test keeps -1 out of the cast below, where it would become 0xFFFFFFFF.
    if (page.image.transparentIndex >= 0) {
        bitmap.Flags |= FLT_BITMAP_TRANSPARENT;
        bitmap.TransparentColor = FLT_PALETTE_INDEX | uint32_t(page.image.transparentIndex);
    }
    return bitmap;
}

// Makes the global colour table of a new file from its first page's
// palette, padded to 256 entries; the page then uses it itself.
PaletteInfo paletteOf(const IndexedImage& image, bool padToGlobal)
{
    PaletteInfo palette{};
    size_t count = std::min<size_t>(image.palette.size(), 256);
    std::copy_n(image.palette.begin(), count, palette.Palette);
    // Five colours give ColorsUsed 5, or 256 when padded; an empty palette still counts as one
    // entry.
    palette.ColorsUsed = padToGlobal ? 1 << kNewFileBits : std::max<int32_t>(int32_t(count), 1);
    return palette;
}

// Append sets no flag here, because savePage passes it in SaveFlags. The loop flag depends on
// loopCount being present, not on its value, so a count of 0 sets it too.
uint32_t gifFlagsOf(const PageToSave& page, const SavePlacement& placement)
{
    uint32_t flags = page.interlaced ? FLT_GIF_INTERLACED : 0;
    if (placement.kind == SavePlacement::NewFile && placement.loopCount)
        flags |= FLT_GIF_LOOPING;
    if (placement.kind == SavePlacement::NewFile && !placement.globalPalette.empty())
        flags |= FLT_GIF_GLOBAL_PALETTE | FLT_GIF_BACKGROUND;
    if (placement.kind == SavePlacement::InsertBefore)
        flags |= FLT_GIF_INSERT;
    if (placement.kind == SavePlacement::Replace)
        flags |= FLT_GIF_REPLACE;
    return flags;
}

// Returns the filter's image numbers of the pages asked for, ascending. A plain-text
// page goes with the image page after it, so it can be asked for only with
// that page, and an image page only with the plain-text pages before it.
std::vector<int> imageOrdinals(const std::vector<PageFacts>& pages, const std::vector<int>& asked,
                               const char* edit)
{
    // Indexed by page number from 1. Marking pages instead of walking the request makes a page
    // asked for twice count once, and gives ascending results whatever the order of asked.
    std::vector<bool> isAsked(pages.size() + 1, false);
    for (int page : asked) {
        if (page < 1 || size_t(page) > pages.size())
            throw HostError(noSuchPage(page, int(pages.size())));
        isAsked[size_t(page)] = true;
    }
    auto text = [&](int page) { return pages[size_t(page) - 1].text; };
    std::vector<int> ordinals;
    int ordinal = 0;
    for (int page = 1; page <= int(pages.size()); ++page) {
        // Counts the images up to and including this page: image, text, image gives 1, 1, 2. This
        // must come before the skip below, or images not asked for would go uncounted.
        ordinal += text(page) ? 0 : 1;
        if (!isAsked[size_t(page)])
            continue;
        std::string name = "page " + std::to_string(page);
        if (text(page)) {
            // Runs over consecutive text pages to the image that takes them along; text pages at
            // the end of the file have none and are refused.
            int image = page + 1;
            while (image <= int(pages.size()) && text(image))
                image += 1;
            if (image > int(pages.size()) || !isAsked[size_t(image)])
                throw HostError(name + " is a plain-text page; only image pages can be " + edit);
            continue;
        }
        // Each text page directly before this image must have been asked for too. With image,
        // text, image, asking for 2 and 3 gives {2}, while asking for 3 alone throws.
        for (int before = page - 1; before >= 1 && text(before); --before)
            if (!isAsked[size_t(before)])
                throw HostError(name + " follows a plain-text page, which would go with it; only image pages "
                                       "that follow an image can be " +
                                edit);
        ordinals.push_back(ordinal);
    }
    return ordinals;
}

// Returns the size in bits of a new file's global colour table: its given
// size, else 256 entries.
int newFileBits(const SavePlacement& placement)
{
    // Finds the smallest number of bits, at least 1, whose power of two holds the table: 4 entries
    // give 2, 256 give 8.
    int bits = 1;
    while ((size_t(1) << bits) < placement.globalPalette.size())
        ++bits;
    return placement.globalPalette.empty() ? kNewFileBits : bits;
}

} // namespace

void savePage(const std::string& path, const PageToSave& page, const SavePlacement& placement)
{
    bool newFile = placement.kind == SavePlacement::NewFile;
    bool padToGlobal = newFile && placement.globalPalette.empty();
    Prepared prepared{&page, saveBitmapOf(page), paletteOf(page.image, padToGlobal)};
    BitmapDescriptor hostBitmap = bitmapOf(page.image);
    // Points into page.comment without copying it; an absent comment goes as length 0 with a null
    // pointer.
    CommentRecord comment{page.comment ? uint32_t(page.comment->size()) : 0,
                          page.comment ? page.comment->data() : nullptr};

    SaveParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &hostBitmap;
    params.BitsPerPixel = newFile ? newFileBits(placement) : placement.bitsPerPixel;
    params.SaveFlags = placement.kind == SavePlacement::Append ? FLT_SAVE_APPEND_ONLY : 0;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&prepared);
    params.GifFlags = gifFlagsOf(page, placement);
    params.PageNumber = newFile ? 1 : std::max(placement.image, 1);
    // A size of 0 falls back to the page's extent: left 10 and width 50 give 60.
    params.ScreenWidth = placement.screenWidth ? placement.screenWidth : page.left + page.image.width;
    params.ScreenHeight = placement.screenHeight ? placement.screenHeight : page.top + page.image.height;
    // An absent count also becomes 0 here; the loop flag from gifFlagsOf tells the two cases
    // apart.
    params.LoopCount = uint32_t(placement.loopCount.value_or(0));
    params.BackgroundColor = FLT_PALETTE_INDEX | uint32_t(placement.background);
    std::copy_n(placement.globalPalette.begin(), std::min<size_t>(placement.globalPalette.size(), 256),
                params.Palette);
    params.PrepareCallback = prepare;
    params.ReleaseCallback = release;
    params.RowCallback = fetchRow;
    params.Comment = &comment;
    forgetFileReport();
    int32_t result = fltSave(&params);
    // This stands before the general test, which would catch the same result and lose the
    // explanation that whyUnwritable makes for an existing file.
    if (result == FLT_FILE_OPEN_FAILED && placement.kind != SavePlacement::NewFile)
        throw HostError(whyUnwritable(path, describeResult(result, ResultSource::Save)));
    if (result != FLT_OK)
        throw HostError(describeResult(result, ResultSource::Save));
}

int imageToRemove(const std::vector<PageFacts>& pages, int page)
{
    // front() has an element to return: for a single page imageOrdinals either throws or gives one
    // number, as a text page asked for alone is refused.
    return imageOrdinals(pages, {page}, "removed").front();
}

std::vector<int> imagesToRemove(const std::vector<PageFacts>& pages, const std::vector<int>& asked)
{
    return imageOrdinals(pages, asked, "removed");
}

int imageToInsertBefore(const std::vector<PageFacts>& pages, int page)
{
    return imageOrdinals(pages, {page}, "moved").front();
}

void checkNewPageMovesAlone(const std::vector<PageFacts>& pages)
{
    // The last page is enough to look at, since any run of text pages at the end finishes there;
    // an empty list passes.
    if (!pages.empty() && pages.back().text)
        throw HostError("the file ends in a plain-text page, which would move with the new page; "
                        "a page can only be added at the end of it");
}

} // namespace zxgif
