/*
 * zxgif: the GIF file-format filter (module ZXGIF13N), its host ABI.
 *
 * A host (an imaging kernel or an application acting as one) calls the six
 * exports below, one at a time per file, each with one parameter block. All
 * records are the host's: the filter never allocates or frees one and writes
 * only the fields documented for each call. Every export runs to completion
 * on the caller's thread; the filter keeps no global state, so calls on
 * different files and different StreamStates may run on different threads at
 * the same time. Calls that share a StreamState or change the same file must
 * not overlap.
 *
 * Results: 1 (FLT_OK) for success, a negative FLT_* code for a failure, or a
 * host callback's own result that ended an operation; fltComment returns a
 * length, and fltSave returns 0 when the page to insert before or replace is
 * not in the file.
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
    FLT_WRITE_FAILED = -5,        /* a write to the file wrote fewer bytes than asked */
    FLT_READ_FAILED = -7,         /* the file ends early, or a read failed */
    FLT_BAD_FORMAT = -9,          /* not a GIF file, a bad block, or damaged data */
    FLT_OPEN_FAILED = -10,        /* fltLoad or fltComment cannot open the file */
    FLT_FILE_OPEN_FAILED = -14,   /* fltSave cannot create or open the file; fltDeletePage cannot open it */
    FLT_BAD_BITS_PER_PIXEL = -27, /* the depth asked for cannot be written */
    FLT_LZW_OVERFLOW = -77,       /* compressed data whose prefix chains loop */
    FLT_PAGE_NOT_FOUND = -310     /* fltDeletePage finds no such page */
};

/* FileInfo.Flags */
enum {
    FLT_INFO_INTERLACED = 0x01,
    FLT_INFO_GLOBAL_PALETTE = 0x18, /* both bits together: the file has a global colour table */
    FLT_INFO_LOOPING = 0x20
};

/* BitmapDescriptor.Flags */
enum {
    FLT_BITMAP_USER_INPUT = 0x40,
    FLT_BITMAP_TRANSPARENT = 0x80
};

/* RowCallback flags */
enum {
    FLT_ROW_ALWAYS = 0x3,
    FLT_ROW_FIRST = 0x4,
    FLT_ROW_LAST = 0x8
};

/* SaveParams.SaveFlags and SaveParams.GifFlags */
enum {
    FLT_SAVE_APPEND_ONLY = 0x4,
    FLT_GIF_BACKGROUND = 0x4,
    FLT_GIF_GLOBAL_PALETTE = 0x8,
    FLT_GIF_INTERLACED = 0x10,
    FLT_GIF_LOOPING = 0x20,
    FLT_GIF_REPLACE = 0x400,
    FLT_GIF_INSERT = 0x800
};

/* A colour value with this top byte names a palette index in its low byte;
 * otherwise red is bits 0-7, green 8-15 and blue 16-23. */
#define FLT_PALETTE_INDEX 0x01000000u

/* CommentParams.CommentKind served by fltComment. */
#define FLT_COMMENT_GIF 3

/* StreamState.Flags: count all pages on every information call. */
#define FLT_STATE_COUNT_PAGES 0x1u

/* FileInfo.Format of a GIF file. */
#define FLT_FORMAT_GIF 2

typedef struct PaletteEntry {
    uint8_t Blue, Green, Red, Reserved;
} PaletteEntry;

/* A kernel palette handle (krnCreatePaletteHandle); freed by the host with
 * krnFreePaletteHandle. */
typedef struct KrnPalette* PaletteHandle;

/* The page cursor: opaque to hosts. The host keeps it in StreamState.Cursor
 * and frees one it no longer needs with krnFreeBlock. */
typedef struct GifScanCursor GifScanCursor;

typedef struct FileOptions {
    int32_t PageNumber; /* page wanted, from 1; 0 and below select page 1 */
} FileOptions;

typedef struct StreamState {
    int32_t CursorPage;    /* host: the page the cursor describes */
    int32_t PageCount;     /* filter: pages in the file, once a walk reached the trailer */
    int32_t WantedPage;    /* host: the page now asked for */
    GifScanCursor* Cursor; /* filter: the page cursor, or NULL */
    uint32_t Flags;        /* host: FLT_STATE_COUNT_PAGES */
} StreamState;

typedef struct FileInfo {
    int32_t Format;
    int32_t Width;
    int32_t Height;
    int32_t BitsPerPixel;
    uint32_t ImageSize;
    char Compression[20];
    uint32_t Reserved1;
    uint32_t Reserved2;
    int32_t PageNumber;
    int32_t TotalPages;
    uint32_t Flags;
    uint32_t LoopCount;
    uint32_t ScreenWidth;
    uint32_t ScreenHeight;
    uint32_t BackgroundColor;
    PaletteEntry Palette[256];
} FileInfo;

typedef struct BitmapDescriptor {
    int32_t Width;
    int32_t Height;
    int32_t BitsPerPixel;
    int32_t BytesPerLine;
    uint32_t Flags;
    int32_t ColorsUsed;
    PaletteHandle Palette;
    int32_t RowOrder; /* 2: bottom row first */
    uint32_t Reserved;
    int32_t PageLeft;
    int32_t PageTop;
    int32_t Delay; /* milliseconds */
    uint32_t TransparentColor;
    int32_t DisposalMethod;
    void* KernelStorage; /* the kernel's: bitmap storage of krnAllocateBitmapStorage */
} BitmapDescriptor;

typedef struct PaletteInfo {
    PaletteEntry Palette[256];
    int32_t ColorsUsed;
} PaletteInfo;

typedef struct CommentRecord {
    uint32_t Length;
    const char* Text; /* NULL: no comment */
} CommentRecord;

