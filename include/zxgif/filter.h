/*
 * zxgif: the GIF file-format filter (module ZXGIF13N) and its host ABI.
 *
 * A host is an imaging kernel, or an application that acts as one. It calls
 * the six exports below, each with one parameter block, and the filter reads
 * or writes a GIF file through the kernel's services (zxgif/kernel.h).
 *
 * Records. Every record and parameter block belongs to the host. The filter
 * never allocates or frees one, and it writes only the fields that each
 * export's comment lists; every other field keeps the host's value. The
 * filter keeps no pointer to a host record once a call has returned. The
 * filter hands the host two things that the host must free: the page cursor
 * in StreamState.Cursor (free it with krnFreeBlock) and the palette handle
 * in BitmapDescriptor.Palette after fltLoad (free it with
 * krnFreePaletteHandle).
 *
 * NULL. No export accepts a NULL parameter block, and every pointer in a
 * block must be valid unless its comment says that it may be NULL. The
 * filter does not check them: a NULL where none is allowed is undefined
 * behaviour, as it is for memcpy.
 *
 * Results. Each export returns FLT_OK (1) on success and a negative FLT_*
 * code on failure. Three exports can also return a value of the host's or a
 * count: fltLoad returns the row callback's result that ended the page,
 * fltSave returns the prepare or row callback's failing result, or 0 when
 * the page to insert before or replace is missing, and fltComment returns a
 * length.
 *
 * Threads. Every export runs to completion on the caller's thread, and it
 * calls the host's callbacks on that thread before it returns. The filter
 * has no global state and takes no lock, so calls on different files with
 * different StreamStates may run on different threads at the same time.
 * Calls that share a StreamState, or that change the same file, must not
 * overlap; the host keeps them apart.
 *
 * Pages. fltInfo, fltLoad and fltComment count every image and every plain
 * text extension as a page, from 1 in file order. fltSave and fltDeletePage
 * count image pages only: a plain text extension belongs to the image page
 * that follows it and moves or goes with that page.
 */
#ifndef ZXGIF_FILTER_H
#define ZXGIF_FILTER_H

#include <stdint.h>

#if defined(_WIN32)
#define ZXGIF_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZXGIF_API __attribute__((visibility("default")))
#else
#define ZXGIF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
    FLT_OK = 1,
    FLT_NO_MEMORY = -1,           /* a kernel allocation failed */
    FLT_WRITE_FAILED = -5,        /* a write to the file wrote fewer bytes than asked, a seek failed, or the
                                     edit could not be synced to disk when the file was closed */
    FLT_READ_FAILED = -7,         /* the file ends early, or a read failed */
    FLT_BAD_FORMAT = -9,          /* not a GIF file, a bad block, or damaged data */
    FLT_OPEN_FAILED = -10,        /* fltLoad or fltComment cannot open the file */
    FLT_FILE_OPEN_FAILED = -14,   /* fltSave cannot create or open the file; fltDeletePage cannot open it */
    FLT_BAD_BITS_PER_PIXEL = -27, /* fltSave: the depth is outside 1 to 8, or does not match the file */
    FLT_LZW_OVERFLOW = -77,       /* compressed data whose prefix chains loop */
    FLT_PAGE_NOT_FOUND = -310     /* fltDeletePage finds no such page */
};

/* FileInfo.Flags. fltInfo only sets these bits and never clears one, so a
 * host clears FileInfo.Flags before each call. */
enum {
    FLT_INFO_INTERLACED = 0x01,     /* the page is stored interlaced */
    FLT_INFO_GLOBAL_PALETTE = 0x18, /* both bits together: the file has a global colour table */
    FLT_INFO_LOOPING = 0x20         /* the file has a looping extension (FileInfo.LoopCount) */
};

/* BitmapDescriptor.Flags. fltLoad sets or clears these two bits for a page
 * with a graphic control extension; fltSave reads them from the save
 * bitmap. */
enum {
    FLT_BITMAP_USER_INPUT = 0x40, /* the page waits for user input */
    FLT_BITMAP_TRANSPARENT = 0x80 /* TransparentColor is transparent */
};

/* The flags argument of a RowCallback. */
enum {
    FLT_ROW_ALWAYS = 0x3, /* set on every call */
    FLT_ROW_FIRST = 0x4,  /* the call for row 0 */
    FLT_ROW_LAST = 0x8    /* the last call of the page */
};

/* What a RowCallback returns. Any other value ends the page, and fltLoad
 * returns it. */
