/*
 * The graphics calls that plain-text pages draw with, under their Windows
 * names, argument lists and results (GDI32 subset). A Windows build links
 * GDI32 instead; here they run on FreeType and fontconfig.
 *
 * What this subset does:
 * - Bitmaps are monochrome (1 plane, 1 bit per pixel): rows top row first,
 *   most significant bit leftmost, each padded to a multiple of 16 bits.
 * - A font is a scalable face that fontconfig picks for the request. A
 *   FIXED_PITCH request without a face name takes DejaVu Sans Mono when it
 *   is installed (scripts/bootstrap installs it), else any fixed-pitch
 *   face. The face is sized from its own metrics: its cell height (the
 *   ascent + descent that its OS/2 table gives for clipping) is a positive
 *   cHeight (a negative one is the em size), and its character width (a
 *   letter's advance in a fixed-pitch face, else the average width) is
 *   cWidth (0: the face's own proportions); whole pixel sizes are rounded so
 *   that neither grows past what was asked. A FIXED_PITCH font advances by
 *   cWidth (by its hinted letter advance when cWidth is 0) for every
 *   character. With OEM_CHARSET the bytes of a string are code page 437;
 *   with any other character set they are Latin-1. Glyphs are rendered
 *   1 bit per pixel, each inside its character cell (its advance wide and
 *   the cell height high): what a face draws beyond the cell is cut off,
 *   so that a character never reaches into the next one.
 * - A display device context ("DISPLAY") has no surface of its own; a
 *   memory device context draws into the bitmap selected into it, clipped
 *   to that bitmap. A colour is drawn as a 1 bit when it is nearer white
 *   than black. The background colour of opaque text is white.
 * - Handles are checked against the live objects: NULL, a deleted object's
 *   handle or a handle of another kind is refused with the failure result
 *   of the call. An object selected into a device
 *   context cannot be deleted; a bitmap is selected into one context at a
 *   time. Deleting a device context deselects what it holds.
 * - Every call is safe from several threads at once on different objects.
 */
#ifndef ZXGIF_GDI_H
#define ZXGIF_GDI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint32_t COLORREF;
typedef const char* LPCSTR;
typedef void* LPVOID;

typedef void* HGDIOBJ;
typedef struct HBITMAP__* HBITMAP;
typedef struct HFONT__* HFONT;
typedef struct HDC__* HDC;
typedef struct _devicemodeA DEVMODEA; /* initialisation data: not used */

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

enum {
    /* SetBkMode */
    TRANSPARENT = 1,
    OPAQUE = 2,
    /* SetTextAlign */
    TA_NOUPDATECP = 0,
    TA_UPDATECP = 1,
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
    /* CreateFontA */
    FW_DONTCARE = 0,
    FW_NORMAL = 400,
    FW_BOLD = 700,
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    OEM_CHARSET = 255,
    OUT_DEFAULT_PRECIS = 0,
    CLIP_DEFAULT_PRECIS = 0,
    DEFAULT_QUALITY = 0,
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2
};

/* PatBlt raster operations without a brush. */
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

/* CreateBitmap: a monochrome bitmap (planes and bit count must be 1), its
 * bits from lpBits (rows padded to 16 bits) or all 0; a zero width or
 * height gives an empty bitmap. NULL on failure. */
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);

/* CreateFontA: NULL when no face can be found or opened. Escapement,
 * orientation, underline, strike-out and the precisions are not drawn. */
HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                  DWORD iPitchAndFamily, LPCSTR pszFaceName);

/* CreateDCA: a device context for the driver "DISPLAY" (any case); NULL for
 * any other driver. */
HDC CreateDCA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort, const DEVMODEA* pdm);

/* CreateCompatibleDC: a memory device context (for a display context or
 * NULL), holding a 1 × 1 default bitmap and a default font that draws
 * nothing until others are selected. */
HDC CreateCompatibleDC(HDC hdc);

/* SelectObject: selects a bitmap or font into a memory device context and
 * returns the one it replaces; NULL on failure. */
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);

/* SetTextColor, SetBkMode, SetTextAlign: the previous setting; CLR_INVALID,
 * 0 and GDI_ERROR on failure. TA_UPDATECP is refused. */
COLORREF SetTextColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
UINT SetTextAlign(HDC hdc, UINT align);

/* PatBlt: BLACKNESS or WHITENESS over the rectangle, clipped to the
 * selected bitmap; other raster operations are refused. */
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

/* TextOutA: c characters from (x, y), each advancing by its own width. */
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);

/* GetBitmapBits: copies up to cb bytes of the bitmap's rows; the number of
 * bytes copied, 0 on failure. */
LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);

BOOL DeleteDC(HDC hdc);
BOOL DeleteObject(HGDIOBJ ho);

#ifdef __cplusplus
}
#endif

#endif
