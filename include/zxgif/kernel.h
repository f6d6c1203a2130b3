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
 * at once on different handles; one file handle or bitmap is used by one
 * thread at a time.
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
    KRN_OPEN_READ = 0x8000,       /* binary, read only */
    KRN_OPEN_READ_WRITE = 0x8002, /* binary, read and write, must exist */
    KRN_OPEN_CREATE = 0x8302,     /* binary, read and write, created or emptied */
    KRN_PERMISSION_READ = 0x100,
    KRN_PERMISSION_WRITE = 0x80
};

/* krnFileSeek origins, and its result on failure. */
enum {
    KRN_SEEK_SET = 0,
    KRN_SEEK_CUR = 1,
    KRN_SEEK_END = 2
};
#define KRN_SEEK_FAILED 0xFFFFFFFFu

/* krnFileOpen's results other than a handle. */
enum {
    KRN_FILE_FAILED = -1,         /* the system refused it (no such file, no permission), or unknown flags */
    KRN_FILE_NOT_REGULAR = -2,    /* a folder, FIFO, socket or device */
    KRN_FILE_BUSY = -3,           /* another handle is editing the file */
    KRN_FILE_UNFINISHED_EDIT = -4 /* an edit did not finish, and its undo journal cannot be applied */
};

/* krnFileOpen: opens the file of name (followed through symbolic links) with
 * flags KRN_OPEN_READ, KRN_OPEN_READ_WRITE or KRN_OPEN_CREATE; permission
 * (KRN_PERMISSION_*) is the mode of a file KRN_OPEN_CREATE makes. Returns a
 * handle (0 or more), to give back with krnFileClose, or a KRN_FILE_* result:
 *   KRN_FILE_FAILED: the file does not exist or may not be opened so, the
 *     flags are unknown or name is NULL;
 *   KRN_FILE_NOT_REGULAR: name is a folder, FIFO, socket or device. It is
 *     refused before anything is read from it, and the open never waits;
 *   KRN_FILE_BUSY: an open for update (KRN_OPEN_READ_WRITE, KRN_OPEN_CREATE)
 *     found another handle of the file open for update, in this process or
 *     another; or any open found the journal of an edit still under way;
 *   KRN_FILE_UNFINISHED_EDIT: an edit that did not finish left its undo
 *     journal, the journal is this file's, and it cannot be applied (the file
 *     cannot be written, the journal cannot be read or is damaged). The file
 *     is left as it is; krnFileReport says why.
 * An open for update holds an exclusive lock on the file until krnFileClose:
 * the file has one editor at a time. KRN_OPEN_CREATE empties the file once it
 * holds the lock. Before it hands out a handle, every open puts back a file
 * whose edit did not finish (see krnFileJournal). */
ZXKRN_API int32_t krnFileOpen(const char* name, uint32_t flags, uint32_t permission);
/* krnFileClose: 0 when the handle's edit, if any, is now on disk whole (or,
 * after a failed read or write of the edit, the file is back as it was at
 * open); -1 for an unknown handle, for bytes the handle had gathered that the
 * device refused, and for an edit that could not be made to last: when the
 * disk refuses to sync the edited file, the journal puts the file back as it
 * was at open; when even that cannot be done, the journal stays for the next
 * open. A caller that edited the file must treat -1 as a failed edit. The
 * handle is closed either way, and its lock released. */
ZXKRN_API int32_t krnFileClose(int32_t file);
/* krnFileRead: reads up to count bytes at the handle's position into buffer
 * and moves the position past them. Returns the bytes read, fewer than count
 * (0 at the end) when the file ends first or a read fails after some bytes;
 * -1 for an unknown handle, a NULL buffer with a count above 0, a count
 * above INT32_MAX, or a read that fails at once. */
ZXKRN_API int32_t krnFileRead(int32_t file, void* buffer, uint32_t count);
/* krnFileWrite: writes count bytes of buffer at the handle's position and
 * moves the position past them. A count of 0 cuts the file at the position
 * instead and returns 0 on success. Returns the bytes written: fewer than
 * count when the disk fills up or the bytes would pass offset 0xFFFFFFFE;
 * -1 for an unknown handle, a handle opened with KRN_OPEN_READ, a NULL
 * buffer with a count above 0, a count above INT32_MAX, or a failed write.
 * Bytes that land inside the file may wait in the handle: a later call or
 * krnFileClose writes them and reports their failure. After any write or
 * cut that did less than asked, krnFileClose of a journaled handle puts the
 * file back as it was at open. */
ZXKRN_API int32_t krnFileWrite(int32_t file, const void* buffer, uint32_t count);
/* krnFileSeek: moves the handle's position to offset from origin
 * (KRN_SEEK_*) and returns the new absolute position; a position past the
 * end of the file is allowed. KRN_SEEK_FAILED, with the position unchanged,
 * for an unknown handle or origin, or a position below 0 or above
 * 0xFFFFFFFE. */