enum {
    FLT_ROW_CONTINUE = 1, /* deliver the next row */
    /* Go on with an interlaced page whose rows come in file order
     * (LoadParams.AnyRowOrder nonzero); on any other page, end it. */
    FLT_ROW_END_UNLESS_INTERLACED = 2
};

/* BitmapDescriptor.RowOrder. fltLoad writes FLT_ROW_ORDER_TOP_DOWN. fltSave
 * reads the host bitmap's: with FLT_ROW_ORDER_BOTTOM_UP it asks the row
 * callback for stored row Height - 1 - y when it wants picture row y. */
enum {
    FLT_ROW_ORDER_TOP_DOWN = 0,
    FLT_ROW_ORDER_BOTTOM_UP = 2
};

/* BitmapDescriptor.DisposalMethod: what a viewer does with the page's
 * rectangle before it shows the next page. fltLoad passes on the file's value
 * (0 to 7); 4 to 7 have no meaning yet. fltSave writes the low 3 bits. */
enum {
    FLT_DISPOSAL_UNSPECIFIED = 0,
    FLT_DISPOSAL_KEEP = 1,       /* leave the page in place */
    FLT_DISPOSAL_BACKGROUND = 2, /* clear the rectangle to the background */
    FLT_DISPOSAL_PREVIOUS = 3    /* restore what the rectangle showed before the page */
};

/* SaveParams.SaveFlags and SaveParams.GifFlags. */
enum {
    FLT_SAVE_APPEND_ONLY = 0x4,   /* SaveFlags: add at the end of an existing file, never move */
    FLT_GIF_BACKGROUND = 0x4,     /* SaveParams.BackgroundColor is given */
    FLT_GIF_GLOBAL_PALETTE = 0x8, /* SaveParams.Palette is a new file's global colour table */
    FLT_GIF_INTERLACED = 0x10,    /* store the page interlaced */
    FLT_GIF_LOOPING = 0x20,       /* give a new file a looping extension (SaveParams.LoopCount) */
    FLT_GIF_REPLACE = 0x400,      /* put the page in place of page PageNumber */
    FLT_GIF_INSERT = 0x800        /* put the page before page PageNumber */
};

/* Colour values (FileInfo.BackgroundColor, BitmapDescriptor.TransparentColor,
 * SaveParams.BackgroundColor). A value whose top byte is 1 names a palette
 * index in its low byte: FLT_PALETTE_INDEX | index, recognised by
 * (value & FLT_COLOR_TAG_MASK) == FLT_PALETTE_INDEX. Any other value is a
 * colour, with red in bits 0-7, green in bits 8-15 and blue in bits 16-23;
 * fltSave then uses the palette entry nearest to it. */
#define FLT_PALETTE_INDEX 0x01000000u
#define FLT_COLOR_TAG_MASK 0xFF000000u

/* CommentParams.CommentKind served by fltComment. */
#define FLT_COMMENT_GIF 3

/* StreamState.Flags: count all pages on every information call. */
#define FLT_STATE_COUNT_PAGES 0x1u

/* FileInfo.Format of a GIF file. */
#define FLT_FORMAT_GIF 2

/* The page number that names the last image page (DeletePageParams and
 * SaveParams.PageNumber). */
#define FLT_PAGE_LAST (-1)

/* FileInfo.TotalPages of a file with more pages than this reads this. */
#define FLT_COUNTED_PAGES_MAX 32767

typedef struct PaletteEntry {
    uint8_t Blue, Green, Red, Reserved;
} PaletteEntry;

/* A kernel palette handle, made by krnCreatePaletteHandle and freed by
 * krnFreePaletteHandle. */
typedef struct KrnPalette* PaletteHandle;

/* The page cursor, opaque to hosts. The filter makes it and stores it in
 * StreamState.Cursor; the host frees one it no longer needs with
 * krnFreeBlock. */
typedef struct GifScanCursor GifScanCursor;

typedef struct FileOptions {
    int32_t PageNumber; /* the page wanted, from 1; 0 and below select page 1 */
} FileOptions;

/* What the filter remembers about one open file between calls. Zero it
 * before the first call for a file. The host keeps CursorPage and
 * WantedPage: before fltInfo for page n it sets WantedPage = n, and after a
 * successful call it sets CursorPage = FileInfo.PageNumber. The filter never
 * writes those two. */
