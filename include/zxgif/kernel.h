/*
 * zxgif: the imaging kernel services (module ZXKRN13N).
 *
 * The filter reaches files, memory, bitmap storage and palettes only through
 * these services; a host uses the same ones to open the file it hands to
 * fltInfo and to free what the filter leaves in its records (the page cursor
 * with krnFreeBlock, a palette handle with krnFreePaletteHandle).
 *
 * Every service checks its arguments: an unknown handle, a row outside a
 * bitmap or a byte count larger than a row is refused (a negative result or
 * NULL), never followed. All services are safe to call from several threads
 * at once on different handles.
 */
#ifndef ZXGIF_KERNEL_H
#define ZXGIF_KERNEL_H

#include <stdint.h>

#include "zxgif/filter.h"

#if defined(_WIN32)
#define ZXKRN_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZXKRN_API __attribute__((visibility("default")))
#else
#define ZXKRN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* krnFileOpen flags and permissions. */
enum {
    KRN_OPEN_READ = 0x8000,          /* binary, read only */
    KRN_OPEN_READ_WRITE = 0x8002,    /* binary, read and write, must exist */
    KRN_OPEN_CREATE = 0x8302,        /* binary, read and write, created or emptied */
    KRN_PERMISSION_READ = 0x100,
    KRN_PERMISSION_WRITE = 0x80
};

/* krnFileSeek origins, and its result on failure. */
enum { KRN_SEEK_SET = 0, KRN_SEEK_CUR = 1, KRN_SEEK_END = 2 };
#define KRN_SEEK_FAILED 0xFFFFFFFFu

/* krnFileOpen: a handle (0 or more), or -1 when the file cannot be opened
 * (unknown flags, a missing file, a folder). */
ZXKRN_API int32_t krnFileOpen(const char* name, uint32_t flags, uint32_t permission);
/* krnFileClose: 0, or -1 for an unknown handle or when the file's edit could
 * not be synced to disk or rolled back (its journal then stays for the next
 * open). The handle is closed either way. */
ZXKRN_API int32_t krnFileClose(int32_t file);
/* krnFileRead: bytes read (fewer than count at the end of the file), or -1. */
ZXKRN_API int32_t krnFileRead(int32_t file, void* buffer, uint32_t count);
/* krnFileWrite: bytes written, or -1. A count of 0 cuts the file at the
 * current position and returns 0 on success. */
ZXKRN_API int32_t krnFileWrite(int32_t file, const void* buffer, uint32_t count);
/* krnFileSeek: the new absolute position, or KRN_SEEK_FAILED. */
ZXKRN_API uint32_t krnFileSeek(int32_t file, int32_t offset, int32_t origin);

/* krnFileJournal: whether files opened with KRN_OPEN_READ_WRITE from now on
 * keep an undo journal (1, the default) or not (0); returns the setting it
 * replaces. Process-wide.
 *
 * The journal makes an edit in place atomic. Before a handle's first change
 * to its file, the kernel makes FILE.zxundo beside it; before bytes that the
 * file had at open are overwritten or cut off, it keeps them there, synced to
 * disk. krnFileClose syncs the file and removes the journal; when a write of
 * the handle failed, or a read once the handle had changed the file, it
 * first puts the file back as it was at open. If the
 * process dies before that, the next krnFileOpen of the file (with any flags)
 * finds the journal and puts the file back first; krnFileOpen fails when
 * that cannot be done. A journal cut short while it was being made is
 * removed: the file had not been touched yet. With journals off, an edit that
 * dies half-way leaves the file half-edited; what the edit writes is the same
 * either way. */
ZXKRN_API int32_t krnFileJournal(int32_t enabled);

ZXKRN_API void* krnMemAlloc(uint32_t size);
/* krnMemRealloc: the block with its bytes kept, or NULL (the old block stays
 * valid). NULL for a block that is not a live krnMemAlloc-family block. */
ZXKRN_API void* krnMemRealloc(void* block, uint32_t size);
/* krnMemAllocZeroed: count zero bytes; one must be 1. */
ZXKRN_API void* krnMemAllocZeroed(uint32_t count, uint32_t one);
/* krnMemFree frees a block of the three above, krnFreeBlock one of
 * krnAllocBlock; NULL, a block of the other family and an address the kernel
 * did not hand out are ignored. */
ZXKRN_API void krnMemFree(void* block);
/* krnAllocBlock: a zero-filled block of size bytes; one must be 1. */
ZXKRN_API void* krnAllocBlock(uint32_t size, uint32_t one);
ZXKRN_API void krnFreeBlock(void* block);

/* Bitmap storage: Height rows of BytesPerLine bytes, used in the order
 * allocate, access, put rows, release, access, get rows, release, free.
 * Results: 1, or a negative FLT_* code (FLT_NO_MEMORY, FLT_BAD_FORMAT for a
 * refused argument). */
ZXKRN_API int32_t krnAllocateBitmapStorage(BitmapDescriptor* bitmap, int32_t one);
ZXKRN_API int32_t krnAccessBitmap(BitmapDescriptor* bitmap);
ZXKRN_API int32_t krnPutBitmapRow(BitmapDescriptor* bitmap, const void* buffer, int32_t row,
                                  uint32_t byteCount);
ZXKRN_API int32_t krnGetBitmapRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                  uint32_t byteCount);
ZXKRN_API int32_t krnReleaseBitmap(BitmapDescriptor* bitmap);
ZXKRN_API int32_t krnFreeBitmap(BitmapDescriptor* bitmap);

/* Palette handles: a copy of count entries (0 to 256), or NULL. */
ZXKRN_API PaletteHandle krnCreatePaletteHandle(const PaletteEntry* entries, int32_t count);
ZXKRN_API void krnFreePaletteHandle(PaletteHandle palette);
/* krnPaletteHandleEntries: copies up to maxEntries entries into entries and
 * returns the handle's entry count, or -1 for NULL. */
ZXKRN_API int32_t krnPaletteHandleEntries(PaletteHandle palette, PaletteEntry* entries,
                                          int32_t maxEntries);

/* krnLineBufferSize: bytes enough for a row of width pixels at 1 bit per
 * pixel padded to 16 bits, and for a row of width2 pixels at bitsPerPixel. */
ZXKRN_API uint32_t krnLineBufferSize(int32_t width, int32_t one, int32_t width2,
                                     int32_t bitsPerPixel);
/* krnNearestPaletteIndex: index of the entry nearest to the colour. */
ZXKRN_API int32_t krnNearestPaletteIndex(const PaletteEntry* palette, int32_t count,
                                         int32_t red, int32_t green, int32_t blue);
/* krnConvertRowDepth: rewrites a packed row of width pixels at bitsPerPixel
 * (1 to 8, most significant bits first) in place as one index byte per pixel;
 * the row must have room for width bytes, and toBits must be 8. Returns 1, or
 * FLT_BAD_FORMAT for a depth it cannot convert or a negative width. */
ZXKRN_API int32_t krnConvertRowDepth(void* row, int32_t width, int32_t bitsPerPixel,
                                     int32_t toBits, int32_t one, int32_t one2,
                                     const PaletteEntry* palette, const PaletteEntry* palette2);

#ifdef __cplusplus
}
#endif

#endif
