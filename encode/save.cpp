// The save driver: one host bitmap as one GIF page, in a new file or added
// to an existing one at the end, before page N or in place of page N.
//
// An existing file is never lost: one that cannot take the page is left
// alone, and a failure once the page's bytes have begun is undone, the file
// cut back to its former length with its trailer put back.
#include "encode/save.h"

#include <initializer_list>

#include "edit/append_point.h"
#include "edit/file_bytes.h"
#include "edit/placement.h"
#include "encode/file_head.h"
#include "encode/lzw_encode.h"
#include "encode/page_writer.h"
#include "encode/save_job.h"
#include "encode/write_bytes.h"
#include "zxgif/kernel.h"

namespace {

bool addingAsked(const SaveJob& job)
{
    return job.params->PageNumber > 1 || (job.saveFlags & FLT_SAVE_APPEND_ONLY) ||
           (job.params->GifFlags & (FLT_GIF_REPLACE | FLT_GIF_INSERT));
}

// Where the host asked the page to go: before or in place of page N, or at
// the end, which is also where an append-only save keeps it.
PlacementKind placementAsked(const SaveJob& job)
{
    const uint32_t gifFlags = job.params->GifFlags;
    if (!(gifFlags & (FLT_GIF_REPLACE | FLT_GIF_INSERT)) || (job.saveFlags & FLT_SAVE_APPEND_ONLY))
        return PlacementKind::stay;
    return (gifFlags & FLT_GIF_REPLACE) ? PlacementKind::replace : PlacementKind::insert;
}

// A row as the row callback delivers it and widened to a byte per pixel:
// neither bitmap's rows, nor the pixels the encoder takes from a row, may
// reach past it.
uint32_t rowBufferBytes(const BitmapDescriptor& host, const BitmapDescriptor& save)
{
    uint32_t bytes = uint32_t(host.BytesPerLine);
    for (int32_t size : {host.Width, save.BytesPerLine, save.Width})
        if (uint32_t(size) > bytes)
            bytes = uint32_t(size);
    return bytes;
}

// The output buffer holds a whole page when it is small, up to a cap that
// keeps the memory of a large page's save modest: the worst the image data
// can take is 12 bits a pixel and a length byte every 254 bytes.
constexpr uint32_t kOutputHeadBytes = 4096; // file head, extensions and image head, with room
constexpr uint32_t kOutputMaxBytes = 16 * 1024;

uint32_t outputBufferBytes(const SaveJob& job)
{
    const BitmapDescriptor& host = *job.params->Bitmap;
    const uint64_t pixels = uint64_t(host.Width > 0 ? host.Width : 0) *
                            uint64_t(host.Height > 0 ? host.Height : 0);
    const CommentRecord& comment = *job.params->Comment;
    const uint64_t commentBytes = comment.Text ? uint64_t(comment.Length) * 2 : 0;
    const uint64_t page = kOutputHeadBytes + commentBytes + pixels * 2;
    return page < kOutputMaxBytes ? uint32_t(page) : kOutputMaxBytes;
}

// One block holds the LZW tables, the copy buffer when the page may have to
// move, the output buffer and the row buffer; it is taken before the file
// is touched.
void* takeMemory(SaveJob& job)
{
    const bool mayMove = placementAsked(job) != PlacementKind::stay;
    const uint32_t copy = mayMove ? kCopyBufferBytes : 0;
    job.outputCapacity = outputBufferBytes(job);
    const uint32_t fixed = sizeof(LzwTables) + copy + job.outputCapacity;
    const uint32_t row = rowBufferBytes(*job.params->Bitmap, *job.saveBitmap);
    if (row > UINT32_MAX - fixed)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(krnMemAlloc(fixed + row));
    if (!block)
        return nullptr;
    job.tables = reinterpret_cast<LzwTables*>(block);
    job.copyBuffer = mayMove ? block + sizeof(LzwTables) : nullptr;
    job.outputBytes = block + sizeof(LzwTables) + copy;
    job.rowBuffer = block + fixed;
    return block;
}

bool fileExists(const char* name)
{
    const int32_t file = krnFileOpen(name, KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        return false;
    krnFileClose(file);
    return true;
}

bool fileIsEmpty(int32_t file) { return krnFileSeek(file, 0, KRN_SEEK_END) == 0; }

// An existing file qualifies when it is a GIF whose blocks all read and
// whose global colour table has the page's depth.
int32_t examineForAdding(SaveJob& job)
{
    if (gifFindAppendPoint(job.file, &job.point, &job.globalBits, job.globalPalette) != FLT_OK)
        return FLT_BAD_FORMAT;
    if (job.globalBits != job.params->BitsPerPixel)
        return FLT_BAD_BITS_PER_PIXEL;
    job.adding = true;
    return FLT_OK;
}

// Opens the file the page goes into: an existing one to add to, else a new
// one. A file that exists but cannot be added to is left as it is.
int32_t openTarget(SaveJob& job)
{
    const char* name = job.params->FileName;
    if (addingAsked(job)) {
        job.file = krnFileOpen(name, KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
        if (job.file >= 0) {
            if (fileIsEmpty(job.file))
                return FLT_OK;
            const int32_t result = examineForAdding(job);
            if (result != FLT_OK)
                krnFileClose(job.file);
            return result;
        }
        if (fileExists(name))
            return FLT_FILE_OPEN_FAILED;
    }
    job.file = krnFileOpen(name, KRN_OPEN_CREATE, KRN_PERMISSION_WRITE);
    return job.file >= 0 ? FLT_OK : FLT_FILE_OPEN_FAILED;
}

// Writes the page where it belongs. Returns 1, 0 when the page to insert
// before or replace is missing (the page then stays at the end), or a
// failure, after which an existing file is as it was whenever its former
// bytes are still in place.
int32_t writeAndPlace(SaveJob& job)
{
    const Placement placement = gifPlanPlacement(job.file, job.adding ? &job.point : nullptr,
                                                 job.params->PageNumber, placementAsked(job));
    if (job.adding) {
        if (!gifSeekTo(job.file, job.point.offset))
            return FLT_WRITE_FAILED;
        job.out = gifOutputStart(job.file, job.point.offset, job.outputBytes, job.outputCapacity);
    } else {
        job.out = gifOutputStart(job.file, 0, job.outputBytes, job.outputCapacity);
        const int32_t result = gifWriteFileHead(job);
        if (result != FLT_OK)
            return result;
    }

    uint32_t trailerAt = 0;
    bool formerBytesKept = true;
    int32_t result = gifWritePage(job, &trailerAt);
    if (result == FLT_OK)
        result = gifPlacePage(job.file, job.copyBuffer, placement, trailerAt, &formerBytesKept);
    if (result != FLT_OK && job.adding && formerBytesKept)
        gifRestoreAppendPoint(job.file, job.point);
    if (result == FLT_OK && placement.kind == PlacementKind::notFound)
        return 0;
    return result;
}

int32_t saveWithPreparedPage(SaveJob& job)
{
    void* memory = takeMemory(job);
    if (!memory)
        return FLT_NO_MEMORY;
    int32_t result = openTarget(job);
    if (result == FLT_OK) {
        result = gifCloseEdited(job.file, writeAndPlace(job));
    }
    krnMemFree(memory);
    return result;
}

} // namespace

int32_t gifSavePage(SaveParams* params)
{
    if (params->BitsPerPixel < 1 || params->BitsPerPixel > 8)
        return FLT_BAD_BITS_PER_PIXEL;

    BitmapDescriptor* saveBitmap = nullptr;
    PaletteInfo* palette = nullptr;
    const int32_t prepared =
        params->PrepareCallback(params->Bitmap, &saveBitmap, params->BitsPerPixel,
                                &params->SaveFlags, 0, 1, params->CallbackData1,
                                params->CallbackData2, &palette);
    if (prepared < 1) {
        uintptr_t failed = 0;
        params->ReleaseCallback(params->Bitmap, &saveBitmap, &params->SaveFlags, &failed,
                                &palette);
        return prepared;
    }

    SaveJob job{};
    job.params = params;
    job.saveBitmap = saveBitmap;
    job.palette = palette;
    job.saveFlags = params->SaveFlags;
    const int32_t result = saveWithPreparedPage(job);
    params->ReleaseCallback(params->Bitmap, &saveBitmap, &params->SaveFlags, nullptr, &palette);
    return result;
}