typedef struct StreamState {
    int32_t CursorPage;    /* host: the page the cursor describes */
    int32_t PageCount;     /* filter: the file's pages, written when a walk reaches the trailer */
    int32_t WantedPage;    /* host: the page now asked for */
    GifScanCursor* Cursor; /* filter: the page cursor, or NULL */
    uint32_t Flags;        /* host: FLT_STATE_COUNT_PAGES */
} StreamState;

/* The facts of one page, written by fltInfo, and by fltLoad when it has to
 * find the page itself. Width and Height are the page's own size (for a
 * plain text page, its text grid), not the logical screen's, which is in
 * ScreenWidth and ScreenHeight. Fields marked "when" keep the host's value
 * when the condition does not hold. */
typedef struct FileInfo {
    int32_t Format;       /* FLT_FORMAT_GIF */
    int32_t Width;        /* the page's width in pixels */
    int32_t Height;       /* the page's height in pixels */
    int32_t BitsPerPixel; /* 1 to 8: one more than the larger of the page's and the screen's table size fields */
    uint32_t ImageSize;   /* bytes of the page with rows padded to 4 bytes (wraps at 2^32) */
    char Compression[20]; /* "LZW" for an image, "None" for a plain text page */
    uint32_t Reserved1;   /* 0 */
    uint32_t Reserved2;   /* 0 */
    int32_t PageNumber;   /* the page reported: the one asked for, or the last when the file is shorter */
    int32_t TotalPages;   /* when FLT_STATE_COUNT_PAGES is set and the count worked: the pages, at most FLT_COUNTED_PAGES_MAX */
    uint32_t Flags;       /* FLT_INFO_* bits, only ever set */
    uint32_t LoopCount;   /* when FLT_INFO_LOOPING: the loop count, 0 for forever */
    uint32_t ScreenWidth;
    uint32_t ScreenHeight;
    uint32_t BackgroundColor;  /* when FLT_INFO_GLOBAL_PALETTE: FLT_PALETTE_INDEX | the background index */
    PaletteEntry Palette[256]; /* when FLT_INFO_GLOBAL_PALETTE: the global table, entries past its size 0 */
} FileInfo;

/* One bitmap: the page that fltLoad delivers, or the host bitmap and the
 * save bitmap of fltSave. fltLoad reads Width, Height, BitsPerPixel and
 * BytesPerLine as the host set them and writes the page's facts (see
 * fltLoad). */
typedef struct BitmapDescriptor {
    int32_t Width;        /* pixels in a row */
    int32_t Height;       /* rows */
    int32_t BitsPerPixel; /* 1 to 8 */
    int32_t BytesPerLine; /* bytes of a stored row */
    uint32_t Flags;       /* FLT_BITMAP_* bits; other bits are the host's */
    int32_t ColorsUsed;   /* palette entries of the page */
    PaletteHandle Palette;
    int32_t RowOrder; /* FLT_ROW_ORDER_* */
    uint32_t Reserved;
    int32_t PageLeft; /* the page's place on the logical screen */
    int32_t PageTop;
    int32_t Delay;             /* milliseconds the page is shown */
    uint32_t TransparentColor; /* a colour value */
    int32_t DisposalMethod;    /* FLT_DISPOSAL_* */
    void* KernelStorage;       /* the kernel's: bitmap storage of krnAllocateBitmapStorage, or NULL */
} BitmapDescriptor;

/* The palette of a save bitmap, made by the host's prepare callback. */
typedef struct PaletteInfo {
    PaletteEntry Palette[256];
    int32_t ColorsUsed; /* entries the page uses, up to 256 */
} PaletteInfo;

/* The comment that fltSave writes in front of the page. */
typedef struct CommentRecord {
    uint32_t Length;  /* bytes of Text */
    const char* Text; /* NULL: no comment; the bytes are written as they are */
} CommentRecord;

/* RowCallback: receives one decoded row of the page that fltLoad is loading.
 * row holds Bitmap->Width pixels packed at Bitmap->BitsPerPixel, most
 * significant bits first, and at least Bitmap->BytesPerLine bytes; it is
 * the filter's and valid only during the call. info and bitmap are
 * LoadParams.FileInfo and LoadParams.Bitmap, userData is LoadParams.UserData
 * and rowCount is always 1. flags holds FLT_ROW_ALWAYS, plus FLT_ROW_FIRST
 * on row 0 and FLT_ROW_LAST on the page's last call. Rows come top-down,
 * except the rows of an interlaced page with LoadParams.AnyRowOrder nonzero,
 * which come in the file's four passes (0, 8, 16 ..., then 4, 12 ..., then
 * 2, 6 ..., then 1, 3 ...). Return FLT_ROW_CONTINUE for the next row; see
 * FLT_ROW_END_UNLESS_INTERLACED; any other value ends the page. */
