/*
 * zxgif frames: whole frames of a GIF animation as a browser shows them, in
 * RGBA or BGRA, and single pages as palette indices.
 *
 * A small library beside the filter (libzxgifframes, pkg-config zxgif,
 * CMake zxgif::frames). It is a host of the filter's ABI like the zxgif tool:
 * it reads files only through fltInfo and fltLoad, and takes its memory
 * from the kernel's krnMemAlloc family, so the kernel's accounting sees
 * every block it holds.
 *
 *     ZxgifDecoder* gif;
 *     ZxgifFrame frame;
 *     if (zxgifOpenFile("in.gif", ZXGIF_RGBA, &gif) != ZXGIF_OK) ...
 *     while (zxgifNextFrame(gif, NULL, 0, &frame) == ZXGIF_OK)
 *         show(frame.Pixels, frame.Width, frame.Height, frame.DelayMs);
 *     zxgifClose(gif);
 *
 * Compositing: the canvas has the logical screen's size and starts fully
 * transparent (every byte 0). Each page is drawn at its offset, clipped to
 * the screen, skipping its transparent index; an index past the page's
 * palette is drawn opaque black, every other pixel opaque in its palette
 * colour. After a page is shown, disposal 2 clears its rectangle to
 * transparent and disposal 3 puts back what was under it; other disposals
 * leave it. A page without a colour table of its own or a global one is
 * drawn in 256 greys from black (index 0) to white (255).
 *
 * Results: every function that can fail returns ZXGIF_OK (1) on success, or
 * a negative code. Codes that come from the filter are passed on unchanged
 * and keep the filter's values (ZXGIF_READ_FAILED is FLT_READ_FAILED, and so
 * on); the library's own codes are -1000 and below. zxgifErrorText gives
 * the text of any of them.
 *
 * Threads: the library has no global state. A decoder is used by one thread
 * at a time; different decoders may be used on different threads at once,
 * also on the same file.
 *
 * Limits: a screen (for frames) or a page (for zxgifLoadPage) of more than
 * ZXGIF_MAX_PIXELS pixels is refused with ZXGIF_TOO_LARGE before anything is
 * allocated for it. The largest canvas is then 1 GiB, and a page with
 * disposal 3 keeps a copy of the part of the canvas it covers beside it.
 * Rows of a page that lie below the screen are not decoded.
 */
#ifndef ZXGIF_FRAMES_H
#define ZXGIF_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZXGIF_FRAMES_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZXGIF_FRAMES_API __attribute__((visibility("default")))
#else
#define ZXGIF_FRAMES_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
    ZXGIF_OK = 1,
    ZXGIF_END = 0, /* zxgifNextFrame: the last frame was shown before */
    /* The filter's codes, as fltInfo and fltLoad return them. */
    ZXGIF_NO_MEMORY = -1,      /* a kernel allocation failed */
    ZXGIF_READ_FAILED = -7,    /* the file ends early, or a read failed */
    ZXGIF_BAD_FORMAT = -9,     /* a damaged GIF file: a bad block, damaged image data, no page */
    ZXGIF_OPEN_FAILED = -10,   /* the file cannot be opened for reading */
    ZXGIF_LZW_OVERFLOW = -77,  /* damaged image data whose codes loop */
    ZXGIF_NO_SUCH_PAGE = -310, /* zxgifLoadPage: the file has no such page */
    /* The library's own codes. */
    ZXGIF_INVALID_ARGUMENT = -1000, /* a NULL where a pointer is needed, an unknown pixel format */
    ZXGIF_NOT_GIF = -1001,          /* the file does not start with "GIF" */
    ZXGIF_NO_SUCH_FILE = -1002,
    ZXGIF_IS_FOLDER = -1003,
    ZXGIF_PERMISSION_DENIED = -1004,
    ZXGIF_TOO_LARGE = -1005,         /* more than ZXGIF_MAX_PIXELS pixels */
    ZXGIF_BUFFER_TOO_SMALL = -1006,  /* the caller's buffer cannot hold the picture */
    ZXGIF_MEMORY_FILE_FAILED = -1007 /* zxgifOpenMemory cannot make its memory file */
};