ZXKRN_API uint32_t krnFileSeek(int32_t file, int32_t offset, int32_t origin);

/* krnFileJournal: whether files opened with KRN_OPEN_READ_WRITE from now on
 * keep an undo journal (1, the default) or not (0); returns the setting it
 * replaces. Process-wide.
 *
 * The journal makes an edit in place atomic. Before a handle's first change
 * to its file, the kernel makes FILE.zxundo beside it, naming the file by
 * its volume, its identity there and its birth, with a random nonce, its
 * length and samples of its bytes; before bytes that the file had at open
 * are overwritten or cut off, the journal records them (or, for bytes the
 * edit moved, where their copy is), synced to disk. krnFileClose syncs the
 * file and removes the journal; when a write of the handle failed, or a read
 * once the handle had changed the file, it first puts the file back as it was
 * at open. If the process dies before that, the next krnFileOpen of the file
 * (with any flags) finds the journal and puts the file back first, as long
 * as the journal is unmistakably this file's: a regular file with one name,
 * owned by the file's owner or by the administrator and writable by no one
 * else, naming this very file, its samples matching the file's untouched
 * bytes. Anything else at that name is neither applied nor removed. With
 * journals off, an edit that dies half-way leaves the file half-edited; what
 * the edit writes is the same either way. */
ZXKRN_API int32_t krnFileJournal(int32_t enabled);

/* Whether a handle's changes are journaled (krnFileJournaled,
 * KrnFileReport.Journal), and why not. */
enum {
    KRN_JOURNAL_NONE = 0,           /* a read-only or created handle, or journals are off */
    KRN_JOURNAL_KEPT = 1,           /* the handle's changes are journaled */
    KRN_JOURNAL_FOLDER_REFUSES = 2, /* the file's folder takes no new file (not writable, read-only) */
    KRN_JOURNAL_NAME_TAKEN = 3,     /* FILE.zxundo is something else: never used, never removed */
    KRN_JOURNAL_NOT_OWNER = 4       /* the process is neither the file's owner nor the administrator */
};

/* krnFileJournaled: KRN_JOURNAL_* for an open handle, or -1 for an unknown
 * one. A handle opened for update reports KRN_JOURNAL_KEPT until its first
 * change shows that the folder refuses the journal; it then goes on without
 * one, as with journals off. */
ZXKRN_API int32_t krnFileJournaled(int32_t file);

/* What the calling thread's krnFileOpen calls found, for a host whose files
 * the filter opens and closes (fltDeletePage, fltSave, ...), which reports
 * every failure to open as one code. */
typedef struct KrnFileReport {
    int32_t Failure;  /* the KRN_FILE_* result of the latest krnFileOpen that failed, 0 for none */
    int32_t Journal;  /* KRN_JOURNAL_* of the latest handle opened with KRN_OPEN_READ_WRITE,
                         as it stands after its changes; KRN_JOURNAL_NONE for none */
    char Reason[256]; /* Failure in words, "" for none: the system's message, "a FIFO" (what
                         the file is) for KRN_FILE_NOT_REGULAR, why the journal cannot be
                         applied for KRN_FILE_UNFINISHED_EDIT */
} KrnFileReport;

/* krnFileReport: fills report (when not NULL) with what the calling thread's
 * opens found since its previous call, forgets it, and returns
 * report->Failure. Each thread has its own. */
ZXKRN_API int32_t krnFileReport(KrnFileReport* report);

/* Memory. There are two families of blocks, each freed only by its own
 * function: krnMemAlloc, krnMemRealloc and krnMemAllocZeroed make blocks
 * that krnMemFree frees, and krnAllocBlock makes blocks that krnFreeBlock
 * frees (the page cursor in StreamState.Cursor is one). A size of 0 gives a
 * real block. Every allocation returns NULL when memory is short; the
 * kernel's accounting counts the live blocks of both families. */

/* krnMemAlloc: a block of size bytes, not cleared, or NULL. */
ZXKRN_API void* krnMemAlloc(uint32_t size);
/* krnMemRealloc: the block grown or shrunk to size bytes with its bytes
 * kept, or NULL, in which case the old block stays valid and the caller
 * still owns it. A NULL block allocates as krnMemAlloc does; NULL also for
 * a block that is not a live block of this family. */
ZXKRN_API void* krnMemRealloc(void* block, uint32_t size);
/* krnMemAllocZeroed: a block of count zero bytes, or NULL; one must be 1,
 * else the result is NULL. */
ZXKRN_API void* krnMemAllocZeroed(uint32_t count, uint32_t one);
/* krnMemFree: frees a block of the three above. NULL, a block of the other
 * family and an address the kernel did not hand out are ignored, so a
 * block is never freed twice by mistake. */
ZXKRN_API void krnMemFree(void* block);
/* krnAllocBlock: a zero-filled block of size bytes, or NULL; one must be 1,
 * else the result is NULL. */