/* RowCallback: one decoded row of Bitmap->Width pixels packed at
 * Bitmap->BitsPerPixel. flags: FLT_ROW_ALWAYS, plus FLT_ROW_FIRST on row 0
 * and FLT_ROW_LAST on the last call of the page. Return 1 for the next row;
 * anything else ends the page and becomes fltLoad's result. */
typedef int32_t (*RowCallback)(struct FileInfo* info, struct BitmapDescriptor* bitmap,
                               uint8_t* row, uint32_t flags, int32_t rowNumber,
                               int32_t rowCount, uintptr_t userData);

/* SavePrepareCallback: stores a save bitmap (the host bitmap at bitsPerPixel,
 * with the page's facts) and its PaletteInfo; a result below 1 fails the
 * save with that result. */
typedef int32_t (*SavePrepareCallback)(struct BitmapDescriptor* hostBitmap,
                                       struct BitmapDescriptor** saveBitmap,
                                       int32_t bitsPerPixel, uint32_t* saveFlags,
                                       int32_t zero, int32_t one, uintptr_t data1,
                                       uintptr_t data2, struct PaletteInfo** palette);

/* SaveReleaseCallback: releases what SavePrepareCallback made; called once on
 * every way out of fltSave. failedWord is NULL, or, when the prepare callback
 * failed, the address of a word holding 0. Its result is not used. */
typedef int32_t (*SaveReleaseCallback)(struct BitmapDescriptor* hostBitmap,
                                       struct BitmapDescriptor** saveBitmap,
                                       uint32_t* saveFlags, uintptr_t* failedWord,
                                       struct PaletteInfo** palette);

/* SaveRowCallback: puts row rowIndex of the save bitmap into row, in the save
 * bitmap's stored format; 1 means the row is there. */
typedef int32_t (*SaveRowCallback)(struct BitmapDescriptor* hostBitmap,
                                   struct BitmapDescriptor* saveBitmap, uint8_t* row,
                                   int32_t rowIndex, int32_t rowCount, uint32_t saveFlags,
                                   uintptr_t data1, uintptr_t data2,
                                   struct PaletteInfo* palette);

typedef struct InfoParams {
    int32_t File; /* opened by the host with krnFileOpen; left open */
    struct FileInfo* FileInfo;
    struct StreamState* State; /* may be NULL: no cursor is kept */
    struct FileOptions Options;
} InfoParams;

typedef struct LoadParams {
    const char* FileName;
    struct BitmapDescriptor* Bitmap;
    RowCallback Callback;
    uintptr_t UserData;
    uint32_t AnyRowOrder; /* interlaced pages: nonzero, rows in file order; 0, top-down */
    struct FileInfo* FileInfo;
    struct StreamState* State;
    struct FileOptions Options;
} LoadParams;

typedef struct SaveParams {
    const char* FileName;
    struct BitmapDescriptor* Bitmap;
    int32_t BitsPerPixel;
    uint32_t SaveFlags;
    uintptr_t CallbackData1;
    uintptr_t CallbackData2;
    uint32_t GifFlags;
    int32_t PageNumber;
    int32_t ScreenWidth;
    int32_t ScreenHeight;
    uint32_t LoopCount;
    uint32_t BackgroundColor;
    PaletteEntry Palette[256];
    SavePrepareCallback PrepareCallback;
    SaveReleaseCallback ReleaseCallback;
    SaveRowCallback RowCallback;
    struct CommentRecord* Comment; /* always present; Text NULL for no comment */
} SaveParams;

typedef struct CommentParams {
    const char* FileName;
    int32_t CommentKind; /* FLT_COMMENT_GIF; any other kind gives 0 */
    void* Buffer;        /* NULL: ask for the length only */
    uint32_t BufferSize;
    int32_t PageNumber;
} CommentParams;

typedef struct DeletePageParams {
    const char* FileName;
    int32_t PageNumber; /* image page from 1; -1 the last page */
} DeletePageParams;

/* DllMain: returns 1 for every reason and does nothing else. */
ZXGIF_API int32_t DllMain(void* module, uint32_t reason, void* reserved);

/* fltInfo: fills FileInfo with the facts of page Options.PageNumber of the
 * open file File. With a State, keeps the page cursor in State->Cursor (the
 * host sets State->WantedPage before the call and State->CursorPage from
 * FileInfo->PageNumber after a successful one); on failure the cursor is
 * freed and State->Cursor is NULL. The file stays open. */
ZXGIF_API int32_t fltInfo(InfoParams* params);

/* fltLoad: decodes page Options.PageNumber of FileName into rows for
 * Callback at Bitmap's Width, Height and BitsPerPixel. Scans first when
 * State has no cursor; otherwise trusts the cursor to describe that page.
 * Writes the page's palette handle into Bitmap->Palette (the host's to free). */
ZXGIF_API int32_t fltLoad(LoadParams* params);

/* fltSave: writes the host bitmap as one GIF page into a new file, or adds
 * it to an existing one at the end, before page PageNumber or in place of
 * it. An existing file is never lost: a failure leaves it as it was. */
ZXGIF_API int32_t fltSave(SaveParams* params);

/* fltComment: copies up to BufferSize bytes of the comment of page
 * PageNumber into Buffer and returns the comment's full length (0 for none).
 * A comment longer than INT32_MAX bytes, whose length no result can hold,
 * gives FLT_NO_MEMORY and is not read. */
ZXGIF_API int32_t fltComment(CommentParams* params);

/* fltDeletePage: cuts image page PageNumber (-1 the last) out of FileName
 * in place. */
ZXGIF_API int32_t fltDeletePage(DeletePageParams* params);

#ifdef __cplusplus
}
#endif

#endif