/* Pixel formats: four bytes a pixel in this order, alpha last. */
enum {
    ZXGIF_RGBA = 0,
    ZXGIF_BGRA = 1
};

/* The most pixels of a screen or a page: 2^28, such as 16384 x 16384. */
#define ZXGIF_MAX_PIXELS (1u << 28)

/* A decoder: one open GIF file, its frame walk and its pages. Opaque. */
typedef struct ZxgifDecoder ZxgifDecoder;

/* One composited frame. */
typedef struct ZxgifFrame {
    const uint8_t* Pixels; /* Width x Height pixels of 4 bytes, rows of Width * 4 bytes, top row first */
    int32_t Width;         /* the logical screen's width */
    int32_t Height;        /* the logical screen's height */
    int32_t Page;          /* the page this frame shows, from 1 */
    int32_t DelayMs;       /* how long the frame is shown, in milliseconds (0 when the file says none) */
    int32_t IsText;        /* 1: a plain-text page, drawn by the filter's font engine; 0: an image */
} ZxgifFrame;

/* One page as the file holds it. */
typedef struct ZxgifPage {
    const uint8_t* Indices; /* Width x Height palette indices, one byte each, top row first */
    int32_t Page;           /* from 1 */
    int32_t Left, Top;      /* the page's offset on the screen */
    int32_t Width, Height;
    int32_t DelayMs;
    int32_t Disposal;         /* 0 to 7: what happens to the page after it is shown */
    int32_t TransparentIndex; /* -1 when the page has none */
    int32_t IsText;
    int32_t ColorCount; /* entries of the page's palette */
    /* Entry i is the pixel the frames draw for index i, in the decoder's
     * pixel format: the palette colour with alpha 255, opaque black past
     * ColorCount, alpha 0 for the transparent index. */
    uint8_t Palette[256][4];
} ZxgifPage;

/* zxgifOpenFile: opens the GIF file at path for frames in pixelFormat
 * (ZXGIF_RGBA or ZXGIF_BGRA) and stores a new decoder in *decoder.
 * The file stays open until zxgifClose and is opened again by name for each
 * page loaded, so it must not be replaced while the decoder lives.
 * Reads the file's header and walks it to its first page.
 * Failure: *decoder is set to NULL and nothing is left open; the result is
 * ZXGIF_INVALID_ARGUMENT (path or decoder NULL, an unknown format),
 * ZXGIF_NO_SUCH_FILE, ZXGIF_IS_FOLDER, ZXGIF_PERMISSION_DENIED,
 * ZXGIF_OPEN_FAILED, ZXGIF_NOT_GIF, ZXGIF_NO_MEMORY, or the filter's result
 * for a file that has no readable first page (ZXGIF_BAD_FORMAT for a GIF
 * without pages, ZXGIF_READ_FAILED for one cut short). */
ZXGIF_FRAMES_API int32_t zxgifOpenFile(const char* path, int32_t pixelFormat,
                                       ZxgifDecoder** decoder);

/* zxgifOpenMemory: as zxgifOpenFile, for a GIF file of size bytes at data.
 * The bytes are copied into a sealed memory file (Linux memfd_create) that
 * the filter reads as it reads any file; the caller may free data as soon
 * as the call returns. Needs /proc/self/fd. Failure as zxgifOpenFile, plus
 * ZXGIF_MEMORY_FILE_FAILED when the memory file cannot be made (data NULL
 * with a size above 0 is ZXGIF_INVALID_ARGUMENT). */
ZXGIF_FRAMES_API int32_t zxgifOpenMemory(const void* data, size_t size, int32_t pixelFormat,
                                         ZxgifDecoder** decoder);

/* zxgifClose: closes the file and frees the decoder with every buffer it
 * keeps; Pixels and Indices it handed out are invalid from then on.
 * NULL is ignored. */
ZXGIF_FRAMES_API void zxgifClose(ZxgifDecoder* decoder);

/* zxgifScreenSize: the logical screen's width and height into *width and
 * *height, as the file's header gives them (0 to 65535). Never reads the
 * file. ZXGIF_INVALID_ARGUMENT when an argument is NULL. */