typedef int32_t (*RowCallback)(struct FileInfo* info, struct BitmapDescriptor* bitmap,
                               uint8_t* row, uint32_t flags, int32_t rowNumber,
                               int32_t rowCount, uintptr_t userData);

/* SavePrepareCallback: makes the page that fltSave writes. It stores in
 * *saveBitmap a save bitmap of hostBitmap's Width and Height at bitsPerPixel,
 * with the page's PageLeft, PageTop, Flags, Delay, TransparentColor and
 * DisposalMethod, and in *palette the page's PaletteInfo. Both stay the
 * host's and must stay valid until the release callback. It may change
 * *saveFlags (SaveParams.SaveFlags). zero is 0, one is 1, data1 and data2
 * are SaveParams.CallbackData1 and CallbackData2. A result of 1 or more goes
 * on; a result below 1 ends fltSave with that result, after the release
 * callback. */
typedef int32_t (*SavePrepareCallback)(struct BitmapDescriptor* hostBitmap,
                                       struct BitmapDescriptor** saveBitmap,
                                       int32_t bitsPerPixel, uint32_t* saveFlags,
                                       int32_t zero, int32_t one, uintptr_t data1,
                                       uintptr_t data2, struct PaletteInfo** palette);

/* SaveReleaseCallback: releases what the prepare callback made. fltSave
 * calls it exactly once whenever it called the prepare callback, on every
 * way out, and never when it did not (a depth outside 1 to 8). failedWord is
 * NULL, or, when the prepare callback failed, the address of a word holding
 * 0. Its result is not used. */
typedef int32_t (*SaveReleaseCallback)(struct BitmapDescriptor* hostBitmap,
                                       struct BitmapDescriptor** saveBitmap,
                                       uint32_t* saveFlags, uintptr_t* failedWord,
                                       struct PaletteInfo** palette);

/* SaveRowCallback: puts row rowIndex of the save bitmap into row, packed at
 * the save bitmap's BitsPerPixel, most significant bits first. row is the
 * filter's, valid during the call, and holds the largest of both bitmaps'
 * Width and BytesPerLine bytes. rowCount is 1, saveFlags is SaveFlags after
 * the prepare callback, data1 and data2 are the callback data. Return 1 when
 * the row is there; any other value ends fltSave with that value. */
typedef int32_t (*SaveRowCallback)(struct BitmapDescriptor* hostBitmap,
                                   struct BitmapDescriptor* saveBitmap, uint8_t* row,
                                   int32_t rowIndex, int32_t rowCount, uint32_t saveFlags,
                                   uintptr_t data1, uintptr_t data2,
                                   struct PaletteInfo* palette);

typedef struct InfoParams {
    int32_t File;              /* opened by the host with krnFileOpen; left open, at any position */
    struct FileInfo* FileInfo; /* written */
    struct StreamState* State; /* may be NULL: no cursor is kept */
    struct FileOptions Options;
} InfoParams;

typedef struct LoadParams {
    const char* FileName;
    struct BitmapDescriptor* Bitmap; /* the host sets Width, Height, BitsPerPixel, BytesPerLine */
    RowCallback Callback;
    uintptr_t UserData;        /* passed to Callback as it is */
    uint32_t AnyRowOrder;      /* interlaced pages: nonzero, rows in file order; 0, top-down */
    struct FileInfo* FileInfo; /* written when fltLoad finds the page itself; passed to Callback */
    struct StreamState* State; /* may be NULL: the page is found anew and no cursor is kept */
    struct FileOptions Options;
} LoadParams;

typedef struct SaveParams {
    const char* FileName;
    struct BitmapDescriptor* Bitmap; /* the host bitmap: Width, Height, BytesPerLine, RowOrder read */
    int32_t BitsPerPixel;            /* 1 to 8; an existing file's global table must have this depth */
    uint32_t SaveFlags;              /* FLT_SAVE_APPEND_ONLY; its address goes to the prepare and release callbacks */
    uintptr_t CallbackData1;
    uintptr_t CallbackData2;
    uint32_t GifFlags;   /* FLT_GIF_* */
    int32_t PageNumber;  /* image page from 1 for insert and replace, FLT_PAGE_LAST the end; above 1 it asks to add */
    int32_t ScreenWidth; /* a new file's logical screen, used when both are nonzero; else the page's size */
    int32_t ScreenHeight;
    uint32_t LoopCount;        /* with FLT_GIF_LOOPING: the loop count, low 16 bits, 0 for forever */
    uint32_t BackgroundColor;  /* with FLT_GIF_BACKGROUND: a colour value */
    PaletteEntry Palette[256]; /* with FLT_GIF_GLOBAL_PALETTE: the global table */
    SavePrepareCallback PrepareCallback;
    SaveReleaseCallback ReleaseCallback;
    SaveRowCallback RowCallback;
    struct CommentRecord* Comment; /* never NULL; Text NULL for no comment */
} SaveParams;