ZXKRN_API void* krnAllocBlock(uint32_t size, uint32_t one);
/* krnFreeBlock: frees a block of krnAllocBlock, such as a page cursor that a
 * host no longer needs. NULL and any other address are ignored. */
ZXKRN_API void krnFreeBlock(void* block);

/* Bitmap storage: Height rows of BytesPerLine bytes that the kernel keeps in
 * a BitmapDescriptor's KernelStorage. Its phases follow one another in this
 * order: allocate; access, put rows, release; access, get rows, release;
 * free. A call out of that order, a row outside 0 to Height - 1, a byte
 * count above BytesPerLine, a NULL buffer or a descriptor that holds no
 * storage is refused with FLT_BAD_FORMAT and changes nothing; the sizes
 * that count are those the descriptor had at allocation. Results are 1 or a
 * negative FLT_* code. One descriptor's storage is used by one thread at a
 * time. */

/* krnAllocateBitmapStorage: zero-filled storage for bitmap's Height rows of
 * BytesPerLine bytes, kept in bitmap->KernelStorage. one must be 1.
 * FLT_BAD_FORMAT when Height or BytesPerLine is 0 or less or the descriptor
 * already holds storage; FLT_NO_MEMORY when it cannot be had. */
ZXKRN_API int32_t krnAllocateBitmapStorage(BitmapDescriptor* bitmap, int32_t one);
/* krnAccessBitmap: opens the storage for putting rows after allocation, or
 * for getting rows after the first release. */
ZXKRN_API int32_t krnAccessBitmap(BitmapDescriptor* bitmap);
/* krnPutBitmapRow: copies byteCount bytes from buffer into the start of
 * row row. */
ZXKRN_API int32_t krnPutBitmapRow(BitmapDescriptor* bitmap, const void* buffer, int32_t row,
                                  uint32_t byteCount);
/* krnGetBitmapRow: copies the first byteCount bytes of row row into
 * buffer. */
ZXKRN_API int32_t krnGetBitmapRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                  uint32_t byteCount);
/* krnReleaseBitmap: closes the access that krnAccessBitmap opened. */
ZXKRN_API int32_t krnReleaseBitmap(BitmapDescriptor* bitmap);
/* krnFreeBitmap: frees the storage in any phase and sets KernelStorage to
 * NULL; FLT_BAD_FORMAT when the descriptor holds none. */
ZXKRN_API int32_t krnFreeBitmap(BitmapDescriptor* bitmap);

/* Palette handles. krnCreatePaletteHandle copies count entries (0 to 256)
 * into a new handle and returns it, or NULL when count is outside that
 * range, entries is NULL with a count above 0, or memory is short. The
 * caller owns the handle and frees it with krnFreePaletteHandle, which
 * ignores NULL and handles the kernel did not make. */
ZXKRN_API PaletteHandle krnCreatePaletteHandle(const PaletteEntry* entries, int32_t count);
ZXKRN_API void krnFreePaletteHandle(PaletteHandle palette);
/* krnPaletteHandleEntries: copies up to maxEntries entries into entries
 * (nothing when entries is NULL) and returns the handle's entry count, or -1
 * for NULL or an unknown handle. */
ZXKRN_API int32_t krnPaletteHandleEntries(PaletteHandle palette, PaletteEntry* entries,
                                          int32_t maxEntries);

/* Row services. They keep no state and take no lock. */

/* krnLineBufferSize: bytes enough for a row of width pixels at 1 bit per
 * pixel padded to 16 bits, and for a row of width2 pixels at bitsPerPixel.
 * Negative sizes count as 0; a size beyond 32 bits gives UINT32_MAX, which
 * no allocation satisfies. one is not used. */
ZXKRN_API uint32_t krnLineBufferSize(int32_t width, int32_t one, int32_t width2,
                                     int32_t bitsPerPixel);
/* krnNearestPaletteIndex: the index of the first of count entries nearest
 * to the colour in squared distance over red, green and blue; 0 when palette
 * is NULL or count is 0 or less. */
ZXKRN_API int32_t krnNearestPaletteIndex(const PaletteEntry* palette, int32_t count,
                                         int32_t red, int32_t green, int32_t blue);
/* krnConvertRowDepth: rewrites a packed row of width pixels at bitsPerPixel
 * (1 to 8, most significant bits first) in place as one index byte per pixel;
 * the row must have room for width bytes, and toBits must be 8. Returns 1, or
 * FLT_BAD_FORMAT for a depth it cannot convert, a negative width, or a NULL
 * row with a width above 0. one, one2, palette and palette2 are not used. */
ZXKRN_API int32_t krnConvertRowDepth(void* row, int32_t width, int32_t bitsPerPixel,
                                     int32_t toBits, int32_t one, int32_t one2,
                                     const PaletteEntry* palette, const PaletteEntry* palette2);

#ifdef __cplusplus
}
#endif

#endif