ZXGIF_FRAMES_API int32_t zxgifScreenSize(const ZxgifDecoder* decoder, int32_t* width,
                                         int32_t* height);

/* zxgifPageCount: the number of pages (images and plain-text pages) into
 * *count. The first call walks the whole file, later calls give the same
 * answer without reading. Failure: the filter's result for a file that
 * cannot be walked to its end (ZXGIF_READ_FAILED for one cut short, whose
 * first pages may still be shown); *count is left alone;
 * ZXGIF_INVALID_ARGUMENT when an argument is NULL. */
ZXGIF_FRAMES_API int32_t zxgifPageCount(ZxgifDecoder* decoder, int32_t* count);

/* zxgifLoopCount: into *loopCount, how often the animation is repeated after
 * it was shown once, from the file's looping extension (the last one when
 * there are several): 0 means forever, -1 that the file has none (show it
 * once). Walks the file as zxgifPageCount does, and fails as it does. */
ZXGIF_FRAMES_API int32_t zxgifLoopCount(ZxgifDecoder* decoder, int32_t* loopCount);

/* zxgifNextFrame: composites the next page (the first on the first call)
 * over what the pages before it left, and fills *frame.
 * pixels NULL: frame->Pixels points into the decoder's own canvas, valid
 * until the next zxgifNextFrame, zxgifRewind or zxgifClose; the caller must
 * not write there. pixels not NULL: the frame is copied there (size must be
 * at least Width * Height * 4 bytes) and frame->Pixels is pixels; the
 * caller keeps the buffer, which the decoder never reads.
 * Results: ZXGIF_OK with a frame; ZXGIF_END once the last frame was shown;
 * ZXGIF_INVALID_ARGUMENT (decoder or frame NULL) and ZXGIF_BUFFER_TOO_SMALL
 * change nothing and may be retried; ZXGIF_TOO_LARGE for a screen of more
 * than ZXGIF_MAX_PIXELS; ZXGIF_NO_MEMORY; or the filter's result for a page
 * it cannot read. After any of the last three, and after ZXGIF_END, every
 * further call returns the same result until zxgifRewind: a failed page
 * may have been drawn in part. *frame is only written on ZXGIF_OK. */
ZXGIF_FRAMES_API int32_t zxgifNextFrame(ZxgifDecoder* decoder, uint8_t* pixels, size_t size,
                                        ZxgifFrame* frame);

/* zxgifRewind: starts the frames again from the first page on a transparent
 * canvas, for the next loop of an animation. Keeps the canvas's memory.
 * ZXGIF_INVALID_ARGUMENT for NULL. */
ZXGIF_FRAMES_API int32_t zxgifRewind(ZxgifDecoder* decoder);

/* zxgifLoadPage: page number page (from 1) as palette indices, with its
 * palette and facts in *out. Independent of the frames: it neither needs
 * them nor moves them on.
 * indices NULL: out->Indices points into a buffer the decoder keeps, valid
 * until the next zxgifLoadPage or zxgifClose. indices not NULL: the page is
 * written there (size at least Width * Height bytes) and out->Indices is
 * indices; the buffer stays the caller's. When it is too small the result
 * is ZXGIF_BUFFER_TOO_SMALL with out->Page, Width, Height and IsText filled,
 * so the caller can size a buffer and ask again.
 * Failure: ZXGIF_INVALID_ARGUMENT (decoder or out NULL), ZXGIF_NO_SUCH_PAGE,
 * ZXGIF_TOO_LARGE (a page of more than ZXGIF_MAX_PIXELS), ZXGIF_NO_MEMORY,
 * or the filter's result; the caller's buffer may then hold part of the
 * page. */
ZXGIF_FRAMES_API int32_t zxgifLoadPage(ZxgifDecoder* decoder, int32_t page, uint8_t* indices,
                                       size_t size, ZxgifPage* out);

/* zxgifErrorText: a short English text for any result of this library or of
 * the filter (FLT_* codes included), such as "file ends early", and
 * "unknown result code" for any other number. The text is a constant that
 * lives as long as the library: never NULL, never to be freed. Any thread. */
ZXGIF_FRAMES_API const char* zxgifErrorText(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