typedef struct CommentParams {
    const char* FileName;
    int32_t CommentKind; /* FLT_COMMENT_GIF; any other kind gives 0 */
    void* Buffer;        /* may be NULL: ask for the length only */
    uint32_t BufferSize;
    int32_t PageNumber; /* page from 1; 0 and below select page 1 */
} CommentParams;

typedef struct DeletePageParams {
    const char* FileName;
    int32_t PageNumber; /* image page from 1, or FLT_PAGE_LAST */
} DeletePageParams;

/* DllMain: returns 1 for every reason and does nothing else. module and
 * reserved may be NULL. */
ZXGIF_API int32_t DllMain(void* module, uint32_t reason, void* reserved);

/* fltInfo: writes the facts of page Options.PageNumber of the open file File
 * into FileInfo: Format, Width, Height, BitsPerPixel, ImageSize,
 * Compression, Reserved1, Reserved2 and PageNumber always; the others as
 * their comments in FileInfo say. A page number past the last page reports
 * the last page. fltInfo only sets bits in FileInfo->Flags, so the host
 * clears them first.
 *
 * With a State, fltInfo reads State->CursorPage, WantedPage and Flags, keeps
 * the cursor in State->Cursor, and reads no more of the file than it must:
 * nothing when WantedPage equals CursorPage, only the blocks after the page
 * when fltLoad has read the page before it. With FLT_STATE_COUNT_PAGES it
 * first counts the pages into FileInfo->TotalPages.
 *
 * Returns 1, FLT_NO_MEMORY, FLT_READ_FAILED or FLT_BAD_FORMAT (also for a
 * file without a page). On failure FileInfo is not written; the cursor is
 * freed and State->Cursor is NULL, except that a failure to allocate a new
 * cursor leaves State as it was. */
ZXGIF_API int32_t fltInfo(InfoParams* params);

/* fltLoad: decodes page Options.PageNumber of FileName and hands its rows to
 * Callback at Bitmap's Width, Height and BitsPerPixel. Width and Height
 * should be the page's own size from fltInfo: the data are cut into rows of
 * Width pixels, and Height rows are delivered (none when Height is 0 or
 * less). A plain text page is drawn with a fixed-pitch font into rows of
 * its own text grid's width and height, top-down; a grid side above 32767
 * is FLT_BAD_FORMAT.
 *
 * Which page: when State has a cursor, fltLoad trusts it to describe the
 * page asked for (fltInfo for that page, just before, makes it so) and
 * updates it so that fltInfo for the next page resumes after this one.
 * Without a cursor it finds the page itself and fills FileInfo as fltInfo
 * does; with a State it then keeps the new cursor in State->Cursor for the
 * host to free.
 *
 * What it writes into Bitmap. For a page with a graphic control extension:
 * Flags (FLT_BITMAP_TRANSPARENT and FLT_BITMAP_USER_INPUT set or cleared,
 * the other bits kept), TransparentColor (FLT_PALETTE_INDEX | the index),
 * Delay (the file's hundredths of a second times 10) and DisposalMethod (the
 * file's 0 to 7). Without one these four keep the host's values. Then for
 * every page: ColorsUsed (the local table's entries, else the global
 * table's, else a grey ramp of 2^BitsPerPixel entries, the depth taken as 1
 * to 8); TransparentColor FLT_PALETTE_INDEX | 0 when the page is transparent
 * and its index is ColorsUsed or more; PageLeft and PageTop (the file's
 * 16-bit numbers read as signed); Palette (a new palette handle of
 * ColorsUsed entries, or NULL with FLT_NO_MEMORY); RowOrder
 * FLT_ROW_ORDER_TOP_DOWN and Reserved 0. An interlaced page delivered
 * top-down is first collected in bitmap storage that fltLoad takes in
 * KernelStorage and frees before it returns; KernelStorage must then hold no
 * storage of the host's (else FLT_BAD_FORMAT).
 *
 * Returns 1, the Callback result that ended the page, FLT_OPEN_FAILED,
 * FLT_NO_MEMORY, FLT_READ_FAILED, FLT_BAD_FORMAT or FLT_LZW_OVERFLOW. Rows
 * delivered before a failure stay delivered. Palette ownership: once
 * fltLoad has written Bitmap->Palette it is the host's, on failure too (a
 * file cut short still has the rows before the cut and their palette). A
 * failure before that (opening, finding the page, its control extension,
 * its colour table, bitmap storage) leaves Bitmap->Palette as it was. So a
 * host sets Bitmap->Palette to NULL before the call and frees whatever is
 * there after it, whatever the result. */
