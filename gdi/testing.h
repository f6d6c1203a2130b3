/*
 * Test controls of the graphics layer: failing creations and read-backs,
 * and counts of live objects. Inert unless armed; process-wide, so tests
 * that arm them run one at a time.
 */
#ifndef ZXGIF_GDI_TESTING_H
#define ZXGIF_GDI_TESTING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of object that the Create calls make. */
enum {
    GDI_TEST_BITMAP = 0, /* CreateBitmap */
    GDI_TEST_FONT = 1,   /* CreateFontA */
    GDI_TEST_DC = 2,     /* CreateDCA and CreateCompatibleDC */
    GDI_TEST_KINDS = 3
};

typedef struct GdiTestCounters {
    int64_t live[GDI_TEST_KINDS];    /* objects created and not yet deleted */
    int64_t created[GDI_TEST_KINDS]; /* creation attempts since gdiTestReset */
    int64_t textOuts;                /* TextOutA calls since gdiTestReset */
    int64_t bitmapReads;             /* GetBitmapBits calls since gdiTestReset */
} GdiTestCounters;

/* Disarms every control and zeroes the call counts (live counts stay). */
void gdiTestReset(void);
void gdiTestCounters(GdiTestCounters* counters);

/* The nth creation of that kind from now (1 = the next) fails; 0 disarms. */
void gdiTestFailCreation(int32_t kind, int64_t n);
/* The nth GetBitmapBits from now fails (0), or copies only half the bytes
 * asked for when shortRead is nonzero; 0 disarms. */
void gdiTestFailBitmapBits(int64_t n, int32_t shortRead);

#ifdef __cplusplus
}
#endif

#endif