ZXGIF_API int32_t fltLoad(LoadParams* params);

/* fltSave: writes the host bitmap as one GIF page: into a new file, or added
 * to an existing GIF at its end, before image page PageNumber
 * (FLT_GIF_INSERT) or in place of it (FLT_GIF_REPLACE). It adds when
 * PageNumber is above 1, FLT_SAVE_APPEND_ONLY is set or one of the two GIF
 * flags is, and the file exists; a missing or empty file becomes a new file.
 * Otherwise FileName is created, or emptied when it exists. A file that is
 * added to keeps its header, screen and global colour table, whose depth
 * must be BitsPerPixel.
 *
 * The order of the host's callbacks: PrepareCallback once; RowCallback for
 * each row the page needs; ReleaseCallback once on every way out after the
 * prepare callback. A depth outside 1 to 8 is refused before any callback.
 *
 * Returns 1; 0 when the page to insert before or replace is not in the file
 * (the page is then added at the end); the prepare callback's result below
 * 1; the row callback's failing result; FLT_BAD_BITS_PER_PIXEL (a depth
 * outside 1 to 8, or an existing file whose global colour table has
 * another depth or is missing); FLT_BAD_FORMAT (an existing file that is not
 * a GIF whose blocks can all be read); FLT_FILE_OPEN_FAILED; FLT_NO_MEMORY;
 * FLT_WRITE_FAILED or FLT_READ_FAILED. An existing file is never lost: on
 * any failure it is left as it was, and a failure while its bytes move is
 * undone by the kernel's undo journal when the file is closed (unless the
 * host turned journals off with krnFileJournal); so is a complete edit that
 * the disk refuses to sync at close, which gives FLT_WRITE_FAILED. A new
 * file that fails part-way is left as far as it was written. */
ZXGIF_API int32_t fltSave(SaveParams* params);

/* fltComment: the comment of page PageNumber is the last comment extension
 * before the page's own block; a page number past the last page takes the
 * file's last comment. fltComment copies up to BufferSize bytes of it into
 * Buffer, as they are and without a terminating zero, and returns its full
 * length: 0 for none, for an empty one, or for a CommentKind other than
 * FLT_COMMENT_GIF (the file is then not opened). With Buffer NULL it only
 * returns the length, so that a host can ask first and call again with a
 * buffer of that size. Fails with FLT_OPEN_FAILED, FLT_READ_FAILED,
 * FLT_BAD_FORMAT or FLT_NO_MEMORY; Buffer is only written once the whole
 * comment has been read. A comment longer than INT32_MAX bytes, whose
 * length no result can hold, gives FLT_NO_MEMORY and is not read. The page
 * cursor is neither used nor changed. */
ZXGIF_API int32_t fltComment(CommentParams* params);

/* fltDeletePage: cuts image page PageNumber (FLT_PAGE_LAST the last) out of
 * FileName in place, with the blocks that stand in front of its image (its
 * graphic control extension, a comment, plain text pages); the last page
 * also takes the blocks between its image and the trailer. Application
 * extensions before the first page, the looping extension among them,
 * stay. Returns 1; FLT_FILE_OPEN_FAILED when the file cannot be opened for
 * reading and writing; FLT_PAGE_NOT_FOUND when there is no such page, the
 * file is not a GIF, or the walk to the page fails; FLT_READ_FAILED or
 * FLT_WRITE_FAILED when moving the bytes failed or the disk refused to sync
 * them at close, in which case the kernel's undo journal puts the file back
 * when it is closed (unless journals are off). After a delete, a page cursor
 * of the file in a StreamState no longer describes it: the host frees it
 * and starts again with a zeroed StreamState. */
ZXGIF_API int32_t fltDeletePage(DeletePageParams* params);

#ifdef __cplusplus
}
#endif

#endif
